/*
 * Turns a JSON request into one line of text for signing. The work runs from of, which parses the
 * text, to build, which checks the request against the tables in Spec and writes the type's name,
 * one pair per body field in iteration order, then markers for absent fields. Where build finds a
 * shape it cannot express it returns none, and of hands back the JSON text instead. Time fields go
 * through epochOf, which relies on timeOf to confirm what it read. No state is kept between calls.
 */
#include "ravlen_mds/zelk/signed_text.h"
#include "ravlen_mds/util/outside_json.h"

#include <charconv>
#include <cstdio>

namespace zelk {

namespace {

// Shortest text that reads back as the same number; a real keeps its point or exponent
// so the signer sees 10.0 and 10 apart, as the JSON does.
std::string numberText(const Json &value)
{
    // Unsigned goes first because is_number_integer is also true for unsigned values, and reading
    // one above 2^63-1 as signed would turn it negative.
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value.get<double>());
    std::string out(buf, res.ptr);
    // Bare digits get a point: 10.0 prints as "10" and becomes "10.0". The letters n and i keep
    // "nan" and "inf" from getting one.
    if (out.find_first_of(".eEni") == std::string::npos) out += ".0";
    return out;
}

// Takes strings, booleans and numbers only; build turns away null, arrays and objects before
// calling it.
std::string valueText(const Json &value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return numberText(value);
}

// Days since 1970-01-01 of a proleptic Gregorian date (any month and day, no checks).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 is the day count from 0000-03-01 to
    // 1970-01-01, so that 1970-01-01 gives 0.
    return era * 146097 + doe - 719468;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Plain division cuts toward zero; the correction takes -1 ms to day -1 instead of day 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The result can be null. build then knows no field types and accepts only string values.
const Layout *upLayout(const Spec &spec, const std::string &type)
{
    return spec.findLayout("U:" + type);
}

// True for an empty text as well, so the caller tests for that first.
bool isDigits(std::string_view text)
{
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

std::string SignedText::escape(std::string_view text)
{
    // UTF-8: every byte of a multi-byte sequence is >= 0x80, so escaping byte by byte
    // escapes exactly the code points below 32, 127 and the three separators.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast, pass the
        // test for < 32 and index kHex out of range.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || c == '%' || c == ' ' || c == '=') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string SignedText::timeOf(std::int64_t ms)
{
    // Rounding down keeps inDay within 0..86399999 before 1970 too: -1 ms is written as
    // 19691231-23:59:59.999.
    const std::int64_t days = floorDiv(ms, 86400000);
    const std::int64_t inDay = ms - days * 86400000;
    // civil from days
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes
    // 145999 and stays in year 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld-%02lld:%02lld:%02lld.%03lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(inDay / 3600000),
                  static_cast<long long>(inDay / 60000 % 60), static_cast<long long>(inDay / 1000 % 60),
                  static_cast<long long>(inDay % 1000));
    return buf;
}

std::optional<std::int64_t> SignedText::epochOf(std::string_view text)
{
    // yyyyMMdd-HH:mm:ss.SSS
    static constexpr std::string_view kShape = "00000000-00:00:00.000";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto num = [&](std::size_t at, std::size_t n) {
        std::int64_t v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    // Parts out of range are simply added up here: 20240230 lands on 1 March, is written back as
    // 20240301 and so fails the comparison below.
    const std::int64_t ms = daysFromCivil(num(0, 4), num(4, 2), num(6, 2)) * 86400000 + num(9, 2) * 3600000
                            + num(12, 2) * 60000 + num(15, 2) * 1000 + num(18, 3);
    // Only a text that names exactly this instant is a time: no 30 February, month 13 or hour 24.
    if (timeOf(ms) != text) return std::nullopt;
    return ms;
}

std::optional<std::string> SignedText::build(const Spec &spec, const Json &request,
                                             const SecurityTypeOf &securityTypeOf)
{
    const auto &tables = spec.signedTables();
    if (!tables || !request.is_object()) return std::nullopt;
    const auto mt = request.find("MT");
    if (mt == request.end() || !mt->is_string()) return std::nullopt;
    const std::string &type = mt->get_ref<const std::string &>();
    const auto found = tables->byType.find(type);
    if (found == tables->byType.end()) return std::nullopt;
    const SignedType &st = found->second;
    const auto bodyIt = request.find(type);
    if (bodyIt == request.end() || !bodyIt->is_object()) return std::nullopt;
    const Json &body = *bodyIt;
    // Tok and Fingerprint may be present but do not enter the text. Any other extra member refuses
    // the request, since the text would not show it.
    for (auto it = request.begin(); it != request.end(); ++it) {
        const std::string &k = it.key();
        if (k != "MT" && k != type && k != "Tok" && k != "Fingerprint") return std::nullopt;
    }

    const auto aliasOf = [&](const std::string &field) -> const std::string * {
        for (const auto &[name, alias] : st.keys)
            if (name == field) return &alias;
        return nullptr;
    };
    // Finds a field without an alias whose own name is another field's alias; both would write the
    // same pair.
    const auto isAlias = [&](const std::string &text) {
        for (const auto &entry : st.keys)
            if (entry.second == text) return true;
        return false;
    };
    const auto neutralOf = [&](const std::string &field) -> const std::string * {
        for (const auto &[name, value] : st.neutral)
            if (name == field) return &value;
        return nullptr;
    };
    // Stays null without a symbol key, a symbol string or a listed type; the security type is then
    // neither left out nor marked absent.
    const std::string *knownSecType = nullptr;
    if (st.symbolKey) {
        const auto sym = body.find(*st.symbolKey);
        if (sym != body.end() && sym->is_string()) {
            knownSecType = securityTypeOf(sym->get_ref<const std::string &>());
        }
    }

    const Layout *layout = upLayout(spec, type);
    std::string out = st.name;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &field = it.key();
        const Json &value = it.value();

        std::optional<FieldType> fieldType;
        if (layout) {
            const int at = layout->position(type + "." + field);
            if (at >= 0) fieldType = layout->fields()[std::size_t(at)].type;
        }
        // The text drops the JSON type, so 5 and "5" would look alike. Each kind is therefore
        // accepted only where the layout's type allows it.
        if (value.is_boolean()) {
            if (fieldType != FieldType::b) return std::nullopt;
        } else if (value.is_number()) {
            if (fieldType != FieldType::n && fieldType != FieldType::px) return std::nullopt;
        } else if (value.is_string()) {
            if (fieldType == FieldType::b || fieldType == FieldType::n || fieldType == FieldType::px) return std::nullopt;
        } else {
            return std::nullopt;
        }

        std::string alias;
        if (const std::string *a = aliasOf(field)) {
            alias = *a;
        } else {
            // A leading '-' would read as an absence marker, and a space, '=' or '%' would break
            // the pair apart, as names are not escaped.
            if (isAlias(field) || field.empty() || field[0] == '-' || field.find_first_of(" =%") != std::string::npos)
                return std::nullopt;
            alias = field;
        }

        const std::string text = valueText(value);
        // Compares the written form: with a neutral "0", the number 0 is left out but 0.0 is
        // written as "0.0" and kept.
        if (const std::string *neutral = neutralOf(field); neutral && text == *neutral) continue;
        if (st.secTypeKey && field == *st.secTypeKey && value.is_string() && knownSecType && *knownSecType == text)
            continue;
        if (st.times.count(field) && value.is_string()) {
            if (const auto ms = epochOf(text)) {
                out += ' ';
                out += alias;
                out += '=';
                out += std::to_string(*ms);
                continue;
            }
            // Bare digits would look the same as the milliseconds written above, so the request is
            // refused; other text is escaped as usual.
            if (!text.empty() && isDigits(text)) return std::nullopt;
        }
        out += ' ';
        out += alias;
        out += '=';
        out += escape(text);
    }
    // A neutral value leaves no trace, so an absent field needs its marker to stay distinct from
    // it.
    for (const auto &[field, neutral] : st.neutral) {
        if (body.contains(field)) continue;
        const std::string *a = aliasOf(field);
        out += " -";
        out += a ? *a : field;
    }
    // Likewise separates a missing security type from one left out above because it matched the
    // symbol list.
    if (st.secTypeKey && !body.contains(*st.secTypeKey) && knownSecType) {
        const std::string *a = aliasOf(*st.secTypeKey);
        out += " -";
        out += a ? *a : *st.secTypeKey;
    }
    return out;
}

std::string SignedText::of(const Spec &spec, std::string_view jsonText, const SecurityTypeOf &securityTypeOf)
{
    const Json request = mds::parseOutsideJson(jsonText, "a request to sign");
    if (request.is_discarded() || !request.is_object()) return std::string(jsonText);
    // Both fallbacks return the caller's bytes as they came, not a new dump, so spacing and member
    // order are kept.
    if (auto text = build(spec, request, securityTypeOf)) return std::move(*text);
    return std::string(jsonText);
}

} // namespace zelk
