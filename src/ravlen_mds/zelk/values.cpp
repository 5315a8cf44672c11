/*
 * Converts JSON numbers and time texts to exact forms and back, and decides when two values count
 * as equal. Numbers pass through numval into Dec, a mantissa with a decimal exponent; putNum and
 * getNum carry that over the wire, ticks scales it to whole steps and nsRender writes it in a
 * remembered style. canonicalJson gives a value one fixed spelling, using floatText for reals.
 * TimeCodec counts milliseconds from epoch2020Ms, and its parse and format are both driven by the
 * pattern of the time type. The functions share constants but no changing state.
 */
#include "ravlen_mds/zelk/values.h"

#include "ravlen_mds/zelk/zelk_exception.h"
#include "ravlen_mds/zelk/zelk_io.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace zelk {

namespace {

using Int = Dec::Int;

// Powers of ten up to 10^22 are exact in a double, so a product with one of them is rounded only
// once. Check that decimals is within 0..22 before indexing.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void quote(std::string &out, std::string_view s)
{
    out.push_back('"');
    for (const char c : s) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 32) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(kHex[(c >> 4) & 15]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void canonical(std::string &out, const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    // An integer 1 is written "1" and a real 1.0 as "1.0". floatText throws for NaN and infinity,
    // which ends the whole walk.
    case Json::value_t::number_float: out += Values::floatText(v.get<double>()); break;
    case Json::value_t::string: quote(out, v.get_ref<const std::string &>()); break;
    case Json::value_t::object: {
        // Keys sorted by UTF-16 code units, the order both ends agree on.
        std::vector<std::pair<QString, Json::const_iterator>> keys;
        keys.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            keys.emplace_back(QString::fromUtf8(it.key().data(), qsizetype(it.key().size())), it);
        // This differs from byte order: U+1F600 starts with the unit D83D and sorts before U+FF61,
        // while in UTF-8 it sorts after. Sorting the raw keys would change the text.
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto &[k, it] : keys) {
            if (!first) out.push_back(',');
            first = false;
            quote(out, it.key());
            out.push_back(':');
            canonical(out, it.value());
        }
        out.push_back('}');
        break;
    }
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto &item : v) {
            if (!first) out.push_back(',');
            first = false;
            canonical(out, item);
        }
        out.push_back(']');
        break;
    }
    // Binary and discarded values end up here and are written as a quoted string of their dump.
    default: quote(out, Values::textOf(v)); break;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Rounds down where C++ cuts toward zero: -1 over 12 gives -1, which parse needs for month 00 and
// format for times before 1970.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // The counted year starts in March, so the leap day comes last and month lengths follow one
    // formula.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * month + 2) / 5 is the number of days before a month counted from March: 0, 31, 61,
    // 92. parse passes day 1 and adds the real day later, so the unsigned sum cannot drop below
    // zero.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468, era 4, year 369 of the era and day 306 of a
// March year, which is 1 January 1970.
void civilFromDays(std::int64_t z, std::int64_t &y, int &m, int &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 close the March-based year, so they belong to the next calendar year.
    y += m <= 2;
}

// In these patterns the letters y, M, d, H, m, s and S stand for digits and other characters for
// themselves. An empty result means the type is not a time.
std::string_view timePattern(FieldType type)
{
    switch (type) {
    case FieldType::tsMs: return "yyyyMMdd-HH:mm:ss.SSS";
    case FieldType::tsS: return "yyyyMMdd-HH:mm:ss";
    case FieldType::tsBar: return "yyyy-MM-dd HH:mm:ss";
    case FieldType::tsBarMs: return "yyyy-MM-dd HH:mm:ss.SSS";
    case FieldType::tsSl: return "yyyy/MM/dd-HH:mm:ss.SSS";
    case FieldType::date: return "yyyy/MM/dd";
    case FieldType::d8: return "yyyyMMdd";
    default: return {};
    }
}

} // namespace

void Values::putNum(ZelkWriter &writer, const Dec &d)
{
    const Dec n = d.normalize();
    const auto mantissa = n.smallMantissa();
    const unsigned __int128 z = mantissa ? ZelkWriter::zigzagBig(*mantissa) : 0;
    // The zigzag form may take 66 bits, so with the four exponent bits the head stays within 70.
    if (!mantissa || z >> 66) throw ZelkException("number too wide for the wire: " + n.toPlainString());
    const int e = n.exponent();
    // The low four bits hold exponent + 8 for -8..6, and 15 says that the exponent follows on its
    // own. For 1.25, mantissa 125 and exponent -2, they hold 6.
    if (e >= -8 && e <= 6) {
        writer.uvBig(z * 16 + static_cast<unsigned>(e + 8));
    } else {
        writer.uvBig(z * 16 + 15);
        writer.sv(e);
    }
}

// A caller that has already read the leading number passes it as head; reading it again would take
// the next value's bytes.
Dec Values::getNum(ZelkReader &reader, std::optional<unsigned __int128> head)
{
    const unsigned __int128 x = head ? *head : reader.uvBig();
    const Int mantissa = ZelkReader::unzigzagBig(x / 16);
    const int t = static_cast<int>(x & 15);
    if (t != 15) return Dec(mantissa, t - 8);
    const std::int64_t e = reader.sv();
    // Checked while still 64 bits wide, because the cast to int below could otherwise turn a huge
    // exponent into a plausible one.
    if (e < -Dec::kMaxExponent || e > Dec::kMaxExponent)
        throw ZelkException("number exponent " + std::to_string(e) + " out of range at byte " + std::to_string(reader.pos()));
    return Dec(mantissa, static_cast<int>(e));
}

Json Values::toJsonNumber(const Dec &d)
{
    if (d.exponent() >= 0 && !d.isWide()) {
        constexpr Int kLimit = static_cast<Int>(100000000000000000LL);  // 10^17
        const Int m = *d.smallMantissa();
        // Without this, a zero with a large exponent would go through the loop once per power of
        // ten, never reaching the limit.
        if (m == 0) return std::int64_t(0);  // zero is below the limit whatever its exponent
        if (m > -kLimit && m < kLimit) {
            Int v = m;
            bool fits = true;
            // Stops at the first product past the limit, so a huge exponent costs few steps. 5
            // with exponent 3 gives the integer 5000; 1 with exponent 17 reaches 10^17 and goes
            // out as a double.
            for (int i = 0; i < d.exponent() && fits; ++i) {
                v *= 10;
                fits = v > -kLimit && v < kLimit;
            }
            if (fits) return static_cast<std::int64_t>(v);
        }
    }
    return d.toDouble();
}

// "5.", ".5" and "-.5" pass; an empty text, "-", ".", "+5" and "1e3" do not.
bool Values::isNumericText(std::string_view text)
{
    // ^-?(\d+\.?\d*|\.\d+)$
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    std::size_t i = 0;
    if (text[0] == '.') {
        if (text.size() < 2) return false;
        for (i = 1; i < text.size(); ++i)
            if (!isDigit(text[i])) return false;
        return true;
    }
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == 0) return false;
    if (i < text.size() && text[i] == '.') ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i == text.size();
}

// None means the value is not a number: null, booleans, arrays, objects, NaN, infinity and text
// that isNumericText refuses. Callers choose what that stands for.
std::optional<Dec> Values::numval(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_integer: return Dec::fromInt(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return Dec::fromUInt(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double x = value.get<double>();
        if (!std::isfinite(x)) return std::nullopt;
        return Dec::fromDouble(x);
    }
    case Json::value_t::string: {
        const auto &s = value.get_ref<const std::string &>();
        if (!isNumericText(s)) return std::nullopt;
        return Dec::tryParse(s);  // none for an exponent beyond the limit
    }
    default: return std::nullopt;
    }
}

std::string Values::floatText(double x)
{
    if (!std::isfinite(x)) {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, x);
        throw ZelkException("not a finite number: " + std::string(buf, res.ptr));
    }
    // Zero is settled here because its sign would be lost below, where the minus comes from x < 0.
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    const Dec d = Dec::fromDouble(x).normalize();
    const std::string digits = Dec::intText(*d.abs().smallMantissa());  // a double's: at most 17
    // The power of ten of the first digit: 1234.5 has digits 12345 and exponent -1, so k is 5 - 1
    // - 1 = 3.
    const long long k = static_cast<long long>(digits.size()) + d.exponent() - 1;
    std::string out = x < 0 ? "-" : "";
    // Plain notation covers 0.0001 up to but not including 10^16. Beyond that the exponent has a
    // sign and at least two digits, as in 1.25e-07.
    if (k >= -4 && k < 16) {
        if (d.exponent() < 0) {
            out += d.abs().toPlainString();
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(d.exponent()), '0');
            out += ".0";
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += k < 0 ? '-' : '+';
    const long long mag = k < 0 ? -k : k;
    if (mag < 10) out += '0';
    out += std::to_string(mag);
    return out;
}

// Objects that differ only in member order give the same text. Throws ZelkException if a NaN or
// infinity sits anywhere inside.
std::string Values::canonicalJson(const Json &value)
{
    std::string out;
    canonical(out, value);
    return out;
}

// Counts steps of 10^-decimals: 1.2345 with 4 decimals is 12345. None when the count reaches 2^62
// in either direction or cannot be computed.
std::optional<std::int64_t> Values::ticks(const Json &value, int decimals)
{
    constexpr std::int64_t kLimit = std::int64_t(1) << 62;
    // An integer goes through a double like any number; up to 2^53 that changes nothing.
    constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;
    const bool exactInDouble =
        value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::uint64_t(kExactInDouble)
                                   : value.is_number_integer() && value.get<std::int64_t>() >= -kExactInDouble
                                         && value.get<std::int64_t>() <= kExactInDouble;
    // Larger integers take the path through Dec below, where the double rounds them. Here the
    // product is at most 2^53 * 10^18 before its range check.
    if (value.is_number_integer() && exactInDouble && decimals >= 0 && decimals <= 18) {
        Int v = value.is_number_unsigned() ? Int(value.get<std::uint64_t>()) : Int(value.get<std::int64_t>());
        for (int i = 0; i < decimals; ++i) v *= 10;
        if (v <= -kLimit || v >= kLimit) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_float() && decimals >= 0 && decimals <= 22) {
        // Far from a half tick and small enough that the product's rounding error
        // (below 2^-21 here) cannot move it across one: same result as the exact path.
        const double r = value.get<double>() * kPow10[decimals];
        // 1.2345 at 4 decimals lands close to 12345 and returns here; 1.23455 lands near 12345.5
        // and is left to the exact path. NaN fails this comparison and falls through as well.
        if (std::fabs(r) < 2147483648.0) {
            const double nearest = std::nearbyint(r);
            if (std::fabs(r - nearest) < 1e-3) return static_cast<std::int64_t>(nearest);
        }
    }
    std::optional<Dec> number = numval(value);
    // Null, a boolean, NaN or a text such as "abc" counts as zero and gives 0 ticks, not none.
    // onTick returns false for these, which tells them from a real zero.
    Dec d = number ? *number : Dec::zero();
    const double asDouble = d.toDouble();
    if (!std::isfinite(asDouble)) return std::nullopt;
    // Goes back through the double so that a numeric text with more digits than a double holds
    // gives the same ticks as the JSON number.
    d = Dec::fromDouble(asDouble);
    if (decimals < -Dec::kMaxExponent || decimals > Dec::kMaxExponent) return std::nullopt;
    // Ties go to the even step: at 2 decimals 0.125 is 12.5 and gives 12, while 0.375 is 37.5 and
    // gives 38.
    const auto rounded = Dec::roundHalfEven(Dec::shift(d, decimals)).toInt();
    if (!rounded || *rounded <= -kLimit || *rounded >= kLimit) return std::nullopt;
    return static_cast<std::int64_t>(*rounded);
}

bool Values::onTick(const Json &value, int decimals)
{
    if (value.is_number_integer() && decimals >= 0) return true;
    if (value.is_number_float() && decimals >= 0 && decimals <= 22) {
        const double r = value.get<double>() * kPow10[decimals];
        if (std::fabs(r) < 16777216.0) {  // error below 2^-28: only a band around 1e-6 needs the exact path
            const double off = std::fabs(r - std::nearbyint(r));
            if (off < 0.9e-6) return true;
            if (off > 1.1e-6) return false;
        }
    }
    const std::optional<Dec> number = numval(value);
    if (!number) return false;
    const double asDouble = number->toDouble();
    if (!std::isfinite(asDouble)) return false;
    if (decimals < -Dec::kMaxExponent || decimals > Dec::kMaxExponent) return false;
    const Dec s = Dec::shift(Dec::fromDouble(asDouble), decimals);
    return Dec::sub(s, Dec::roundHalfEven(s)).abs().compareTo(Dec(1, -6)) < 0;
}

// Returns 0 for text that Dec writes back unchanged, otherwise 1 + 2 * decimals, plus 1 if the
// zero before the point is missing: ".50" gives 6. Text that is no number still gets a code ("abc"
// gives 1), so a code does not prove that nsRender can restore the text.
int Values::nsFormatOf(std::string_view text)
{
    if (const auto d = Dec::tryParse(text); d && d->toPlainString() == text) return 0;
    const auto point = text.find('.');
    const std::size_t decimals = point == std::string_view::npos ? 0 : text.size() - point - 1;
    const bool z = text.substr(0, 1) == "." || text.substr(0, 2) == "-.";
    return static_cast<int>(2 * decimals + (z ? 1 : 0) + 1);
}

std::optional<std::string> Values::nsRender(const Dec &value, int format)
{
    if (format == 0) return value.toPlainString();
    if (format < 0) return std::nullopt;
    // Undoes nsFormatOf: 6 gives 2 decimals and a dropped zero, so 0.5 is first written "0.50" and
    // then cut to ".50".
    const int decimals = (format - 1) / 2;
    const bool z = (format - 1) % 2 == 1;
    if (decimals > Dec::kMaxExponent) return std::nullopt;
    auto text = Dec::toFixedString(value, decimals);
    if (!text) return std::nullopt;
    if (z) {
        if (text->rfind("0.", 0) == 0) text->erase(0, 1);
        else if (text->rfind("-0.", 0) == 0) text->erase(1, 1);
    }
    return text;
}

bool Values::isHexId(std::string_view text)
{
    // ^(?:[0-9a-f]{2}){8,32}$
    if (text.size() < 16 || text.size() > 64 || text.size() % 2 != 0) return false;
    // Uppercase digits are refused, so an id in capitals is not a hex id here.
    return std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

bool Values::same(FieldType type, const Json &a, const Json &b)
{
    // For these two types a numeric text equals the number it spells, so "7" and 7 are the same;
    // deepEquals would keep them apart.
    if (type == FieldType::n || type == FieldType::px) {
        const auto na = numval(a);
        if (na) {
            if (const auto nb = numval(b)) return *na == *nb;
        }
    }
    if (!deepEquals(a, b)) return false;
    if (b.is_null()) return true;  // deepEquals already made a absent too
    if (a.is_number() && b.is_number()) return true;
    return a.type() == b.type();
}

bool Values::deepEquals(const Json &a, const Json &b)
{
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    if (a.is_number() && b.is_number()) {
        // Mixed kinds go through Dec, because the library's == casts unsigned to signed and would
        // find -1 equal to 2^64-1, and casts integers to double against a real.
        if (a.is_number_integer() && b.is_number_integer() && a.is_number_unsigned() == b.is_number_unsigned())
            return a == b;
        const auto na = numval(a), nb = numval(b);
        if (na && nb) return *na == *nb;
        // Reached when a side is NaN or infinite: infinity equals itself, NaN equals nothing.
        return a == b;
    }
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        // With equal sizes, finding each key of a in b is enough, and member order does not
        // matter.
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !deepEquals(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!deepEquals(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

std::string Values::textOf(const Json &value)
{
    if (value.is_string()) return value.get<std::string>();
    // Invalid UTF-8 is replaced in the output; the default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Empty arrays and objects are false. NaN is true, being unequal to 0, and so are the texts "0"
// and "false".
bool Values::truthy(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>() != 0;
    case Json::value_t::string: return !value.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
    }
}

std::int64_t TimeCodec::parse(FieldType type, std::string_view text)
{
    const std::string_view pattern = timePattern(type);
    if (pattern.empty()) throw ZelkException("not a time type: " + fieldTypeName(type));
    auto refuse = [&]() -> ZelkException {
        return ZelkException("time '" + std::string(text) + "' is not in the " + fieldTypeName(type) + " format");
    };
    // Equal lengths let the loop below index both texts by the same position.
    if (text.size() != pattern.size()) throw refuse();
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        const char c = text[i];
        int *slot = nullptr;
        switch (p) {
        case 'y': year = year * 10 + (c - '0'); break;
        case 'M': slot = &month; break;
        case 'd': slot = &day; break;
        case 'H': slot = &hour; break;
        case 'm': slot = &minute; break;
        case 's': slot = &second; break;
        case 'S': slot = &milli; break;
        default:
            if (c != p) throw refuse();
            continue;
        }
        // A non-digit year character has already been added to year by now, but the throw discards
        // it.
        if (!isDigit(c)) throw refuse();
        if (slot) *slot = *slot * 10 + (c - '0');
    }
    // Parts out of range roll into the next larger part, as a calendar would.
    const std::int64_t m0 = month - 1;
    // Month 13 becomes January of the next year and month 00 December of the year before.
    const std::int64_t y = year + floorDiv(m0, 12);
    const int m = static_cast<int>(m0 - floorDiv(m0, 12) * 12) + 1;
    // The day is added as a plain count, so 30 February 2024 becomes 1 March. Use fits to learn
    // whether a text names a real date.
    const std::int64_t days = daysFromCivil(y, m, 1) + day - 1;
    const std::int64_t ms = (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + milli;
    return ms - epoch2020Ms;
}

void TimeCodec::checkRange(std::int64_t ms)
{
    // Years 0..9999 are all the patterns can read back; the bound also keeps the
    // calendar arithmetic far from overflow for hostile values.
    constexpr std::int64_t kMin = -62167219200000 - epoch2020Ms;   // 0000-01-01
    // The limits are counted from 1970 and shifted because ms counts from epoch2020Ms. format runs
    // this check before adding the epoch back, as that sum could overflow.
    constexpr std::int64_t kMax = 253402300799999 - epoch2020Ms;   // 9999-12-31 23:59:59.999
    if (ms < kMin || ms > kMax)
        throw ZelkException("time " + std::to_string(ms) + " is outside the years 0 to 9999");
}

// Parts that the pattern lacks are dropped without rounding, so 1999 ms past a minute shows as
// second 01 in tsS.
std::string TimeCodec::format(FieldType type, std::int64_t ms)
{
    const std::string_view pattern = timePattern(type);
    if (pattern.empty()) throw ZelkException("not a time type: " + fieldTypeName(type));
    checkRange(ms);
    const std::int64_t total = ms + epoch2020Ms;
    const std::int64_t days = floorDiv(total, 86400000);
    std::int64_t rest = total - days * 86400000;
    std::int64_t year;
    int month, day;
    civilFromDays(days, year, month, day);
    const int hour = static_cast<int>(rest / 3600000);
    rest %= 3600000;
    const int minute = static_cast<int>(rest / 60000);
    rest %= 60000;
    const int second = static_cast<int>(rest / 1000);
    const int milli = static_cast<int>(rest % 1000);
    // One pass over the pattern, filling each run of a letter right to left.
    std::string out(pattern);
    // A letter's place in kLetters selects its value here, so both lists must keep the same order.
    const std::int64_t parts[] = {year, month, day, hour, minute, second, milli};
    static constexpr std::string_view kLetters = "yMdHmsS";
    std::size_t i = pattern.size();
    while (i > 0) {
        --i;
        const auto letter = kLetters.find(pattern[i]);
        if (letter == std::string_view::npos) continue;
        std::int64_t value = parts[letter];
        const char c = pattern[i];
        std::size_t j = i + 1;
        // Writes the last digit first: for yyyy and 2024 it puts down 4, 2, 0, 2 from the right.
        // It runs at least once, so i always moves left.
        while (j > 0 && pattern[j - 1] == c) {
            --j;
            out[j] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        i = j;
    }
    return out;
}

bool TimeCodec::fits(FieldType type, std::string_view text)
{
    if (text.empty()) return true;
    try {
        // Only text that survives the round trip fits: 20240230 as d8 comes back as 20240301 and
        // fails. A type that is not a time throws and gives false, though an empty text has passed
        // before that.
        return format(type, parse(type, text)) == text;
    } catch (const std::exception &) {
        return false;
    }
}

std::int64_t TimeCodec::unit(FieldType type)
{
    switch (type) {
    case FieldType::tsMs:
    case FieldType::tsBarMs:
    case FieldType::tsSl: return 1;
    case FieldType::tsS: return 1000;
    // A minute, although the tsBar pattern shows seconds: a time ending in :30 fits the pattern
    // but is not a whole number of units, so check the remainder before dividing.
    case FieldType::tsBar: return 60000;
    case FieldType::date:
    case FieldType::d8: return 86400000;
    default: throw ZelkException("not a time type: " + fieldTypeName(type));
    }
}

} // namespace zelk
