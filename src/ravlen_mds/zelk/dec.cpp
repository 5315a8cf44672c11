#include "ravlen_mds/zelk/dec.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace zelk {

namespace {

using Int = Dec::Int;
using UInt = unsigned __int128;

bool mulPow10(Int &value, int n)
{
    for (int i = 0; i < n; ++i) {
        if (value == 0) return true;
        if (__builtin_mul_overflow(value, static_cast<Int>(10), &value)) return false;
    }
    return true;
}

std::string magnitudeDigits(Int value)
{
    UInt u = value < 0 ? static_cast<UInt>(0) - static_cast<UInt>(value) : static_cast<UInt>(value);
    char buf[48];
    int pos = sizeof buf;
    do {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u != 0);
    return std::string(buf + pos, sizeof buf - pos);
}

bool validExponent(long long e) { return e >= -Dec::kMaxExponent && e <= Dec::kMaxExponent; }

// Reads "[+-]digits[.digits][e[+-]digits]" after trimming; none for anything else.
std::optional<Dec> parseDecimal(std::string_view text, bool &tooWide)
{
    tooWide = false;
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
        if (expText.empty() || expText.size() > 9) {
            if (expText.size() > 9) tooWide = true;
            return std::nullopt;
        }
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
    int digits = 0;
    bool seenPoint = false;
    for (const char c : text) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        ++digits;
        if (seenPoint) --exponent;
        if (__builtin_mul_overflow(mantissa, static_cast<Int>(10), &mantissa)
            || __builtin_add_overflow(mantissa, static_cast<Int>(c - '0'), &mantissa)) {
            tooWide = true;
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    if (!validExponent(exponent)) {
        tooWide = true;
        return std::nullopt;
    }
    return Dec(negative ? -mantissa : mantissa, static_cast<int>(exponent));
}

} // namespace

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
    bool tooWide = false;
    const auto d = parseDecimal(std::string_view(buf, res.ptr - buf), tooWide);
    return d ? *d : Dec();
}

Dec Dec::parse(std::string_view text)
{
    bool tooWide = false;
    if (auto d = parseDecimal(text, tooWide)) return *d;
    throw std::invalid_argument("not a decimal: " + std::string(text));
}

std::optional<Dec> Dec::tryParse(std::string_view text)
{
    bool tooWide = false;
    return parseDecimal(text, tooWide);
}

Dec Dec::normalize() const
{
    if (_mantissa == 0) return Dec();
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
    std::string digits = magnitudeDigits(n._mantissa);
    std::string out = n._mantissa < 0 ? "-" : "";
    if (n._exponent >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(n._exponent), '0');
        return out;
    }
    const std::size_t fraction = static_cast<std::size_t>(-n._exponent);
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
    if (decimals < 0 || -n._exponent > decimals) return std::nullopt;
    Int scaled = n._mantissa;
    if (!mulPow10(scaled, decimals + n._exponent)) return std::nullopt;
    std::string digits = magnitudeDigits(scaled);
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    return n._mantissa < 0 ? "-" + digits : digits;
}

std::optional<Dec::Int> Dec::roundHalfEven(const Dec &d)
{
    if (d._exponent >= 0) {
        Int v = d._mantissa;
        if (!mulPow10(v, d._exponent)) return std::nullopt;
        return v;
    }
    const int drop = -d._exponent;
    if (drop > 38) return 0;  // |mantissa| < 10^39, so the value is below one half
    Int unit = 1;
    mulPow10(unit, drop);
    const Int q = d._mantissa / unit;  // truncates toward zero
    const Int r = d._mantissa % unit;
    const Int rAbs = r < 0 ? -r : r;
    const Int twice = rAbs * 2;  // rAbs < unit <= 10^38, so this cannot overflow
    if (twice > unit || (twice == unit && (q % 2 != 0))) return d._mantissa < 0 ? q - 1 : q + 1;
    return q;
}

namespace {

bool align(const Dec &a, const Dec &b, Int &ma, Int &mb, int &e)
{
    ma = a.mantissa();
    mb = b.mantissa();
    e = std::min(a.exponent(), b.exponent());
    return mulPow10(ma, a.exponent() - e) && mulPow10(mb, b.exponent() - e);
}

} // namespace

std::optional<Dec> Dec::add(const Dec &a, const Dec &b)
{
    Int ma, mb, sum;
    int e;
    if (!align(a, b, ma, mb, e) || __builtin_add_overflow(ma, mb, &sum)) return std::nullopt;
    return Dec(sum, e);
}

std::optional<Dec> Dec::sub(const Dec &a, const Dec &b)
{
    Int ma, mb, diff;
    int e;
    if (!align(a, b, ma, mb, e) || __builtin_sub_overflow(ma, mb, &diff)) return std::nullopt;
    return Dec(diff, e);
}

int Dec::compareTo(const Dec &other) const
{
    if (_exponent == other._exponent)
        return _mantissa < other._mantissa ? -1 : (_mantissa > other._mantissa ? 1 : 0);
    if (sign() != other.sign()) return sign() < other.sign() ? -1 : 1;
    if (sign() == 0) return 0;
    Int ma, mb;
    int e;
    if (align(*this, other, ma, mb, e)) return ma < mb ? -1 : (ma > mb ? 1 : 0);
    // Too far apart to align: same sign, so the order of magnitude decides.
    const Dec a = normalize(), b = other.normalize();
    const long long ma10 = static_cast<long long>(magnitudeDigits(a._mantissa).size()) + a._exponent;
    const long long mb10 = static_cast<long long>(magnitudeDigits(b._mantissa).size()) + b._exponent;
    const int byMagnitude = ma10 < mb10 ? -1 : (ma10 > mb10 ? 1 : 0);
    return sign() > 0 ? byMagnitude : -byMagnitude;
}

double Dec::_toDoubleByText() const
{
    const std::string text = intText(_mantissa) + "e" + std::to_string(_exponent);
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow
        const bool huge = _exponent > 0;
        value = huge ? HUGE_VAL : 0.0;
        if (_mantissa < 0) value = -value;
    }
    return value;
}

std::size_t Dec::hash() const
{
    const Dec n = normalize();
    const auto u = static_cast<UInt>(n._mantissa);
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(u) ^ static_cast<std::uint64_t>(u >> 64))
           ^ (std::hash<int>()(n._exponent) << 1);
}

} // namespace zelk
