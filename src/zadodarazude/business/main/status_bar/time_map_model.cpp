/*
 * Turns a UTC instant into a city's local time and writes the city out as JSON. An unknown zone
 * name falls back to UTC in both time methods.
 */
#include "business/main/status_bar/time_map_model.h"

#include <QTimeZone>

QDateTime TimeMapModel::localTime(const QDateTime &utc) const
{
    const QTimeZone zone(timeZone.toUtf8());
    return zone.isValid() ? utc.toTimeZone(zone) : utc.toUTC();
}

QString TimeMapModel::formatTime(const QDateTime &utc) const
{
    const QTimeZone zone(timeZone.toUtf8());
    const QDateTime local = localTime(utc);
    // The abbreviation is asked for the same instant as the time, so both follow daylight saving
    // together.
    const QString abbreviation = zone.isValid() ? zone.abbreviation(utc) : QStringLiteral("UTC");
    return local.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + abbreviation;
}

Json TimeMapModel::toMap() const
{
    // The selection mark is left out of the map, so it does not travel with the JSON.
    Json map = Json::object();
    map["name"] = name.toStdString();
    map["timeZoneShort"] = timeZoneShort.toStdString();
    map["timeZone"] = timeZone.toStdString();
    map["top"] = top;
    map["left"] = left;
    return map;
}

QString TimeMapModel::toJson() const
{
    return QString::fromStdString(toMap().dump());
}
