/*
 * Typed reads of single values from a message map. Each reader first goes through valueAt, which
 * turns a missing key, a null and a map that is no object into the same null, so one is_null test
 * covers all three. The stricter readers end in wrongKind, which throws.
 */
#include "ravlen_mds/business/value_readers.h"

#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

// The value under key, or null when the map lacks it or is not a map.
const Json &valueAt(const Json &map, const std::string &key)
{
    // Static because the function returns a reference, which must outlive the call.
    static const Json kNull;
    if (!map.is_object())
        return kNull;
    const auto it = map.find(key);
    return it == map.end() ? kNull : *it;
}

[[noreturn]] void wrongKind(const std::string &key, const char *expected, const Json &value)
{
    // Bounded, and never throwing itself on a text that is not UTF-8.
    std::string shown = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The cut counts bytes, so the text shown is at most 83 long with the dots.
    if (shown.size() > 80)
        shown = shown.substr(0, 80) + "...";
    throw ReadError("\"" + key + "\" is not " + expected + ": " + shown);
}

} // namespace

QString getStr(const Json &map, const std::string &key, const QString &defaultValue)
{
    const Json &value = valueAt(map, key);
    return value.is_null() ? defaultValue : Util::textForm(value);
}

qint64 getInt(const Json &map, const std::string &key, qint64 defaultValue)
{
    const Json &value = valueAt(map, key);
    if (value.is_null())
        return defaultValue;
    if (value.is_string())
        return Util::parseIntText(Util::textForm(value)).value_or(defaultValue);
    if (value.is_number())
        return Util::strToInt(value);
    wrongKind(key, "an integer", value);
}

double getDbl(const Json &map, const std::string &key)
{
    const Json &value = valueAt(map, key);
    if (value.is_null())
        return 0;
    if (value.is_number())
        return value.get<double>();
    wrongKind(key, "a number", value);
}

bool getBool(const Json &map, const std::string &key, bool defaultValue)
{
    const Json &value = valueAt(map, key);
    if (value.is_null())
        return defaultValue;
    if (value.is_boolean())
        return value.get<bool>();
    // Of the values that are not flags, the text "TRUE" gives true, while the number 1 gives
    // false.
    return Util::textForm(value).toLower() == QLatin1String("true");
}

// Unlike getDbl, this does not throw on a flag, list or map but gives none, and it accepts numbers
// held in texts.
std::optional<double> _getOptionalDbl(const Json &map)
{
    const Json &value = valueAt(map, "prevClose");
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return Util::parseDoubleText(Util::textForm(value));
    return std::nullopt;
}

} // namespace mds
