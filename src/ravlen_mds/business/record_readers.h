#pragma once

#include "ravlen_mds/util/json.h"
#include "ravlen_mds/util/read_error.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Kind-strict reads for the business records, beside the value readers of value_readers.h:
// where a record takes a key "as a text" or "as an integer", a value of another kind fails the
// read of the whole message (ReadError), while an absent or null key gives the default.
namespace mds::records {

// The value under key, or nullptr when the map lacks it, holds null there or is not a map.
const Json *valueAt(const Json &map, const char *key);

// A text as it is; the default when missing; anything else throws.
QString text(const Json &map, const char *key, const QString &defaultValue = {});
// A text when present (an empty text included), none when missing; anything else throws.
std::optional<QString> optionalText(const Json &map, const char *key);
// An integral number; the default when missing; anything else (reals included) throws.
qint64 integer(const Json &map, const char *key, qint64 defaultValue = 0);
std::optional<qint64> optionalInteger(const Json &map, const char *key);
// A number as a real; none when missing; anything else throws.
std::optional<double> optionalNumber(const Json &map, const char *key);
// A flag; none when missing; anything else throws.
std::optional<bool> optionalFlag(const Json &map, const char *key);
// A map, or nullptr when missing; anything else throws.
const Json *optionalMap(const Json &map, const char *key);
// A list, or nullptr when missing; anything else throws.
const Json *optionalList(const Json &map, const char *key);

// The text form that the FIX-like code readers decide on: a text as it is, a number as written,
// empty when missing.
QString codeText(const Json &map, const char *key);

// Util::parseTime(value, true) with a fast path for the plain "yyyyMMdd-HH:mm:ss[.SSS]" texts
// of quotes: same result, without the general parser's cost on the quote road.
QDateTime utcTime(const Json *value);

// A server "txTime": every "/" removed, read as UTC, the server's offset in minutes subtracted
// unless the result is utc0 (absent, non-text or short texts).
QDateTime serverTime(const Json &map, const char *key, int offsetMinutes);

[[noreturn]] void wrongKind(const char *key, const char *expected, const Json &value);

} // namespace mds::records
