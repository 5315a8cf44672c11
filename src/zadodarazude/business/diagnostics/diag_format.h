#pragma once

#include <ravlen_mds/util/json.h>

#include <QString>

namespace mds {
struct JournalEntry;
}

// The diagnostics page's value formatting: absent values (no member, or null) read as empty
// texts or 0, so a partial report still shows. Free functions; any thread.
namespace diag {

// The member of a map, or null when absent or map is no object.
const Json &member(const Json &map, const char *key);

QString text(const Json &value);
qint64 toInt(const Json &value);
QString yesNo(const Json &value);
QString bytes(qint64 n);
QString ratio(qint64 a, qint64 b);
QString rtt(const Json &value);
QString time(const Json &value);
QString byType(const Json &value);
// "halvex6 <version>[, built <built>]" from the map's "server", or empty.
QString serverBuild(const Json &sessionMap);

// One journaled message as the page shows it.
struct Row {
    qint64 timeMs = 0;
    bool inbound = false;
    QString type;
    qint64 bytes = 0;
    qint64 jsonBytes = 0;
    QString hex;
    QString json;
    bool raw = false;

    static Row of(const mds::JournalEntry &entry);
    static Row ofMap(const Json &map);
    QString ratio() const { return diag::ratio(jsonBytes, bytes); }
    QString timeText() const;  // HH:mm:ss.zzz, local
    QString typeText() const;  // the type and, for raw rows, how it travelled
    QString sizesText() const;
    QString hexText() const;
    // What "copy" puts on the clipboard.
    QString copyText() const;
};

} // namespace diag
