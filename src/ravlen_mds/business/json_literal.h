#pragma once

#include <QString>

namespace mds {

// The JSON string literal of a text, quotes included. Request texts built key by key use it for
// every string value, so a quote, backslash or control character in a value cannot break the
// request; plain texts come out byte-identical to a bare quoting.
QString jsonQuoted(const QString &text);

} // namespace mds

namespace mds {

// The shortest decimal text that reads back as the same real, always with a fraction or an
// exponent: 0 gives "0.0", 2 gives "2.0", 0.5 gives "0.5", 1e21 gives "1e+21".
QString shortestRealText(double value);

} // namespace mds
