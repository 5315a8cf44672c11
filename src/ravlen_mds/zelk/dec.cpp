/*
 * Exact decimal arithmetic that works in 128-bit integers and changes to big integers only when a
 * step would overflow. Sums and comparisons first bring both mantissas to the smaller exponent
 * with checked multiplications; when that fails, the same operands go through the big-integer
 * path, whose results are narrowed again if they fit. Text and doubles enter through one parser.
 * Text output and hashing start from the normalised value, so 1.50 and 1.5 come out alike.
 */
#include "ravlen_mds/zelk/dec.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace zelk {

namespace {

using Int = Dec::Int;
using UInt = unsigned __int128;
using boost::multiprecision::cpp_int;

// Scales in place and reports false on overflow, after which value holds a wrapped number and must
// not be used. A negative n leaves the value alone and reports true.
bool mulPow10(Int &value, int n)
{
    for (int i = 0; i < n; ++i) {
        // Zero stays zero at any power, so a huge exponent gap costs no loop and cannot fail.
        if (value == 0) return true;
        if (__builtin_mul_overflow(value, static_cast<Int>(10), &value)) return false;
    }
    return true;
}

std::string magnitudeDigits(Int value)
{
    // Negating in unsigned arithmetic also works for the most negative 128-bit value, whose signed
    // negation would overflow.
    UInt u = value < 0 ? static_cast<UInt>(0) - static_cast<UInt>(value) : static_cast<UInt>(value);
    char buf[48];
    int pos = sizeof buf;
    // The body runs once even for zero, which gives "0" and not an empty text. At most 39 digits
    // are written, so the buffer suffices.
    do {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u != 0);
    return std::string(buf + pos, sizeof buf - pos);
}

bool validExponent(long long e) { return e >= -Dec::kMaxExponent && e <= Dec::kMaxExponent; }

// Brings both mantissas to the smaller exponent: 15e-1 and 2e0 become 15 and 20 at exponent -1.
// The outputs count only when it returns true; the inputs are copies, so a caller can still take
// the wide path with its own operands.
bool align(Int ma, int ea, Int mb, int eb, Int &outA, Int &outB)
{
    const int e = std::min(ea, eb);
    outA = ma;
    outB = mb;
    return mulPow10(outA, ea - e) && mulPow10(outB, eb - e);
}

int compareInts(Int a, Int b) { return a < b ? -1 : (a > b ? 1 : 0); }

} // namespace

struct Dec::Wide {
    cpp_int value;  // never within the machine form: such a value is held there

    static cpp_int fromInt(Int v)
    {
        const UInt u = v < 0 ? static_cast<UInt>(0) - static_cast<UInt>(v) : static_cast<UInt>(v);
        cpp_int out = static_cast<std::uint64_t>(u >> 64);
        out <<= 64;
        out += static_cast<std::uint64_t>(u);
        if (v < 0) out = -out;
        return out;
    }

    static cpp_int of(const Dec &d) { return d._wide ? d._wide->value : fromInt(d._mantissa); }

    // n must not be negative: the cast would turn it into a huge power. Callers pass exponent
    // differences or digit counts that are at least zero.
    static cpp_int pow10(long long n)
    {
        cpp_int out = boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(n));
        return out;
    }

    // The one form of a value: the machine integer whenever the mantissa fits it.
    static Dec make(cpp_int v, int exponent)
    {
        static const cpp_int kLow64 = std::numeric_limits<std::uint64_t>::max();
        const bool negative = v.sign() < 0;
        const cpp_int magnitude = boost::multiprecision::abs(v);
        // msb needs a positive number, hence the magnitude and the zero test before it. A highest
        // bit below 127 means at most 2^127 - 1, so negating m cannot overflow, and -2^127 stays
        // wide as the constructor would have it.
        if (magnitude.is_zero() || msb(magnitude) < 127) {
            const auto low = static_cast<std::uint64_t>(cpp_int(magnitude & kLow64));
            const auto high = static_cast<std::uint64_t>(cpp_int(magnitude >> 64));
            const auto m = static_cast<Int>((static_cast<UInt>(high) << 64) | low);
            return Dec(negative ? -m : m, exponent);
        }
        Dec out;
        out._mantissa = negative ? -1 : 1;
        out._exponent = exponent;
        out._wide = std::make_shared<const Wide>(Wide{std::move(v)});
        return out;
    }

    // Takes any mix of narrow and wide operands. At most one of them is scaled, by a power as long
    // as the exponent gap, so memory and time grow with that gap.
    static Dec addOrSub(const Dec &a, const Dec &b, bool subtract)
    {
        const int e = std::min(a._exponent, b._exponent);
        cpp_int x = of(a), y = of(b);
        if (a._exponent != e) x *= pow10(static_cast<long long>(a._exponent) - e);
        if (b._exponent != e) y *= pow10(static_cast<long long>(b._exponent) - e);
        if (subtract) x -= y;
        else x += y;
        return make(std::move(x), e);
    }

    // Digits before the point of the value's magnitude, counted from its leading digit (zero
    // and below for a magnitude under one); the value must not be zero.
    static long long magnitudeOrder(const Dec &d)
    {
        // 12345e-2 gives 5 - 2 = 3 and 5e-3 gives 1 - 3 = -2. Trailing zeros make no difference:
        // 10e0 and 1e1 both give 2.
        return static_cast<long long>(d._magnitudeDigits().size()) + d._exponent;
    }

    // Reads "[+-]digits[.digits][e[+-]digits]" after trimming; none for anything else and for an
    // exponent beyond the limit.
    static std::optional<Dec> parse(std::string_view text)
    {
        auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
        long long exponent = 0;
        const auto ePos = text.find_first_of("eE");
        if (ePos != std::string_view::npos) {
            std::string_view expText = text.substr(ePos + 1);
            text = text.substr(0, ePos);
            bool negative = false;
            if (!expText.empty() && (expText.front() == '+' || expText.front() == '-')) {
                negative = expText.front() == '-';
                expText.remove_prefix(1);
            }
            // Nine digits keep the sum below within range without an overflow check. The count
            // includes leading zeros, so a ten-digit exponent is refused even if its value is
            // small.
            if (expText.empty() || expText.size() > 9) return std::nullopt;
            for (const char c : expText) {
                if (c < '0' || c > '9') return std::nullopt;
                exponent = exponent * 10 + (c - '0');
            }
            if (negative) exponent = -exponent;
        }
        bool negative = false;
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        Int mantissa = 0;
        std::size_t significant = 0;  // digits from the first one that is not zero
        std::size_t count = 0;
        bool seenPoint = false;
        for (const char c : text) {
            if (c == '.' && !seenPoint) {
                seenPoint = true;
                continue;
            }
            if (c < '0' || c > '9') return std::nullopt;
            ++count;
            // Each digit after the point lowers the exponent by one, so "12.50" becomes 1250 at
            // exponent -2; its trailing zero is kept.
            if (seenPoint) --exponent;
            if (significant > 0 || c != '0') ++significant;
            if (significant <= 38) mantissa = mantissa * 10 + (c - '0');  // below 10^38: no overflow
        }
        // Needs at least one digit: "5." and ".5" pass, while "", "-", "." and "e5" do not. The
        // limit applies to the exponent after the fraction digits were counted, so "1.5e-1000"
        // ends at -1001 and is refused.
        if (count == 0 || !validExponent(exponent)) return std::nullopt;
        if (significant <= 38) return Dec(negative ? -mantissa : mantissa, static_cast<int>(exponent));
        // Wide: the big integer reads the digits (without the point and the leading zeros, which
        // it would take for an octal prefix).
        std::string digits;
        digits.reserve(significant);
        for (const char c : text)
            if (c != '.' && (!digits.empty() || c != '0')) digits.push_back(c);
        cpp_int wide(digits);
        if (negative) wide = -wide;
        // A 39-digit number can still lie below 2^127, so make decides the form and not the digit
        // count.
        return make(std::move(wide), static_cast<int>(exponent));
    }
};

Dec Dec::fromDouble(double x)
{
    if (!std::isfinite(x)) {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, x);
        throw std::invalid_argument("not a finite number: " + std::string(buf, res.ptr));
    }
    char buf[64];
    // The shortest digits that read back as x. Scientific form: the plain form of a large
    // whole number prints every digit of its binary value (1.7290672582518152e+21 would come
    // out as 1729067258251815157760), which is not the shortest text.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    // A finite double prints at most 17 significant digits and a three-digit exponent, so the
    // parser accepts it and the mantissa stays narrow. Negative zero becomes plain zero.
    const auto d = Wide::parse(std::string_view(buf, res.ptr - buf));
    return d ? *d : Dec();
}

Dec Dec::parse(std::string_view text)
{
    if (auto d = Wide::parse(text)) return *d;
    throw std::invalid_argument("not a decimal: " + std::string(text));
}

std::optional<Dec> Dec::tryParse(std::string_view text) { return Wide::parse(text); }

void Dec::_widenIntMin()
{
    // The big integer must be built before the next line replaces the mantissa with its sign.
    _wide = std::make_shared<const Wide>(Wide{Wide::fromInt(_mantissa)});
    _mantissa = -1;
}

Dec Dec::_negateWide() const { return Wide::make(-_wide->value, _exponent); }

std::string Dec::_magnitudeDigits() const
{
    // For a wide value the machine mantissa is only the sign, so the digits have to come from the
    // big integer.
    if (!_wide) return magnitudeDigits(_mantissa);
    return cpp_int(boost::multiprecision::abs(_wide->value)).str();
}

std::optional<Dec::Int> Dec::toInt() const
{
    if (_wide) {
        // Dropping trailing zeros can bring the mantissa back into 128 bits: 10^40 at exponent -40
        // becomes 1. The call on n then takes the narrow path, so this recurses once at most.
        const Dec n = normalize();
        return n._wide ? std::nullopt : n.toInt();  // still wide: too large, or a fraction
    }
    Int v = _mantissa;
    if (_exponent >= 0) {
        if (!mulPow10(v, _exponent)) return std::nullopt;
        return v;
    }
    // Zero is whole at any exponent, so it has to be answered before the cut-off below.
    if (v == 0) return Int(0);
    if (_exponent < -38) return std::nullopt;  // |mantissa| < 10^39: a fraction is left
    Int unit = 1;
    mulPow10(unit, -_exponent);
    // 1200e-2 divides by 100 without a rest and gives 12; 1250e-2 leaves 50 and gives none.
    if (v % unit != 0) return std::nullopt;
    return v / unit;
}

Dec Dec::normalize() const
{
    // Gives every zero the same form, with exponent 0, and keeps zero out of the loops below,
    // which would never end on it.
    if (_mantissa == 0) return Dec();
    if (_wide) {
        cpp_int m = _wide->value, q, r;
        const cpp_int ten = 10;
        long long e = _exponent;
        for (;;) {
            divide_qr(m, ten, q, r);
            // m is replaced only after an exact division, so at the break it still holds the last
            // mantissa without a trailing zero.
            if (!r.is_zero()) break;
            m.swap(q);
            ++e;
        }
        return Wide::make(std::move(m), static_cast<int>(e));
    }
    Int m = _mantissa;
    int e = _exponent;
    while (m % 10 == 0) {
        m /= 10;
        ++e;
    }
    return Dec(m, e);
}

std::string Dec::intText(Int value)
{
    return value < 0 ? "-" + magnitudeDigits(value) : magnitudeDigits(value);
}

std::string Dec::toPlainString() const
{
    const Dec n = normalize();
    if (n._mantissa == 0) return "0";
    std::string digits = n._magnitudeDigits();
    std::string out = n._mantissa < 0 ? "-" : "";
    if (n._exponent >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(n._exponent), '0');
        return out;
    }
    const std::size_t fraction = static_cast<std::size_t>(-static_cast<long long>(n._exponent));
    // 5e-3 has one digit for three places and becomes "0.005". With equal counts, as in 25e-2, no
    // padding is added but the leading "0." is still needed.
    if (digits.size() <= fraction) {
        out += "0.";
        out.append(fraction - digits.size(), '0');
        out += digits;
    } else {
        out += digits.substr(0, digits.size() - fraction);
        out += '.';
        out += digits.substr(digits.size() - fraction);
    }
    return out;
}

std::optional<std::string> Dec::toFixedString(const Dec &d, int decimals)
{
    const Dec n = d.normalize();
    // After normalising, the last digit is not zero, so a finer exponent than decimals would lose
    // something. 1.25 at one decimal gives none and is not rounded; 1.50 gives "1.5".
    if (decimals < 0 || -static_cast<long long>(n._exponent) > decimals) return std::nullopt;
    // The digits of the mantissa times ten to the (decimals + exponent): the digits and that many zeros.
    std::string digits = n._magnitudeDigits();
    if (n._mantissa != 0) digits.append(static_cast<std::size_t>(static_cast<long long>(decimals) + n._exponent), '0');
    // Pads so that one digit stands before the point: 0.05 at two decimals goes from "5" to "005"
    // to "0.05".
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    return n._mantissa < 0 ? "-" + digits : digits;
}

Dec Dec::roundHalfEven(const Dec &d)
{
    if (d._exponent >= 0) return d;  // a whole number already
    const long long drop = -static_cast<long long>(d._exponent);
    if (!d._wide) {
        if (drop > 38) return Dec();  // |mantissa| < 2^127 < 10^39 / 2, so the value is below one half
        Int unit = 1;
        mulPow10(unit, static_cast<int>(drop));
        Int q = d._mantissa / unit;  // truncates toward zero
        const Int r = d._mantissa % unit;
        const Int rAbs = r < 0 ? -r : r;
        const Int rest = unit - rAbs;  // twice rAbs against unit, without the overflow of 2 * rAbs
        // A tie moves only an odd quotient: 2.5 stays 2, 3.5 becomes 4. The direction comes from
        // the mantissa because the quotient of -0.6 is zero and has no sign.
        if (rAbs > rest || (rAbs == rest && (q % 2 != 0))) q += d._mantissa < 0 ? -1 : 1;
        return Dec(q, 0);
    }
    // Returns early so that a very negative exponent does not build a huge power of ten. With as
    // many digits as places the value can still round to one, so that case goes on.
    if (drop > static_cast<long long>(d._magnitudeDigits().size())) return Dec();  // below one tenth
    const cpp_int unit = Wide::pow10(drop);
    cpp_int q, r;
    divide_qr(d._wide->value, unit, q, r);  // truncates toward zero, r takes the sign
    const cpp_int twice = boost::multiprecision::abs(r) * 2;
    if (twice > unit || (twice == unit && bit_test(q, 0))) q += d._mantissa < 0 ? -1 : 1;
    return Wide::make(std::move(q), 0);
}

Dec Dec::add(const Dec &a, const Dec &b)
{
    // The sum is tried only when both alignments succeeded. A sum of exactly -2^127 does not
    // overflow here; the constructor widens it.
    Int ma, mb, sum;
    if (!a._wide && !b._wide && align(a._mantissa, a._exponent, b._mantissa, b._exponent, ma, mb)
        && !__builtin_add_overflow(ma, mb, &sum))
        return Dec(sum, std::min(a._exponent, b._exponent));
    return Wide::addOrSub(a, b, false);
}

Dec Dec::sub(const Dec &a, const Dec &b)
{
    // 1.5 - 0.25 aligns to 150 and 25 and gives 125 at exponent -2.
    Int ma, mb, diff;
    if (!a._wide && !b._wide && align(a._mantissa, a._exponent, b._mantissa, b._exponent, ma, mb)
        && !__builtin_sub_overflow(ma, mb, &diff))
        return Dec(diff, std::min(a._exponent, b._exponent));
    return Wide::addOrSub(a, b, true);
}

int Dec::compareTo(const Dec &other) const
{
    const bool narrow = !_wide && !other._wide;
    if (narrow && _exponent == other._exponent) return compareInts(_mantissa, other._mantissa);
    if (sign() != other.sign()) return sign() < other.sign() ? -1 : 1;
    // Zeros are equal whatever their exponents, and magnitudeOrder below must not see one.
    if (sign() == 0) return 0;
    Int ma, mb;
    if (narrow && align(_mantissa, _exponent, other._mantissa, other._exponent, ma, mb)) return compareInts(ma, mb);
    // Same sign: the order of magnitude decides, and only values of the same order are aligned,
    // whose exponents then lie no further apart than their mantissas' lengths.
    const long long orderA = Wide::magnitudeOrder(*this), orderB = Wide::magnitudeOrder(other);
    // For negative values the larger magnitude is the smaller number: -500 against -20 has orders
    // 3 and 2 and gives -1.
    if (orderA != orderB) return (orderA < orderB) == (sign() > 0) ? -1 : 1;
    return Wide::addOrSub(*this, other, true).sign();
}

double Dec::_toDoubleByText() const
{
    const std::string digits = _magnitudeDigits();
    const std::string text = (_mantissa < 0 ? "-" : "") + digits + "e" + std::to_string(_exponent);
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow
        const bool huge = static_cast<long long>(digits.size()) + _exponent > 0;
        value = huge ? HUGE_VAL : 0.0;
        if (_mantissa < 0) value = -value;
    }
    return value;
}

std::size_t Dec::hash() const
{
    // Equality ignores trailing zeros, so the hash must too, or equal values would land in
    // different buckets.
    const Dec n = normalize();
    if (n._wide) return std::hash<std::string>()(n._wide->value.str()) ^ (std::hash<int>()(n._exponent) << 1);
    const auto u = static_cast<UInt>(n._mantissa);
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(u) ^ static_cast<std::uint64_t>(u >> 64))
           ^ (std::hash<int>()(n._exponent) << 1);
}

} // namespace zelk
