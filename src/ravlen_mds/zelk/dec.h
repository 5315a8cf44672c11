#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// An exact decimal: mantissa times ten to the exponent. The wire limits mantissas to
// about 66 bits, so a 128-bit mantissa holds every value the protocol can carry plus
// the headroom that aligning two exponents needs; anything wider is refused, never
// wrapped. Exponents are kept within +-kMaxExponent so no text form can grow unbounded.
class Dec final
{
public:
    using Int = __int128;
    static constexpr int kMaxExponent = 1000;

    Dec() = default;
    Dec(Int mantissa, int exponent) : _mantissa(mantissa), _exponent(exponent) {}

    static Dec zero() { return {}; }
    static Dec fromInt(std::int64_t n) { return Dec(n, 0); }
    static Dec fromUInt(std::uint64_t n) { return Dec(static_cast<Int>(n), 0); }
    // Throws std::invalid_argument "not a finite number: <x>" for NaN and infinities.
    static Dec fromDouble(double x);
    // Throws std::invalid_argument "not a decimal: <text>".
    static Dec parse(std::string_view text);
    // As parse, but none instead of an exception; also none when the value is too wide.
    static std::optional<Dec> tryParse(std::string_view text);

    Int mantissa() const { return _mantissa; }
    int exponent() const { return _exponent; }

    Dec normalize() const;
    std::string toPlainString() const;
    static std::optional<std::string> toFixedString(const Dec &d, int decimals);
    // None when the rounded value does not fit the mantissa type.
    static std::optional<Int> roundHalfEven(const Dec &d);
    static Dec shift(const Dec &d, int n) { return Dec(d._mantissa, d._exponent + n); }

    // Exact sum and difference at the smaller exponent, not normalised; none on overflow.
    static std::optional<Dec> add(const Dec &a, const Dec &b);
    static std::optional<Dec> sub(const Dec &a, const Dec &b);

    int compareTo(const Dec &other) const;
    int sign() const { return _mantissa > 0 ? 1 : (_mantissa < 0 ? -1 : 0); }
    bool isZero() const { return _mantissa == 0; }
    Dec abs() const { return Dec(_mantissa < 0 ? -_mantissa : _mantissa, _exponent); }
    Dec operator-() const { return Dec(-_mantissa, _exponent); }
    double toDouble() const
    {
        // Both operands exact, so one IEEE operation gives the correctly rounded value, the same
        // double a text parse of the plain form gives. In place: the quote decoder makes every
        // price this way (quote stream: 13,248 -> 13,171 instructions a quote at 1,000 a second,
        // callgrind, medians of three runs each, the builds taking turns).
        constexpr Int kExactLimit = static_cast<Int>(1) << 53;
        if (_mantissa > -kExactLimit && _mantissa < kExactLimit && _exponent >= -22 && _exponent <= 22) {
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
    static constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double _toDoubleByText() const;

    Int _mantissa = 0;
    int _exponent = 0;
};

} // namespace zelk
