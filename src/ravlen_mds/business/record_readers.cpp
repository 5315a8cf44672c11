/*
 * Reads single keys of a JSON record and throws ReadError when a value is of the wrong kind. The
 * readers go through valueAt, which turns a missing key, a null and a record that is no map into
 * one "missing" answer, and report other kinds through wrongKind. codeText and the time readers
 * are lenient and do not throw for the kind. Times first try a fixed-position parse and fall back
 * to the general parser when that declines.
 */
#include "record_readers.h"

#include "ravlen_mds/util/util.h"

#include <string>

namespace mds::records {

// Does not return, so readers call it in place of a return value.
void wrongKind(const char *key, const char *expected, const Json &value)
{
    // The replace handler matters: with the default one, dump itself throws on invalid UTF-8 and
    // the ReadError would be lost. The text is then cut to 80 bytes to keep messages short.
    std::string shown = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
    throw ReadError(std::string("\"") + key + "\" is not " + expected + ": " + shown);
}

const Json *valueAt(const Json &map, const char *key)
{
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    // Points into the map, so it is valid as long as the map lives unchanged.
    return &*it;
}

QString text(const Json &map, const char *key, const QString &defaultValue)
{
    const Json *value = valueAt(map, key);
    if (!value) return defaultValue;
    if (!value->is_string()) wrongKind(key, "a text", *value);
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<QString> optionalText(const Json &map, const char *key)
{
    if (!valueAt(map, key)) return std::nullopt;
    return text(map, key);
}

qint64 integer(const Json &map, const char *key, qint64 defaultValue)
{
    const Json *value = valueAt(map, key);
    if (!value) return defaultValue;
    // A real such as 5.0 is refused too; the check looks at how the number was parsed, not at its
    // value.
    if (!value->is_number_integer()) wrongKind(key, "an integer", *value);
    return value->get<qint64>();
}

std::optional<qint64> optionalInteger(const Json &map, const char *key)
{
    if (!valueAt(map, key)) return std::nullopt;
    return integer(map, key);
}

std::optional<double> optionalNumber(const Json &map, const char *key)
{
    const Json *value = valueAt(map, key);
    if (!value) return std::nullopt;
    // Integers pass as well and are converted to a real.
    if (!value->is_number()) wrongKind(key, "a number", *value);
    return value->get<double>();
}

std::optional<bool> optionalFlag(const Json &map, const char *key)
{
    const Json *value = valueAt(map, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongKind(key, "a flag", *value);
    return value->get<bool>();
}

const Json *optionalMap(const Json &map, const char *key)
{
    const Json *value = valueAt(map, key);
    if (value && !value->is_object()) wrongKind(key, "a map", *value);
    return value;
}

const Json *optionalList(const Json &map, const char *key)
{
    const Json *value = valueAt(map, key);
    if (value && !value->is_array()) wrongKind(key, "a list", *value);
    return value;
}

// Unlike text(), takes other kinds through their text form instead of failing the message.
QString codeText(const Json &map, const char *key)
{
    const Json *value = valueAt(map, key);
    if (!value) return {};
    if (value->is_string()) return QString::fromStdString(value->get_ref<const std::string &>());
    return Util::textForm(*value);
}

namespace {

// The digits at [from, from + count) as a number, or -1 when any is not a digit.
int digits(const std::string &text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Returns none for whatever it does not handle, which sends the text to the general parser instead
// of failing it.
std::optional<QDateTime> plainUtcTime(const std::string &text)
{
    // 17 characters is the form without a fraction. The upper limit leaves at most 9 fraction
    // digits, which still fit an int; values above 999 are declined below.
    if (text.size() < 17 || text.size() > 27) return std::nullopt;
    const int date = digits(text, 0, 8);
    const int hour = digits(text, 9, 2);
    const int minute = digits(text, 12, 2);
    const int second = digits(text, 15, 2);
    int ms = 0;
    if (text.size() > 18) ms = digits(text, 18, text.size() - 18);
    if (date < 0 || hour < 0 || minute < 0 || second < 0 || ms < 0 || ms > 999) return std::nullopt;
    // The eight digits were read as one number: 20240105 splits into 2024, 1 and 5.
    const QDate day(date / 10000, date / 100 % 100, date % 100);
    // Year 0 and fields that roll over are left to the general parser.
    if (date / 10000 == 0 || !day.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return QDateTime(day, QTime(hour, minute, second, ms), Qt::UTC);
}

} // namespace

QDateTime utcTime(const Json *value)
{
    if (value && value->is_string()) {
        if (auto fast = plainUtcTime(value->get_ref<const std::string &>())) return *fast;
    }
    // A missing value goes to the parser as a JSON null.
    return Util::parseTime(value ? *value : Json(), true);
}

QDateTime serverTime(const Json &map, const char *key, int offsetMinutes)
{
    const Json *value = valueAt(map, key);
    // A value that is no text gives utc0 here instead of a ReadError.
    if (!value || !value->is_string()) return Util::utc0();
    std::string text = value->get<std::string>();
    // "2024/01/05-10:00:00" becomes "20240105-10:00:00", which the fast path can take; with an
    // offset of 120 the result is 08:00 UTC.
    std::erase(text, '/');
    const Json plain(std::move(text));
    const QDateTime time = utcTime(&plain);
    // utc0 stands for "no time", so it is returned unshifted and callers can still compare against
    // it.
    if (time == Util::utc0()) return time;
    return time.addSecs(-qint64(offsetMinutes) * 60);
}

} // namespace mds::records
