#include "log_redactor.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::string_view kMask = "\"***\"";
constexpr size_t kNone = std::string_view::npos;
// No sensitive key is longer; longer keys skip the lookup.
constexpr size_t kLongestKey = 24;

constexpr std::string_view kSensitiveKeys[] = {
        // passwords and PINs
        "password", "oldpassword", "newpassword", "old_password", "new_password", "pin",
        "statement_password", "statementpassword",
        // tokens
        "tok", "token", "tokenbo", "accesstoken", "refreshtoken", "idtoken", "access_token",
        "refresh_token", "id_token", "token_type", "authorization", "apikey", "api_key",
        "apikeynumber", "secret",
        // cookies and sessions
        "cookie", "setcookie", "set_cookie", "session", "sessionid", "session_id", "jsessionid",
        "csrftoken", "csrf_token", "xcsrftoken", "xsrftoken", "x_csrf_token", "x_xsrf_token",
        "xauthtoken", "x_auth_token",
        // logins and accounts
        "login", "username", "userid", "user_id", "mtaccount", "mt_account", "acct", "account",
        "accountid", "account_id", "acctid", "acct_id", "accountno", "account_no", "orduser",
        "ord_user", "origorduser", "orig_ord_user",
        // cards
        "cardno", "card_no", "cardnumber", "card_number", "cvv",
        // account figures
        "balance", "equity", "margin", "freemargin", "free_margin", "bal", "bodbal", "mntnmrgn",
        "liqdmrgn", "rqdmrgn", "clspl", "openpl", "closedpl", "commission", "depodraw", "swap",
        "daycumqty",
        // secrets the terminal itself sends under other names: certificate and id-card
        // passwords, the hashed and the changed passwords, sign-in captcha, request signatures
        "originalpassword", "pwdhash", "pincode", "signature", "curpwd", "newpwd", "transfer_pwd",
        "pfxpassword", "idcardpassword", "captcha",
        // the password inside the signed back-office login text
        "pwd",
};

// Query parameters of an address that name the user: masked where they stand in an address
// ("?" or "&" before the name, "=" after), and nowhere else.
constexpr std::string_view kSensitiveQueryParameters[] = {"user_id", "client_id", "persistence_user_id"};
constexpr std::string_view kQueryMask = "***";

// The keys by length: a lookup compares a handful of same-length keys, cheaper than hashing on
// lines with hundreds of keys.
struct KeysByLength {
    std::array<std::vector<std::string_view>, kLongestKey + 1> buckets;
    KeysByLength()
    {
        for (std::string_view key : kSensitiveKeys)
            buckets[key.size()].push_back(key);
    }
    bool contains(std::string_view lowered) const
    {
        if (lowered.size() > kLongestKey)
            return false;
        for (std::string_view key : buckets[lowered.size()]) {
            if (key[0] == lowered[0] && key == lowered)
                return true;
        }
        return false;
    }
};

const KeysByLength &sensitiveKeys()
{
    // Never destroyed: a thread of Qt's may still log a warning while the process exits, after
    // function statics are gone.
    static const KeysByLength *const keys = new KeysByLength;
    return *keys;
}

inline bool isWord(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool isTokenChar(unsigned char c)
{
    return isWord(c) || c == '-' || c == '.' || c == '=' || c == '+' || c == '/';
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool holdsNesting(std::string_view text)
{
    return text.find_first_of("{[") != kNone;
}

// End (one past the closing quote) of the quoted text opening at q; backslash escapes are
// honoured so a value holding \" is taken whole. kNone when it never closes.
size_t quotedEnd(std::string_view t, size_t q)
{
    for (size_t i = q + 1; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\\')
            ++i;
        else if (c == '"')
            return i + 1;
    }
    return kNone;
}

// The ends of the brackets already followed in one text: where each closes, or kNone when it
// never closes properly. A later scan jumps over a known close and stops at a known failure, so a
// text with many open secrets, one on each line, is still read about once.
using BracketEnds = std::unordered_map<size_t, size_t>;

// End of the bracketed value opening at s, quoted texts skipped; kNone when it never closes (a
// cut-off line) or closes a bracket with the other kind, where its true end cannot be known.
size_t balancedEnd(std::string_view t, size_t s, BracketEnds &known)
{
    if (const auto it = known.find(s); it != known.end())
        return it->second;
    std::vector<size_t> open;
    // Every bracket still open fails with this one: each would meet the same wrong close or end.
    const auto fail = [&] {
        for (const size_t p : open)
            known[p] = kNone;
        return kNone;
    };
    for (size_t i = s; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            const size_t e = quotedEnd(t, i);
            if (e == kNone)
                return fail();
            i = e - 1;
        } else if (c == '{' || c == '[') {
            if (i != s) {
                if (const auto it = known.find(i); it != known.end()) {
                    if (it->second == kNone)
                        return fail();
                    i = it->second - 1;
                    continue;
                }
            }
            open.push_back(i);
        } else if (c == '}' || c == ']') {
            if (t[open.back()] != (c == '}' ? '{' : '['))
                return fail();
            known[open.back()] = i + 1;
            open.pop_back();
            if (open.empty())
                return i + 1;
        }
    }
    return fail();
}

// Bearer tokens: "Bearer", white space, then the token characters; the word and the blank stay.
std::string maskBearer(std::string_view t)
{
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i + 6 < t.size(); ++i) {
        // Setting bit 0x20 lower-cases letters; only 'B' and 'b' become 'b'.
        if ((t[i] | 0x20) != 'b')
            continue;
        if ((t[i + 1] | 0x20) != 'e' || (t[i + 2] | 0x20) != 'a' || (t[i + 3] | 0x20) != 'r'
            || (t[i + 4] | 0x20) != 'e' || (t[i + 5] | 0x20) != 'r')
            continue;
        size_t j = i + 6;
        const size_t spaceStart = j;
        while (j < t.size() && isSpace(static_cast<unsigned char>(t[j])))
            ++j;
        if (j == spaceStart)
            continue;
        const size_t tokenStart = j;
        while (j < t.size() && isTokenChar(static_cast<unsigned char>(t[j])))
            ++j;
        if (j == tokenStart)
            continue;
        if (out.empty())
            out.reserve(t.size());
        out.append(t.substr(copied, tokenStart - copied));
        out.append("***");
        copied = j;
        i = j - 1;
    }
    if (copied == 0)
        return std::string(t);
    out.append(t.substr(copied));
    return out;
}

struct KeyValue {
    std::string_view key;
    size_t valueStart = 0;
    size_t valueEnd = 0;
    bool quotedValue = false;
};

// End of a sensitive value from the point where its own end cannot be known (a bracket that never
// closes or closes with the other kind, an opening quote that never closes: a cut-off or hostile
// line): the end of that line, so the lines after it are written, their own keys masked as usual.
// A bracket opened on that line that does close on a later one (the object of a secret key nested
// in the value) still goes whole, as it would on its own.
size_t unknownSecretEnd(std::string_view t, size_t from, BracketEnds &known)
{
    const size_t lineEnd = std::min(t.find_first_of("\r\n", from), t.size());
    size_t end = lineEnd;
    for (size_t i = from; i < lineEnd; ++i) {
        const char c = t[i];
        if (c == '"') {
            const size_t e = quotedEnd(t, i);
            if (e == kNone)
                break;
            i = e - 1;
        } else if (c == '{' || c == '[') {
            const size_t e = balancedEnd(t, i, known);
            if (e != kNone) {
                end = std::max(end, e);
                i = e - 1;
            }
        }
    }
    return end;
}

// End of a sensitive key's value. A quoted value ends at its closing quote; any other runs to
// the next comma, closing brace or line end, but a bracket opened inside it is followed to its
// close, so an object or a list goes whole, commas, lines and all.
size_t secretEnd(std::string_view t, const KeyValue &m, BracketEnds &known)
{
    if (m.quotedValue)
        return m.valueEnd;
    const size_t n = t.size();
    if (t[m.valueStart] == '"')
        return unknownSecretEnd(t, m.valueStart, known);
    size_t i = m.valueStart;
    while (i < n) {
        const char c = t[i];
        if (c == '{' || c == '[') {
            const size_t e = balancedEnd(t, i, known);
            if (e == kNone)
                return unknownSecretEnd(t, i, known);
            i = e;
        } else if (c == ',' || c == '}' || c == '\r' || c == '\n') {
            return i;
        } else {
            ++i;
        }
    }
    return n;
}

// The key, separator and value shape at i: an optional quote, a word, the same quote, blanks,
// ':' or '=', blanks, then a quoted text or everything up to a comma, closing brace or line end.
bool matchKeyValue(std::string_view t, size_t i, bool quotedKey, KeyValue &m)
{
    const size_t n = t.size();
    size_t k = quotedKey ? i + 1 : i;
    const size_t keyStart = k;
    while (k < n && isWord(static_cast<unsigned char>(t[k])))
        ++k;
    if (k == keyStart)
        return false;
    m.key = t.substr(keyStart, k - keyStart);
    if (quotedKey) {
        if (k >= n || t[k] != '"')
            return false;
        ++k;
    }
    while (k < n && isSpace(static_cast<unsigned char>(t[k])))
        ++k;
    if (k >= n || (t[k] != ':' && t[k] != '='))
        return false;
    ++k;
    while (k < n && isSpace(static_cast<unsigned char>(t[k])))
        ++k;
    if (k >= n)
        return false;
    m.valueStart = k;
    if (t[k] == '"') {
        const size_t e = quotedEnd(t, k);
        if (e != kNone) {
            m.valueEnd = e;
            m.quotedValue = true;
            return true;
        }
    }
    if (t[k] == ',' || t[k] == '}')
        return false;
    size_t e = k + 1;
    while (e < n && t[e] != ',' && t[e] != '}' && t[e] != '\r' && t[e] != '\n')
        ++e;
    m.valueEnd = e;
    m.quotedValue = false;
    return true;
}

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool readHex4(std::string_view t, size_t at, uint32_t &value)
{
    if (at + 4 > t.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = t[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= uint32_t(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// The text a JSON string literal's body stands for; false when an escape is malformed.
bool unescapeJson(std::string_view body, std::string &out)
{
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= body.size())
            return false;
        switch (body[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint32_t cp = 0;
            if (!readHex4(body, i + 1, cp))
                return false;
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < body.size() && body[i + 1] == '\\'
                && body[i + 2] == 'u') {
                uint32_t low = 0;
                if (readHex4(body, i + 3, low) && low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void appendEscapedJson(std::string &out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
}

std::string redactText(std::string_view text);

// A quoted value that may carry JSON or key=value text of its own (a request body or an error
// message logged as a string): redact what the string stands for and write it back escaped;
// untouched when nothing was masked.
void appendQuotedValue(std::string &out, std::string_view quoted)
{
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    if (!holdsNesting(body) && body.find_first_of(":=") == kNone) {
        out.append(quoted);
        return;
    }
    std::string decoded;
    if (!unescapeJson(body, decoded)) {
        out += '"';
        out += redactText(body);
        out += '"';
        return;
    }
    const std::string redacted = redactText(decoded);
    if (redacted == decoded) {
        out.append(quoted);
        return;
    }
    out += '"';
    appendEscapedJson(out, redacted);
    out += '"';
}

bool isSensitiveQueryParameter(std::string_view name)
{
    for (std::string_view key : kSensitiveQueryParameters) {
        if (key.size() == name.size()
            && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return a == lower(b); }))
            return true;
    }
    return false;
}

// The value of a query parameter whose name starts at i: up to the next "&", "#" or blank, as an
// address writes it. kNone unless a "?" or "&" stands before the name and a "=" right after it.
size_t queryValueStart(std::string_view t, size_t i, std::string_view &name)
{
    if (i == 0 || (t[i - 1] != '?' && t[i - 1] != '&'))
        return kNone;
    size_t k = i;
    while (k < t.size() && isWord(static_cast<unsigned char>(t[k])))
        ++k;
    if (k == i || k >= t.size() || t[k] != '=')
        return kNone;
    name = t.substr(i, k - i);
    return k + 1;
}

size_t queryValueEnd(std::string_view t, size_t from)
{
    size_t e = from;
    while (e < t.size() && t[e] != '&' && t[e] != '#' && !isSpace(static_cast<unsigned char>(t[e])))
        ++e;
    return e;
}

std::string maskKeyValues(std::string_view t)
{
    std::string out;
    out.reserve(t.size() + 32);
    const size_t n = t.size();
    size_t copied = 0;
    size_t i = 0;
    char lowered[kLongestKey];
    BracketEnds known;
    while (i < n) {
        const auto c = static_cast<unsigned char>(t[i]);
        KeyValue m;
        if (isWord(c)) {
            std::string_view name;
            const size_t valueStart = queryValueStart(t, i, name);
            if (valueStart != kNone && (isSensitiveQueryParameter(name) || LogRedactor::isSensitiveKey(name))) {
                out.append(t.substr(copied, valueStart - copied));
                out.append(kQueryMask);
                copied = i = queryValueEnd(t, valueStart);
                continue;
            }
        }
        if (c == '"' && i + 1 < n && isWord(static_cast<unsigned char>(t[i + 1]))) {
            if (!matchKeyValue(t, i, true, m)) {
                ++i;
                continue;
            }
        } else if (isWord(c)) {
            // Every start inside one word ends at the same place, so one try per word does.
            if (!matchKeyValue(t, i, false, m)) {
                while (i < n && isWord(static_cast<unsigned char>(t[i])))
                    ++i;
                continue;
            }
        } else {
            ++i;
            continue;
        }

        bool sensitive = false;
        if (m.key.size() <= kLongestKey) {
            for (size_t k = 0; k < m.key.size(); ++k)
                lowered[k] = lower(m.key[k]);
            sensitive = sensitiveKeys().contains(std::string_view(lowered, m.key.size()));
        }
        const std::string_view value = t.substr(m.valueStart, m.valueEnd - m.valueStart);
        out.append(t.substr(copied, m.valueStart - copied));
        if (sensitive) {
            out.append(kMask);
            copied = i = secretEnd(t, m, known);
        } else if (m.quotedValue) {
            appendQuotedValue(out, value);
            copied = i = m.valueEnd;
        } else {
            // Scan on inside the value: a nested object, or an error text that quotes a
            // key=value pair, has its keys matched like any other.
            copied = i = m.valueStart;
        }
    }
    out.append(t.substr(copied));
    return out;
}

std::string redactText(std::string_view text)
{
    if (text.empty())
        return {};
    return maskKeyValues(maskBearer(text));
}

} // namespace

bool LogRedactor::isSensitiveKey(std::string_view key)
{
    if (key.size() > kLongestKey)
        return false;
    char lowered[kLongestKey];
    for (size_t k = 0; k < key.size(); ++k)
        lowered[k] = lower(key[k]);
    return sensitiveKeys().contains(std::string_view(lowered, key.size()));
}

std::string LogRedactor::redact(std::string_view text)
{
    return redactText(text);
}

QString LogRedactor::redact(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QByteArray utf8 = text.toUtf8();
    const std::string_view in(utf8.constData(), size_t(utf8.size()));
    const std::string out = redactText(in);
    if (out == in)
        return text;
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}
