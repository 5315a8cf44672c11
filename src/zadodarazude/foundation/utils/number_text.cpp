#include "number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace NumberText {

namespace {

// Binary digits after the point in the exact value of x (x finite): x = m * 2^-k, m odd.
int fractionBits(double x)
{
    if (x == 0)
        return 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int lowBit = exponent - 53 + std::countr_zero(mantissa);
    return lowBit < 0 ? -lowBit : 0;
}

int writeNonFinite(char *buf, double x)
{
    const char *text = std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity");
    const auto length = std::strlen(text);
    std::memcpy(buf, text, length);
    return int(length);
}

// Adds one unit in the last place to the decimal text buf[0, length), which holds digits, an
// optional leading "-" and an optional "."; a carry out of the first digit grows the text.
int incrementLastDigit(char *buf, int length)
{
    int i = length - 1;
    for (; i >= 0; --i) {
        if (buf[i] == '.')
            continue;
        if (buf[i] == '-')
            break;
        if (buf[i] != '9') {
            ++buf[i];
            return length;
        }
        buf[i] = '0';
    }
    const int at = i + 1;  // first digit position
    std::memmove(buf + at + 1, buf + at, std::size_t(length - at));
    buf[at] = '1';
    return length + 1;
}

} // namespace

int writeFixed(char *buf, double x, int n)
{
    n = std::clamp(n, 0, kMaxFixedDecimals);
    if (!std::isfinite(x) || std::fabs(x) >= 1e21)
        return writeShortest(buf, x);
    if (x == 0)
        x = 0.0;  // -0 is written unsigned
    char *const end = buf + kBufferSize;
    // std::to_chars rounds an exact tie to even; ties need n + 1 binary fraction digits.
    if (fractionBits(x) == n + 1) {
        const auto result = std::to_chars(buf, end, x, std::chars_format::fixed, n + 1);
        int length = int(result.ptr - buf) - 1;  // drop the exact trailing "5"
        if (n == 0)
            --length;  // and the point
        return incrementLastDigit(buf, length);
    }
    const auto result = std::to_chars(buf, end, x, std::chars_format::fixed, n);
    return int(result.ptr - buf);
}

std::string toFixed(double x, int n)
{
    char buf[kBufferSize];
    return std::string(buf, std::size_t(writeFixed(buf, x, n)));
}

namespace {

// Shortest significant digits of |x| (x finite, non-zero) and the decimal exponent of the first.
struct Digits {
    char digits[24];
    int count = 0;
    int exponent = 0;  // value = 0.d1d2... * 10^(exponent + 1)
};

Digits shortestDigits(double x)
{
    char sci[40];
    const auto result = std::to_chars(sci, sci + sizeof sci, std::fabs(x),
                                      std::chars_format::scientific);
    Digits d;
    const char *p = sci;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            d.digits[d.count++] = *p;
    }
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, d.exponent);
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    return d;
}

// Plain notation of the digits; trailing ".0" when integral and withPointZero.
int writePlain(char *buf, bool negative, const Digits &d, bool withPointZero)
{
    int length = 0;
    if (negative)
        buf[length++] = '-';
    const int integerDigits = d.exponent + 1;
    if (integerDigits <= 0) {
        buf[length++] = '0';
        buf[length++] = '.';
        for (int i = 0; i < -integerDigits; ++i)
            buf[length++] = '0';
        std::memcpy(buf + length, d.digits, std::size_t(d.count));
        return length + d.count;
    }
    for (int i = 0; i < integerDigits; ++i)
        buf[length++] = i < d.count ? d.digits[i] : '0';
    if (d.count > integerDigits) {
        buf[length++] = '.';
        std::memcpy(buf + length, d.digits + integerDigits, std::size_t(d.count - integerDigits));
        length += d.count - integerDigits;
    } else if (withPointZero) {
        buf[length++] = '.';
        buf[length++] = '0';
    }
    return length;
}

} // namespace

int writeShortest(char *buf, double x)
{
    if (!std::isfinite(x))
        return writeNonFinite(buf, x);
    if (x == 0) {
        const char *text = std::signbit(x) ? "-0.0" : "0.0";
        const auto length = std::strlen(text);
        std::memcpy(buf, text, length);
        return int(length);
    }
    const Digits d = shortestDigits(x);
    const double magnitude = std::fabs(x);
    if (magnitude >= 1e-6 && magnitude < 1e21)
        return writePlain(buf, x < 0, d, true);
    int length = 0;
    if (x < 0)
        buf[length++] = '-';
    buf[length++] = d.digits[0];
    if (d.count > 1) {
        buf[length++] = '.';
        std::memcpy(buf + length, d.digits + 1, std::size_t(d.count - 1));
        length += d.count - 1;
    }
    buf[length++] = 'e';
    buf[length++] = d.exponent < 0 ? '-' : '+';
    const auto result = std::to_chars(buf + length, buf + kBufferSize, std::abs(d.exponent));
    return int(result.ptr - buf);
}

std::string shortest(double x)
{
    char buf[kBufferSize];
    return std::string(buf, std::size_t(writeShortest(buf, x)));
}

std::string exactDecimal(double x)
{
    if (!std::isfinite(x))
        return shortest(x);
    if (x == 0)
        return "0";
    // 1e308 written out needs 309 digits, more than kBufferSize.
    char buf[400];
    return std::string(buf, std::size_t(writePlain(buf, x < 0, shortestDigits(x), false)));
}

bool readDouble(const char *text, std::size_t length, double &out)
{
    if (length == 0)
        return false;
    const char *begin = text;
    const char *end = text + length;
    if (*begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, out);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars refuses overflow; strtod's +-inf and 0 are what callers expect
        std::string copy(text, length);
        out = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return result.ec == std::errc() && result.ptr == end;
}

std::string groupThousands(const std::string &digits)
{
    const std::size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    const std::size_t count = digits.size() - start;
    if (count <= 3)
        return digits;
    std::string out;
    out.reserve(digits.size() + count / 3);
    out.append(digits, 0, start);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[start + i]);
    }
    return out;
}

} // namespace NumberText
