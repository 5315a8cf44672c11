/*
 * Shortens a long login request into positional lists and rebuilds the long reply from the
 * server's short one. A caller tests a reply with isCompactReply, gets its protocol tables from
 * specOf and its long form from expandReply. Outside a certificate login the token arrives as
 * base64url, hexToken makes it hex, and tokenBytes later turns 32 such digits into raw bytes.
 * Since the lists carry no names, the order of their elements is part of the protocol.
 */
#include "ravlen_mds/zelk/zelk_login.h"

#include "ravlen_mds/zelk/values.h"
#include "ravlen_mds/zelk/zelk_exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zelk {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding;

// Digits come out lowest first, then the sign, and the reverse puts them in order: 71 gives z,
// then 1, so "1z", and -71 gives "-1z". Negating as unsigned keeps INT64_MIN from overflowing.
std::string base36(std::int64_t n)
{
    if (n == 0) return "0";
    const bool negative = n < 0;
    auto u = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string out;
    while (u) {
        out.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[u % 36]);
        u /= 36;
    }
    if (negative) out.push_back('-');
    std::reverse(out.begin(), out.end());
    return out;
}

// The fallback covers only an absent key or a non-object; a key that is present with null returns
// that null.
Json valueOr(const Json &object, const char *key, Json fallback)
{
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

std::optional<QByteArray> fromBase64Url(std::string_view text)
{
    const std::string padded = ZelkLogin::pad(text);
    // The abort option makes a stray character fail the decode; Qt's default skips it and would
    // return other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(padded.data(), qsizetype(padded.size())),
                                                        kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

// The token is a secret: a refusal names its shape, never its characters.
std::string maskedToken(std::string_view token)
{
    return std::string(std::min<std::size_t>(token.size(), 4), '*') + " (" + std::to_string(token.size())
           + " characters)";
}

// A "ui" position as an integer: missing counts 0, reals are truncated, anything else is refused.
std::int64_t uiNumber(const Json &ui, std::size_t position)
{
    if (position >= ui.size()) return 0;
    const Json &v = ui[position];
    if (v.is_number_integer()) return v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                          ? INT64_MAX
                                          : v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Both bounds lie just inside the int64 range, because casting a double beyond that range
        // is undefined.
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    throw ZelkException("the compact login reply's ui position " + std::to_string(position) + " is not a number: "
                        + Values::textOf(v));
}

} // namespace

std::string ZelkLogin::pad(std::string_view text)
{
    std::string out(text);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

// Accepts lower case only, which is why shortCid lowers its text before asking.
bool ZelkLogin::isHex32(std::string_view text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Json ZelkLogin::compactRequest(const Json &longRequest)
{
    Json out = Json::object();
    out["MT"] = "Login";
    Json txp = Json::array();
    for (const int v : Spec::versions()) txp.push_back("zelk." + std::to_string(v));
    txp.push_back("gzip");
    out["txp"] = std::move(txp);
    if (const auto fp = longRequest.find("Fingerprint"); fp != longRequest.end() && fp->is_object()) {
        const auto rst = fp->find("rstId");
        // A Fingerprint object without an integer rstId still sends an rqid, "1"; without such an
        // object none is sent.
        std::int64_t id = 1;
        if (rst != fp->end() && rst->is_number_integer()) id = rst->get<std::int64_t>();
        out["rqid"] = base36(id);
    }
    const Json userInfo = valueOr(longRequest, "UserInfo", Json::object());
    // A missing field must still fill its slot: with neither password nor WL_info_ver the list
    // reads [login, null, clientType, 0].
    out["u"] = Json::array({valueOr(userInfo, "login", nullptr), valueOr(userInfo, "password", nullptr),
                            valueOr(userInfo, "clientType", nullptr), valueOr(longRequest, "WL_info_ver", 0)});
    if (const auto ci = longRequest.find("ClientInfo"); ci != longRequest.end()) {
        const auto cid = ci->is_object() ? ci->find("CID") : ci->end();
        const std::string cidText = ci->is_object() && cid != ci->end() && !cid->is_null() ? Values::textOf(*cid) : "";
        out["ci"] = Json::array({shortCid(cidText), valueOr(*ci, "Device", nullptr), valueOr(*ci, "OS", nullptr),
                                 valueOr(*ci, "AppVersion", nullptr), valueOr(*ci, "App", nullptr)});
    }
    return out;
}

bool ZelkLogin::isCompactReply(const Json &reply)
{
    if (!reply.is_object()) return false;
    const auto txp = reply.find("txp");
    if (txp == reply.end()) return false;
    const int version = Spec::versionOf(*txp);
    return version > 0 && Spec::has(version) && reply.contains("ui");
}

std::shared_ptr<const Spec> ZelkLogin::specOf(const Json &reply)
{
    // Zero stands for a reply that is no object or has no txp; the contains test must precede the
    // const lookup, which may not be given a missing key.
    const int version = reply.is_object() && reply.contains("txp") ? Spec::versionOf(reply["txp"]) : 0;
    if (version <= 0) throw ZelkException("the login reply names no protocol version");
    return Spec::ofVersion(version);
}

Json ZelkLogin::expandReply(const Json &reply, const std::string &login)
{
    static const char *const kFlagNames[] = {"Enable2FA",          "EnableKYC",        "demo",
                                             "viewonly",           "TicketMergeEnabled", "viewonlypwd",
                                             "RetailMarginMode",   "GuardMarketableOrder"};
    if (!reply.is_object()) throw ZelkException("the compact login reply is not an object");
    Json ui = Json::array();
    if (const auto it = reply.find("ui"); it != reply.end()) {
        if (!it->is_array()) throw ZelkException("the compact login reply's ui is not a list");
        ui = *it;
    }
    const std::int64_t flags = uiNumber(ui, 0);
    Json userInfo = Json::object();
    // The low eight bits follow the order of kFlagNames, and bits 8 and 9 are read further down.
    // Flags of 260 = 256 + 4 set "demo" (bit 2) and LessAck (bit 8).
    for (int bit = 0; bit < 8; ++bit) userInfo[kFlagNames[bit]] = ((flags >> bit) & 1) != 0;
    static const char *const kExecModes[] = {"", "TICKET", "POSITION"};
    // The clamp keeps the index inside the table: 7 gives POSITION, and a negative number the
    // empty mode.
    userInfo["svrExecMode"] = kExecModes[std::clamp<std::int64_t>(uiNumber(ui, 1), 0, 2)];
    userInfo["domain"] = uiNumber(ui, 2);
    userInfo["custom_timezone"] = uiNumber(ui, 3);
    userInfo["loginCate"] = uiNumber(ui, 4);
    userInfo["qSvsLvl"] = uiNumber(ui, 5);
    userInfo["login"] = login;
    // Copied last, so an entry in ux replaces a field of the same name decoded from ui, and even
    // login.
    if (const auto ux = reply.find("ux"); ux != reply.end() && ux->is_object())
        for (auto it = ux->begin(); it != ux->end(); ++it) userInfo[it.key()] = it.value();

    Json token;
    const auto tok = reply.find("Tok");
    // A certificate login passes Tok on as it came, or null when it is absent; any other login
    // needs a base64url text.
    if (valueOr(reply, "encryption", nullptr) == "certificate") {
        token = tok == reply.end() ? Json() : *tok;
    } else {
        if (tok == reply.end() || !tok->is_string())
            throw ZelkException("the compact login reply's Tok is not a text");
        token = hexToken(tok->get_ref<const std::string &>());
    }

    Json out = Json::object();
    out["MT"] = "Login";
    out["Tok"] = std::move(token);
    out["UserInfo"] = std::move(userInfo);
    out["LessAck"] = ((flags >> 8) & 1) != 0;
    out["support_bar_update"] = ((flags >> 9) & 1) != 0;
    // The remaining keys pass through unchanged and overwrite what was built above if they share a
    // name, such as LessAck. The skipped ones have already been used or belong to the short form.
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        const std::string &k = it.key();
        if (k == "MT" || k == "txp" || k == "Tok" || k == "ui" || k == "ux") continue;
        out[k] = it.value();
    }
    return out;
}

std::string ZelkLogin::hexToken(std::string_view base64url)
{
    const auto bytes = fromBase64Url(base64url);
    if (!bytes) throw ZelkException("the session token is not base64url");
    return bytes->toHex().toStdString();
}

QByteArray ZelkLogin::tokenBytes(std::string_view token)
{
    const auto isHexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // Checked first because QByteArray::fromHex skips characters that are not hex digits, which
    // would yield a shorter token without an error.
    if (token.size() != 32 || !std::all_of(token.begin(), token.end(), isHexDigit))
        throw ZelkException("not a session token: " + maskedToken(token));
    return QByteArray::fromHex(QByteArray(token.data(), qsizetype(token.size())));
}

std::string ZelkLogin::shortCid(const std::string &cid)
{
    std::string hex;
    hex.reserve(cid.size());
    for (const char c : cid)
        if (c != '-') hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (!isHex32(hex)) return cid;
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
    const std::string text = bytes.toBase64(kBase64Url | QByteArray::OmitTrailingEquals).toStdString();
    // Shortened only if cidFromShort gives back exactly the same text. That function writes upper
    // case with dashes, so an id with lower-case letters or without dashes goes out as it is.
    // Sixteen bytes make 22 characters once the two "=" are left off.
    return cidFromShort(text) == cid ? text : cid;
}

std::string ZelkLogin::cidFromShort(const std::string &text)
{
    if (text.size() != 22) return text;
    const auto bytes = fromBase64Url(text);
    if (!bytes) return text;
    std::string hex = bytes->toHex().toUpper().toStdString();
    if (hex.size() != 32) return text;
    // Inserting from the back keeps the earlier offsets valid; the groups come out as 8-4-4-4-12
    // digits.
    for (const std::size_t at : {20u, 16u, 12u, 8u}) hex.insert(at, "-");
    return hex;
}

} // namespace zelk
