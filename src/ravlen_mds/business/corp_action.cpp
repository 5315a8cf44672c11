/*
 * Reads corporate action schedules from JSON and merges them into a store that reports what is new
 * or changed. Each entry becomes an item with a parsed time, ratio and identity key, and the store
 * uses that key to tell a repeat from a new action. Unreadable times become the 1970 epoch instead
 * of failing, whereas an id of the wrong kind throws. The store's key index holds positions in its
 * item list, so that list must keep its order.
 */
#include "corp_action.h"

#include "ravlen_mds/util/read_error.h"
#include "ravlen_mds/util/util.h"

#include <algorithm>

namespace mds {

namespace {

const QDateTime &epoch()
{
    static const QDateTime value = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return value;
}

// A missing key and a non-object both give a shared null, so callers treat absent and null alike.
// The returned reference may point into map, which has to outlive it.
const Json &at(const Json &map, const char *key)
{
    static const Json kNull;
    if (!map.is_object()) return kNull;
    const auto it = map.find(key);
    return it == map.end() ? kNull : *it;
}

QString textOf(const Json &value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return Util::textForm(value);
}

// A number, or a text holding an integer; 0 when absent or unparsable.
qint64 idOf(const Json &value, const char *key)
{
    if (value.is_null()) return 0;
    if (value.is_number()) return Util::strToInt(value);
    if (value.is_string()) return Util::parseIntText(textOf(value)).value_or(0);
    throw ReadError(std::string("corporate action \"") + key + "\" is neither a number nor a text");
}

std::optional<qint64> part(const QString &text, int from, int length)
{
    return Util::parseIntText(text.mid(from, length));
}

void sortByTime(std::vector<CorpActionSchedItem> &items)
{
    // The stable sort keeps items with equal times in their incoming order.
    std::stable_sort(items.begin(), items.end(), [](const CorpActionSchedItem &a, const CorpActionSchedItem &b) {
        return a.time < b.time;
    });
}

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace

QDateTime CorpActionSchedItem::parseCorpActionTime(const Json &value)
{
    const QString text = textOf(value);
    if (text.size() < 8) return epoch();
    // The fifth character tells the two layouts apart: a digit as in "20240115", or a separator as
    // in "2024-01-15". The separators themselves are not checked.
    const bool compact = text[4].isDigit();
    if (!compact && text.size() < 10) return epoch();
    const auto year = part(text, 0, 4);
    const auto month = compact ? part(text, 4, 2) : part(text, 5, 2);
    const auto day = compact ? part(text, 6, 2) : part(text, 8, 2);
    if (!year || !month || !day) return epoch();
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return epoch();
    QTime clock(0, 0);
    // "20240115 09:30:00" has 17 characters with the hour at 9, and "2024-01-15 09:30:00" has 19
    // with the hour at 11. Shorter text counts as a plain date at midnight, and anything after the
    // seconds is not read.
    if (text.size() >= (compact ? 17 : 19)) {
        const int base = compact ? 9 : 11;
        const auto hour = part(text, base, 2);
        const auto minute = part(text, base + 3, 2);
        const auto second = part(text, base + 6, 2);
        if (!hour || !minute || !second) return epoch();
        if (*hour > 23 || *minute > 59 || *second > 59 || *hour < 0 || *minute < 0 || *second < 0) return epoch();
        clock = QTime(int(*hour), int(*minute), int(*second));
    }
    const QDate date(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day));
    if (!date.isValid()) return epoch();  // 30 February and friends
    return QDateTime(date, clock, Qt::UTC);
}

CorpActionSchedItem CorpActionSchedItem::from(const Json &map)
{
    CorpActionSchedItem item;
    item.symbol = textOf(at(map, "s"));
    item.time = parseCorpActionTime(at(map, "t"));
    // Lower case keeps the identity key the same when the server varies the spelling.
    item.event = textOf(at(map, "e")).toLower();
    item.ratioText = textOf(at(map, "r"));
    item.stText = textOf(at(map, "st"));
    item.id = idOf(at(map, "id"), "id");
    const int colon = int(item.ratioText.indexOf(QLatin1Char(':')));
    // A colon at position 0 has no numerator before it. Both numbers are set together or not at
    // all: "2:1" gives 2 and 1, while "2:" or "0:1" leaves both at their defaults and only
    // ratioText holds the text.
    if (colon > 0) {
        const auto numerator = Util::parseIntText(item.ratioText.left(colon).trimmed());
        const auto denominator = Util::parseIntText(item.ratioText.mid(colon + 1).trimmed());
        if (numerator && *numerator > 0 && denominator && *denominator > 0) {
            item.ratioNumerator = *numerator;
            item.ratioDenominator = *denominator;
        }
    }
    return item;
}

QString CorpActionSchedItem::key() const
{
    // With an id the time is not part of the identity, so a rescheduled action such as
    // "ABC|split|id=7" updates its stored entry. Without one, time and ratio are included, and a
    // different time makes a separate entry.
    if (id >= 1) return symbol + QLatin1Char('|') + event + QStringLiteral("|id=") + QString::number(id);
    return symbol + QLatin1Char('|') + time.toUTC().toString(Qt::ISODateWithMs) + QLatin1Char('|') + event
        + QLatin1Char('|') + ratioText + QStringLiteral("|id=0");
}

QString CorpActionSchedItem::toString() const
{
    return QStringLiteral("CorpAction(") + symbol + QLatin1Char(' ') + event + QLatin1Char(' ') + ratioText
        + QStringLiteral(" @") + timeText(time) + QLatin1Char(' ') + stText + QLatin1Char(')');
}

CorpActionSchedule CorpActionSchedule::from(const Json &message)
{
    CorpActionSchedule schedule;
    schedule.reqId = idOf(at(message, "reqId"), "reqId");
    const Json &entries = at(message, "schedule");
    // A single action may arrive as a bare object instead of an array. Any other kind leaves the
    // schedule empty.
    if (entries.is_object()) {
        schedule.items.push_back(CorpActionSchedItem::from(entries));
    } else if (entries.is_array()) {
        for (const Json &entry : entries) {
            if (entry.is_object()) schedule.items.push_back(CorpActionSchedItem::from(entry));
        }
    }
    return schedule;
}

QString CorpActionSchedule::toString() const
{
    return QStringLiteral("CorpActionSchedule(reqId=") + QString::number(reqId) + QStringLiteral(", ")
        + QString::number(items.size()) + QStringLiteral(" item(s))");
}

std::vector<CorpActionSchedItem> CorpActionScheduleStore::merge(const CorpActionSchedule &schedule)
{
    std::vector<CorpActionSchedItem> changed;
    for (const CorpActionSchedItem &item : schedule.items) {
        if (item.symbol.isEmpty()) continue;
        const QString key = item.key();
        const auto it = _byKey.constFind(key);
        if (it != _byKey.cend()) {
            CorpActionSchedItem &stored = _items[it.value()];
            // QDateTime equality compares only the instant, so the time spec is checked
            // separately. An entry equal in time and stText is neither stored nor reported again.
            if (stored.time == item.time && stored.time.timeSpec() == item.time.timeSpec()
                && stored.stText == item.stText)
                continue;
            stored = item;
        } else {
            // The size before push_back is the position the new item will take, so the index has
            // to be recorded first.
            _byKey.insert(key, _items.size());
            _items.push_back(item);
        }
        changed.push_back(item);
    }
    // Only the returned copy is sorted. Sorting _items would invalidate the positions in _byKey.
    sortByTime(changed);
    return changed;
}

std::vector<CorpActionSchedItem> CorpActionScheduleStore::forSymbol(const QString &symbol) const
{
    std::vector<CorpActionSchedItem> items;
    for (const CorpActionSchedItem &item : _items) {
        if (item.symbol == symbol) items.push_back(item);
    }
    sortByTime(items);
    return items;
}

} // namespace mds
