#pragma once

#include "ravlen_mds/util/json.h"
#include "ravlen_mds/util/read_error.h"

#include <QString>

#include <optional>
#include <string>

// How business objects take values out of a server message map. A key that is absent or
// holds null gives the default; a present value of the wrong kind throws mds::ReadError.
// A map argument that is not a JSON object holds no keys.
namespace mds {

// The text form of the value ("12" for the number 12); the default ("0" unless given) when missing.
QString getStr(const Json &map, const std::string &key, const QString &defaultValue = QStringLiteral("0"));

// A text gives the integer it holds (the default when it holds none); a number is cut
// toward zero; anything else throws.
qint64 getInt(const Json &map, const std::string &key, qint64 defaultValue = 0);

// A number as a real, 0 when missing; anything else throws.
double getDbl(const Json &map, const std::string &key);

// A flag as it is; any other value is true exactly when its lower-case text is "true".
bool getBool(const Json &map, const std::string &key, bool defaultValue);

// "prevClose" for the symbol reader: a number, or the real a text holds; otherwise none.
std::optional<double> _getOptionalDbl(const Json &map);

} // namespace mds
