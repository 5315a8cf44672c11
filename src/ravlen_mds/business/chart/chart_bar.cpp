/*
 * Builds price bars from two kinds of JSON and writes, compares and classifies them. Both readers
 * share one rule for prices and differ in the time: one parses a UTC text by character position,
 * the other shifts a count of seconds by a clock offset. A value of the wrong kind ends in a
 * ReadError, so no half-read bar is returned.
 */
#include "chart_bar.h"

#include "ravlen_mds/util/read_error.h"
#include "ravlen_mds/util/util.h"

#include <cmath>
#include <string>

namespace mds {

namespace {

constexpr double kZeroTolerance = 1e-14;

double barValue(const Json &map, const char *key)
{
    const auto it = map.find(key);
    // A missing or null price counts as 0, while a text such as "1.5" throws instead of being
    // converted.
    if (it == map.end() || it->is_null()) return 0;
    if (!it->is_number()) throw ReadError(std::string("chart bar \"") + key + "\" is not a number");
    return it->get<double>();
}

// Digits at [from, from + count) of the text, or a ReadError.
int digitsAt(const std::string &text, size_t from, size_t count)
{
    // There is no bounds check here: the caller's minimum length of 19 covers the furthest read,
    // positions 17 and 18.
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw ReadError("chart bar time \"" + text + "\" has a non-digit at " + std::to_string(i));
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yyyy-MM-dd HH:mm:ss[.SSS]" read by position, separators not inspected.
QDateTime parseBarTime(const Json &value)
{
    if (value.is_null()) return Util::utc0();
    if (!value.is_string()) throw ReadError("chart bar \"t\" is not a text");
    const std::string &text = value.get_ref<const std::string &>();
    if (text.size() < 19) return Util::utc0();
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    qint64 ms = 0;
    // Position 19 holds the separator, so the milliseconds start at 20; a part that does not parse
    // counts as 0.
    if (text.size() >= 20) ms = Util::parseIntText(QString::fromStdString(text.substr(20))).value_or(0);
    // Fields outside their ranges roll over into the next unit, as calendar arithmetic does.
    const QDate first(year == 0 ? -1 : year, 1, 1);  // Qt has no year 0: the wire's year 0 is Qt's year -1
    // Counting from January 1 makes the rollover work: "2024-02-30" goes to February 1 and then 29
    // days on, to March 1.
    const QDate date = first.addMonths(month - 1).addDays(day - 1);
    const qint64 offsetMs = ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + ms;
    return QDateTime(date, QTime(0, 0), Qt::UTC).addMSecs(offsetMs);
}

} // namespace

ChartBar::ChartBar() : time(Util::utc0()) {}

ChartBar ChartBar::from(const Json &map)
{
    ChartBar bar;
    bar.open = barValue(map, "o");
    bar.high = barValue(map, "h");
    bar.low = barValue(map, "l");
    bar.close = barValue(map, "c");
    bar.volume = barValue(map, "v");
    const auto it = map.find("t");
    if (it != map.end()) bar.time = parseBarTime(*it);
    return bar;
}

ChartBar ChartBar::fromMT(const Json &map, qint64 offsetMs)
{
    ChartBar bar;
    bar.open = barValue(map, "o");
    bar.high = barValue(map, "h");
    bar.low = barValue(map, "l");
    bar.close = barValue(map, "c");
    bar.volume = barValue(map, "v");
    qint64 seconds = 0;
    const auto it = map.find("t");
    if (it != map.end() && !it->is_null()) {
        if (!it->is_number_integer()) throw ReadError("MetaTrader chart bar \"t\" is not an integer");
        seconds = it->get<qint64>();
    }
    // With "t" 10800 and an offset of 7200000 the bar lands on 3600000 ms, 01:00 UTC.
    bar.time = QDateTime::fromMSecsSinceEpoch(seconds * 1000 - offsetMs, Qt::UTC);
    return bar;
}

Json ChartBar::toJson() const
{
    Json json = Json::object();
    json["time"] = time.toMSecsSinceEpoch();
    json["open"] = open;
    json["high"] = high;
    json["low"] = low;
    json["close"] = close;
    json["volume"] = volume;
    return json;
}

bool ChartBar::equals(const ChartBar &other) const
{
    return time.toMSecsSinceEpoch() == other.time.toMSecsSinceEpoch() && Util::twoEqualNums(open, other.open)
        && Util::twoEqualNums(high, other.high) && Util::twoEqualNums(low, other.low)
        && Util::twoEqualNums(close, other.close) && Util::twoEqualNums(volume, other.volume);
}

bool ChartBar::isEmpty() const
{
    // Only the year is compared, so a moment anywhere in the year of utc0 counts as no time. A NaN
    // value fails its test and makes the bar non-empty.
    return time.date().year() == Util::utc0().date().year() && std::abs(high) < kZeroTolerance
        && std::abs(open) < kZeroTolerance && std::abs(close) < kZeroTolerance && std::abs(low) < kZeroTolerance
        && std::abs(volume) < kZeroTolerance;
}

} // namespace mds
