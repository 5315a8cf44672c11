#pragma once

#include <ravlen_mds/business/request_result.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace mds {
struct ExecutionAllData;
struct HalvexOrdRejInfo;
} // namespace mds

// One order request the server acknowledged; fixed once made.
struct PendingOrderEntry
{
    QString messageType;
    std::optional<QString> clOrdId;
    std::optional<QString> origClOrdId;
    QSet<QString> tickets;
    std::optional<QString> sym;
    qint64 atMs = 0;  // when it was made (the clock's milliseconds)
    // matchKeys() as a plain list, made with the entry: every report is matched against every
    // entry, and walking a hash set costs its whole bucket table.
    std::vector<QString> keyList;

    // Every identifier a report may name it by.
    QSet<QString> matchKeys() const;
    QString toString() const;
};

// Orders sent and acknowledged but not yet settled by an execution report, a cancel/replace
// rejection or a books snapshot asked for after them; one per process. It also remembers for a
// minute the client order ids reports named, so that an acknowledgement that comes after its own
// report leaves nothing behind. Times come from mds::Clock. UI thread.
class PendingOrderRegistry final
{
public:
    static PendingOrderRegistry &instance()
    {
        static PendingOrderRegistry registry;
        return registry;
    }

    static constexpr qint64 kRecentReportMs = 60000;
    static constexpr int kMaxRecentReports = 1000;

    // The entry an "Ack" reply made, or none (not an ack, nothing to key it by, or already reported).
    std::optional<PendingOrderEntry> onAck(const mds::RequestResult *result);
    // How many entries the report settled.
    int resolveByExecution(const mds::ExecutionAllData &data);
    int resolveByRejection(const mds::HalvexOrdRejInfo *rejection);
    // The first full list after markSnapshotRequested settles every entry made before the mark.
    int reconcileWithSnapshot();
    void markSnapshotRequested();
    // Forgets every pending entry and recent report and drops the snapshot mark.
    void clear();

    const std::vector<PendingOrderEntry> &entries() const { return _entries; }
    int pendingCount() const { return int(_entries.size()); }
    int recentReportCount() const { return int(_recentReports.size()); }

    // A client order id's key: the part behind its last ":", trimmed; none when empty.
    static std::optional<QString> normalizeOrderId(const QString &value);

private:
    PendingOrderRegistry() = default;

    void _rememberReport(const QSet<QString> &keys);
    int _resolveByKeys(const QSet<QString> &keys);
    bool _hasRecentReport(const QString &clOrdId) const;
    static void _collect(QSet<QString> &target, const std::vector<QString> &values);
    static std::optional<QString> _normalize(const QString &value);
    static QSet<QString> _splitTickets(const QString &value);

    // Whether the entry goes by one of keys.
    static bool _matches(const PendingOrderEntry &entry, const std::vector<QString> &keys);
    void _forgetOldestReport();

    struct ReportedAt {
        qint64 atMs = 0;
        quint64 order = 0;  // its place in _reportOrder
    };
    std::vector<PendingOrderEntry> _entries;
    // The reported ids and when each was last reported; a report moves its id to the end.
    QHash<QString, ReportedAt> _recentReports;
    // Ids in the order they were reported, oldest first; a place whose id was reported again
    // later is stale and skipped.
    std::deque<std::pair<QString, quint64>> _reportOrder;
    quint64 _nextReportOrder = 0;
    std::optional<qint64> _snapshotMark;
};
