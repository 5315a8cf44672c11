#pragma once

#include <ravlen_mds/util/json.h>

#include <QDateTime>
#include <QString>

// One city of the world clock: its zone in the system's time-zone database, the translation
// key of its name, the short zone name that the account preference stores to identify it, and
// the position of its dot on the map picture (logical pixels from the picture's top left).
struct TimeMapModel
{
    QString timeZone;
    QString name;
    QString timeZoneShort;
    double top = 0;
    double left = 0;
    bool isSelected = false;

    // "HH:mm", a blank and the zone's abbreviation in force at utc (EST in winter, EDT in
    // summer); an unknown zone reads as UTC.
    QString formatTime(const QDateTime &utc) const;
    // The instant as a local date and time of the city.
    QDateTime localTime(const QDateTime &utc) const;
    // {"name", "timeZoneShort", "timeZone", "top", "left"} in this order.
    Json toMap() const;
    QString toJson() const;

    friend bool operator==(const TimeMapModel &, const TimeMapModel &) = default;
};
