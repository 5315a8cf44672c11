#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <span>

// The named time zones the chart page shows its bar times in: the user's or the edition's
// pinned zone, the machine's own zone when it has the server's offset, or a fixed zone per
// offset. The known list also vets the zone ids the page reports when the user picks one.
// Static; UI thread.
class TimeZone final
{
public:
    TimeZone() = delete;

    // One known zone. Only id and offsetMs are read; the offsets are fixed numbers of one
    // season, never computed from a zone database.
    struct Entry {
        const char *id;
        qint64 offsetMs;
        const char *title;
        const char *cht;
    };
    // The 86 known zones in list order.
    static std::span<const Entry> trTimezone();
    static bool isKnownId(const QString &id);

    // "Asia/Taipei" in the tw client region, else "".
    static QString defaultChartTimezoneId();
    // The user's chart zone when chosen, else the edition's default; non-empty pins the chart.
    static QString pinnedChartTimezoneId();
    // The fixed zone of an offset in minutes; none for an offset the table does not name.
    static std::optional<QString> getTimezoneId(int minutes);
    // The machine's own zone when its present offset is minutes and it is a known zone with
    // exactly that fixed offset; the operating system is asked only when the offset matches.
    static QCoro::Task<std::optional<QString>> getLocalTimezone(int minutes);
};
