/*
 * Converts the server's JSON bar message into a typed update and back. Reading tolerates gaps in
 * the structure: a missing or misshapen body gives an empty update, and entries that are not
 * objects are skipped. The interval is forced into a usable range on reading, so later code can
 * rely on at least one minute.
 */
#include "ravlen_mds/business/chart/engine/chart_bar_upd.h"

#include <cmath>

namespace mds {

namespace {

QString anyAsText(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Other kinds become their JSON text, so the number 600 reads as "600". The replace handler
    // substitutes invalid UTF-8, where the default would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

int intervalOf(const Json &value)
{
    double minutes = 1;
    if (value.is_number()) {
        minutes = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        minutes = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            minutes = 1;
    }
    // Text such as "nan" or "inf" parses successfully, so it has to be caught here. The cap below
    // comes before the cast because converting an out-of-range double to int is undefined. 5.9
    // becomes 5, and 0 becomes 1.
    if (!std::isfinite(minutes) || minutes < 1)
        return 1;
    return minutes > 1e9 ? 1000000000 : int(minutes);
}

} // namespace

Json ChartBarUpdItem::toMap() const
{
    Json map = Json::object();
    map["type"] = type.toStdString();
    // The qualified call is needed: an unqualified toMap() would call this method again without
    // end.
    const Json bar = ChartBar::toMap();
    for (const auto &[key, value] : bar.items())
        map[key] = value;
    map["timeUtc"] = time.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return map;
}

ChartBarUpd ChartBarUpd::from(const Json &message)
{
    ChartBarUpd update;
    if (!message.is_object())
        return update;
    const auto body = message.find("BarUpd");
    if (body == message.end() || !body->is_object())
        return update;
    if (const auto sym = body->find("sym"); sym != body->end())
        update.symbol = anyAsText(*sym);
    if (const auto intv = body->find("intv"); intv != body->end())
        update.interval = intervalOf(*intv);
    const auto bars = body->find("bars");
    if (bars == body->end() || !bars->is_array())
        return update;
    for (const Json &entry : *bars) {
        if (!entry.is_object())
            continue;
        ChartBarUpdItem item;
        // Assigning through the base reference fills only the bar part. An item without a type
        // keeps an empty one and is neither minute nor daily.
        static_cast<ChartBar &>(item) = ChartBar::from(entry);
        if (const auto type = entry.find("type"); type != entry.end())
            item.type = anyAsText(*type);
        update.items.push_back(std::move(item));
    }
    return update;
}

Json ChartBarUpd::toMap() const
{
    Json map = Json::object();
    map["sym"] = symbol.toStdString();
    // Left out at 1, which is also what reading assumes when the field is absent.
    if (interval > 1)
        map["intv"] = interval;
    Json bars = Json::array();
    for (const ChartBarUpdItem &item : items)
        bars.push_back(item.toMap());
    map["bars"] = std::move(bars);
    return map;
}

QString ChartBarUpd::toString() const
{
    return QStringLiteral("{sym:%1, bars:%2}").arg(symbol, QString::number(items.size()));
}

} // namespace mds
