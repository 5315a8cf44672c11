#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// An exact decimal: mantissa times ten to the exponent, the mantissa of any length. Almost every
// value (all the wire carries, every double) has a mantissa within 128 bits and is held and
// computed in one machine integer; only a wider mantissa goes to an arbitrary-precision integer,
// and a result that fits again comes back to the machine integer, so each value has one form.
// Parsed and wire exponents are kept within +-kMaxExponent so no text form can grow unbounded.
class Dec final
{
public:
    using Int = __int128;
    static constexpr int kMaxExponent = 1000;

    Dec() = default;
    Dec(Int mantissa, int exponent) : _mantissa(mantissa), _exponent(exponent)
    {
        if (mantissa == kIntMin) [[unlikely]] _widenIntMin();
    }

    static Dec zero() { return {}; }
    static Dec fromInt(std::int64_t n) { return Dec(n, 0); }
    static Dec fromUInt(std::uint64_t n) { return Dec(static_cast<Int>(n), 0); }
    // Throws std::invalid_argument "not a finite number: <x>" for NaN and infinities.
    static Dec fromDouble(double x);
    // Throws std::invalid_argument "not a decimal: <text>".
    static Dec parse(std::string_view text);
    // As parse, but none instead of an exception; also none for an exponent beyond kMaxExponent.
    static std::optional<Dec> tryParse(std::string_view text);

    // Whether the mantissa needs more than 128 bits.
    bool isWide() const { return _wide != nullptr; }
    // The mantissa when it fits 128 bits (always for a value read from the wire); none when wide.
    std::optional<Int> smallMantissa() const
    {
        return _wide ? std::nullopt : std::optional<Int>(_mantissa);
    }
    int exponent() const { return _exponent; }
    // The value as a 128-bit integer; none when it has a fraction or does not fit.
    std::optional<Int> toInt() const;

    Dec normalize() const;
    std::string toPlainString() const;
    static std::optional<std::string> toFixedString(const Dec &d, int decimals);
    // The nearest integer, ties to the even one; exact at any size.
    static Dec roundHalfEven(const Dec &d);
    static Dec shift(const Dec &d, int n)
    {
        Dec out = d;
        out._exponent += n;
        return out;
    }

    // Exact sum and difference at the smaller exponent, not normalised.
    static Dec add(const Dec &a, const Dec &b);
    static Dec sub(const Dec &a, const Dec &b);

    int compareTo(const Dec &other) const;
    // A wide value keeps its sign in the machine mantissa (as 1 or -1), so these stay inline.
    int sign() const { return _mantissa > 0 ? 1 : (_mantissa < 0 ? -1 : 0); }
    bool isZero() const { return _mantissa == 0; }
    Dec abs() const { return _mantissa < 0 ? -*this : *this; }
    Dec operator-() const
    {
        if (!_wide) return Dec(-_mantissa, _exponent);
        return _negateWide();
    }
    double toDouble() const
    {
        // Both operands exact, so one IEEE operation gives the correctly rounded value, the same
        // double a text parse of the plain form gives. In place: the quote decoder makes every
        // price this way (quote stream: 13,248 -> 13,171 instructions a quote at 1,000 a second,
        // callgrind, medians of three runs each, the builds taking turns).
        constexpr Int kExactLimit = static_cast<Int>(1) << 53;
        if (!_wide && _mantissa > -kExactLimit && _mantissa < kExactLimit && _exponent >= -22 && _exponent <= 22) {
            const double m = static_cast<double>(static_cast<long long>(_mantissa));
            return _exponent >= 0 ? m * kPow10Double[_exponent] : m / kPow10Double[-_exponent];
        }
        return _toDoubleByText();
    }
    // Dec(ticks, -decimals).toDouble() for |ticks| < 2^53 and decimals 0 to 22, without the checks.
    static double ticksToDouble(std::int64_t ticks, int decimals)
    {
        return static_cast<double>(ticks) / kPow10Double[decimals];
    }
    std::size_t hash() const;

    friend bool operator==(const Dec &a, const Dec &b) { return a.compareTo(b) == 0; }

    // Decimal digits of a 128-bit integer, with a "-" for negative values.
    static std::string intText(Int value);

private:
    // The arbitrary-precision mantissa and the steps on it; defined beside the code that uses it,
    // so the big-integer library stays out of this header.
    struct Wide;

    // The machine form is symmetric: the one 128-bit value without a negation goes wide.
    static constexpr Int kIntMin = static_cast<Int>(static_cast<unsigned __int128>(1) << 127);
    static constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double _toDoubleByText() const;
    void _widenIntMin();
    Dec _negateWide() const;
    std::string _magnitudeDigits() const;

    Int _mantissa = 0;  // the mantissa; for a wide value its sign, 1 or -1
    int _exponent = 0;
    std::shared_ptr<const Wide> _wide;  // the mantissa when it needs more than 128 bits
};

} // namespace zelk
