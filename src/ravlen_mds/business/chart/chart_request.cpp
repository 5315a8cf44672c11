/*
 * Writes a chart query as JSON text in two layouts and reads back the copy echoed in a reply. Both
 * layouts begin with the same head and are put together by hand, which fixes the order of the
 * keys. The reader accepts missing entries and several value kinds, and sameRequest compares two
 * requests by their identifying fields, without their times.
 */
#include "chart_request.h"

#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/util/clock.h"

namespace mds {

namespace {

constexpr int kMinutesPerDay = 1440;

QString timeText(const QDateTime &time)
{
    return jsonQuoted(Util::formatTime(time, false));
}

QString textOf(const Json &value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return Util::textForm(value);
}

// Keys 5 to 7 of both forms: the entries the chart adds only when it has them.
void appendOptionals(QString &out, const ChartRequest &request)
{
    if (!request.interval.isEmpty()) out += QStringLiteral(",\"interval\":") + jsonQuoted(request.interval);
    if (request.hasMore) out += QStringLiteral(",\"hasMore\":") + (*request.hasMore ? "true" : "false");
    if (request.subsBarUpdate) out += QStringLiteral(",\"subs_bar_update\":true");
}

QString head(const ChartRequest &request)
{
    // The id goes out as a bare number, but type and days are quoted, so 5 days reads "days":"5".
    return QStringLiteral("{\"reqId\":") + QString::number(request.reqId) + QStringLiteral(",\"sym\":")
        + jsonQuoted(request.sym) + QStringLiteral(",\"type\":") + jsonQuoted(QString::number(int(request.type)))
        + QStringLiteral(",\"days\":") + jsonQuoted(QString::number(request.days));
}

} // namespace

ChartRequest::ChartRequest(qint64 reqId, QString sym, ChartType type, int days, std::optional<QDateTime> startTime,
                           QDateTime endTime, int groupSize, QString interval)
    : reqId(reqId), sym(std::move(sym)), type(type), days(days), startTime(std::move(startTime)),
      endTime(std::move(endTime)), groupSize(groupSize), interval(std::move(interval))
{
}

QString ChartRequest::toString() const
{
    QString out = head(*this);
    appendOptionals(out, *this);
    if (startTime) out += QStringLiteral(",\"startTime\":") + timeText(*startTime);
    out += QStringLiteral(",\"endTime\":") + timeText(endTime);
    out += QStringLiteral(",\"groupSize\":") + QString::number(groupSize) + QLatin1Char('}');
    return out;
}

// For minute bars, amount is the number of bars that fill the days: 2 days at 15 minutes give 2 *
// 1440 / 15 = 192, with a remainder cut off. For daily requests period is 1440 and amount is the
// day count itself. A start time is not written to this text.
QString ChartRequest::toMTString(bool withEnd) const
{
    const int period = type == ChartType::daily ? kMinutesPerDay : groupSize;
    // A minute request always has a group size; the guard keeps a bad caller from dividing by zero.
    const qint64 amount = type == ChartType::daily ? days
                          : groupSize > 0          ? qint64(days) * kMinutesPerDay / groupSize
                                                   : 0;
    QString out = head(*this);
    out += QStringLiteral(",\"groupSize\":") + QString::number(groupSize);
    out += QStringLiteral(",\"period\":") + QString::number(period);
    appendOptionals(out, *this);
    // With an end, ref_pos is added too, and its last_bar_t is the same moment as endTime in
    // seconds since 1970.
    if (withEnd) {
        out += QStringLiteral(",\"endTime\":") + timeText(endTime);
        out += QStringLiteral(",\"amount\":") + QString::number(amount);
        out += QStringLiteral(",\"ref_pos\":{\"offset\":") + QString::number(refOffset)
            + QStringLiteral(",\"last_bar_t\":") + QString::number(endTime.toSecsSinceEpoch()) + QLatin1Char('}');
    } else {
        out += QStringLiteral(",\"amount\":") + QString::number(amount);
    }
    out += QLatin1Char('}');
    return out;
}

ChartRequest ChartRequest::from(const Json &map)
{
    ChartRequest request;
    if (!map.is_object()) {
        request.endTime = Clock::instance().nowUtc();
        return request;
    }
    // A null pointer means the key is absent, which differs from a key holding JSON null; hasMore
    // below depends on that difference.
    const auto value = [&map](const char *key) -> const Json * {
        const auto it = map.find(key);
        return it == map.end() ? nullptr : &*it;
    };
    if (const Json *v = value("reqId")) request.reqId = Util::strToInt(*v);
    if (const Json *v = value("sym")) request.sym = textOf(*v);
    if (const Json *v = value("type")) request.type = chartTypeFrom(textOf(*v));
    if (const Json *v = value("days")) request.days = int(Util::strToInt(*v));
    if (const Json *v = value("interval")) request.interval = textOf(*v);
    if (const Json *v = value("startTime"); v && !v->is_null()) request.startTime = Util::parseTime(*v, true);
    // Absent leaves the field unset, null means true, and another non-boolean is true only if its
    // text is "true" in upper or lower case.
    if (const Json *v = value("hasMore")) {
        if (v->is_null()) request.hasMore = true;
        else if (v->is_boolean()) request.hasMore = v->get<bool>();
        else request.hasMore = textOf(*v).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    }
    if (const Json *v = value("subs_bar_update")) request.subsBarUpdate = !v->is_null() && Util::evalBool(*v);
    const Json *end = value("endTime");
    request.endTime = Util::parseTime(end ? *end : Json(), true);
    const Json *group = value("groupSize");
    // An absent group size gives 0, not the field's default of 1.
    request.groupSize = group ? int(Util::strToInt(*group)) : 0;
    return request;
}

bool ChartRequest::sameRequest(const ChartRequest *other) const
{
    // Start and end time are left out, as are hasMore, subsBarUpdate and refOffset, so requests
    // that differ only in these are the same; a null pointer matches nothing.
    return other && reqId == other->reqId && sym == other->sym && type == other->type && days == other->days
        && groupSize == other->groupSize && interval == other->interval;
}

} // namespace mds
