/*
 * Writes texts and real numbers as literals for JSON requests that are put together by hand.
 * Quoting is left to the JSON library, with invalid UTF-8 replaced instead of throwing, while
 * reals are laid out here digit by digit.
 */
#include "ravlen_mds/business/json_literal.h"

#include "ravlen_mds/util/json.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mds {

QString jsonQuoted(const QString &text)
{
    // ensure_ascii off: non-ASCII texts go out as UTF-8, as a bare quoting would write them.
    return QString::fromStdString(Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace mds

namespace mds {

QString shortestRealText(double value)
{
    // These values have no exponent part, so they must return before the parsing below, where
    // std::stoi would throw.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Shortest round-trip digits, then laid out fixed for exponents -6 to 20 and as d.ddde+x otherwise.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const size_t e = text.find('e');
    // std::stoi accepts the sign and leading zeros, so "-07" gives -7.
    const int exponent = std::stoi(text.substr(e + 1));
    std::string mantissa = text.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    std::string out;
    if (exponent >= -6 && exponent < 21) {
        const int n = int(digits.size());
        // With digits d1..dn the exponent places the point. 1500 has digits "15" and exponent 3,
        // so two zeros follow: "1500.0". 12.5 has "125" and exponent 1, giving "12.5". 0.0012 has
        // "12" and exponent -3, giving "0.0012".
        if (exponent >= n - 1) out = digits + std::string(size_t(exponent + 1 - n), '0') + ".0";
        else if (exponent >= 0) out = digits.substr(0, size_t(exponent + 1)) + "." + digits.substr(size_t(exponent + 1));
        else out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        // The exponent is written without padding, so 1e-07 becomes "1e-7".
        out = mantissa + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    }
    return QString::fromLatin1((negative ? "-" : "") + out);
}

} // namespace mds
