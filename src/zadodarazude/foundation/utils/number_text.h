#pragma once

#include <QString>

#include <cstddef>
#include <string>

// The three text forms of a real number that every display rule builds on. All are locale
// independent ("." as the decimal point, no grouping) and pure.
namespace NumberText {

// Large enough for any fixed text up to kMaxFixedDecimals and for every shortest text.
inline constexpr std::size_t kBufferSize = 160;
inline constexpr int kMaxFixedDecimals = 100;

// The exact binary value of x rounded to n decimals (n clamped to 0..100), a tie rounded away
// from zero, exactly n digits after the point and no point for n = 0. A zero that is exactly
// -0 is written unsigned, while a negative value that rounds to zero keeps its "-". NaN gives
// "NaN"; |x| of 1e21 and above (and the infinities) give the shortest text. Writes into buf
// (kBufferSize bytes) and returns the length.
int writeFixed(char *buf, double x, int n);
std::string toFixed(double x, int n);

// The fewest significant digits that read back to x: plain notation from 1e-6 up to below
// 1e21, with ".0" after an integral value; exponent notation ("1.5e-7", "1e+21") outside.
int writeShortest(char *buf, double x);
std::string shortest(double x);

// The value of the shortest text without exponent, trailing zeros or a bare point
// (1.5e-7 gives "0.00000015", 1234.0 gives "1234"). The infinities and NaN as in shortest.
std::string exactDecimal(double x);

// The decimal real a whole ASCII text spells (strtod rules, no white space); none otherwise.
bool readDouble(const char *text, std::size_t length, double &out);

// Inserts "," every three digits from the right into the digits of text, a leading "-" kept.
std::string groupThousands(const std::string &digits);

inline QString toQString(const std::string &text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace NumberText
