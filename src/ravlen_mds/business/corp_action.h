#pragma once

#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <vector>

namespace mds {

// One scheduled corporate action (an entry of "schedule"); the terminal acts on splits.
struct CorpActionSchedItem
{
    QString symbol;     // "s"
    QDateTime time = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);  // "t"
    QString event;      // "e", lower case
    QString ratioText;  // "r", for example 2:1
    QString stText;     // "st"
    qint64 id = 0;
    qint64 ratioNumerator = 1;
    qint64 ratioDenominator = 1;

    // Throws ReadError only when "id" is neither a number nor a text.
    static CorpActionSchedItem from(const Json &map);
    // The identity of an action in the store.
    QString key() const;
    // "yyyyMMdd[-HH:mm:ss]" or "yyyy-MM-dd[ HH:mm:ss]" in UTC; anything else 1970-01-01T00:00:00Z.
    static QDateTime parseCorpActionTime(const Json &value);
    QString toString() const;
};

// A "CorpActionSchedReq" reply or a "CorpActionSplit" push.
struct CorpActionSchedule
{
    qint64 reqId = 0;
    std::vector<CorpActionSchedItem> items;

    static CorpActionSchedule from(const Json &message);
    bool isEmpty() const { return items.empty(); }
    QString toString() const;
};

// Each scheduled corporate action once, by key. Owned by the dispatcher.
class CorpActionScheduleStore final
{
public:
    // Stores the new or changed items and answers them sorted by time.
    std::vector<CorpActionSchedItem> merge(const CorpActionSchedule &schedule);
    std::vector<CorpActionSchedItem> forSymbol(const QString &symbol) const;
    int length() const { return int(_items.size()); }
    bool isEmpty() const { return _items.empty(); }

private:
    std::vector<CorpActionSchedItem> _items;  // insertion order
    QHash<QString, size_t> _byKey;
};

} // namespace mds
