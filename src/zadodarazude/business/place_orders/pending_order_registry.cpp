/*
 * Holds the list of acknowledged requests and takes entries out again as news of them arrives.
 * onAck builds an entry from the reply; resolveByExecution and resolveByRejection gather the ids a
 * report names, remember them, then erase each entry sharing one of them. The remembered ids let
 * onAck turn away an acknowledgement that comes late. They live in a hash for lookup and in a
 * queue for age, tied together by a running number. For snapshots, markSnapshotRequested must come
 * before reconcileWithSnapshot, which otherwise does nothing.
 */
#include "business/place_orders/pending_order_registry.h"

#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/util/clock.h>

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace {

qint64 now()
{
    return mds::Clock::instance().nowMs();
}

// A value of the reply as text: strings as they are, numbers in their plain form.
QString textOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    // Seventeen significant digits let a double be read back exactly, so two different values
    // never give the same text.
    if (it->is_number())
        return QString::number(it->get<double>(), 'g', 17);
    return QString::fromStdString(it->dump());
}

} // namespace

QSet<QString> PendingOrderEntry::matchKeys() const
{
    QSet<QString> keys = tickets;
    if (clOrdId)
        keys.insert(*clOrdId);
    if (origClOrdId)
        keys.insert(*origClOrdId);
    return keys;
}

QString PendingOrderEntry::toString() const
{
    // A QSet has no stable order; sorting gives equal entries the same text.
    QStringList sorted(tickets.begin(), tickets.end());
    sorted.sort();
    const auto orNull = [](const std::optional<QString> &value) { return value ? *value : QStringLiteral("null"); };
    return QStringLiteral("PendingOrderEntry(") + messageType + QStringLiteral(", clOrdId=") + orNull(clOrdId)
           + QStringLiteral(", origClOrdId=") + orNull(origClOrdId) + QStringLiteral(", tickets={")
           + sorted.join(QStringLiteral(", ")) + QStringLiteral("}, sym=") + orNull(sym) + QStringLiteral(", at=")
           + QDateTime::fromMSecsSinceEpoch(atMs).toString(Qt::ISODateWithMs) + QLatin1Char(')');
}

std::optional<QString> PendingOrderRegistry::_normalize(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Without a colon lastIndexOf gives -1, so mid(0) keeps the whole id. " A1: 77 " becomes "77",
// while "A1:" leaves nothing behind the colon and gives none.
std::optional<QString> PendingOrderRegistry::normalizeOrderId(const QString &value)
{
    const std::optional<QString> trimmed = _normalize(value);
    if (!trimmed)
        return std::nullopt;
    // An id with the account before a colon and the bare id are the same order.
    return _normalize(trimmed->mid(trimmed->lastIndexOf(QLatin1Char(':')) + 1));
}

QSet<QString> PendingOrderRegistry::_splitTickets(const QString &value)
{
    QSet<QString> tickets;
    // Blank pieces and repeats drop out: "11, ,12,11" gives 11 and 12, and an empty text gives an
    // empty set.
    for (const QString &piece : value.split(QLatin1Char(',')))
        if (const std::optional<QString> ticket = _normalize(piece))
            tickets.insert(*ticket);
    return tickets;
}

void PendingOrderRegistry::_collect(QSet<QString> &target, const std::vector<QString> &values)
{
    for (const QString &value : values)
        if (const std::optional<QString> key = normalizeOrderId(value))
            target.insert(*key);
}

std::optional<PendingOrderEntry> PendingOrderRegistry::onAck(const mds::RequestResult *result)
{
    if (!result || !result->ok || !result->reply.is_object())
        return std::nullopt;
    const Json &reply = result->reply;
    if (textOf(reply, "MT") != QLatin1String("Ack"))
        return std::nullopt;
    const auto ref = reply.find("ReferenceMsg");
    if (ref == reply.end() || !ref->is_object())
        return std::nullopt;
    const QString type = textOf(*ref, "MT");
    // The acknowledged request sits in ReferenceMsg under a key that is its own message type.
    const auto body = ref->find(type.toStdString());
    if (type.isEmpty() || body == ref->end() || !body->is_object())
        return std::nullopt;

    PendingOrderEntry entry;
    entry.messageType = type;
    entry.clOrdId = normalizeOrderId(textOf(*body, "clOrdId"));
    // orgClOrdId wins whenever the key is there, even with a null value; origClOrdId is read only
    // in its absence.
    entry.origClOrdId =
        normalizeOrderId(body->contains("orgClOrdId") ? textOf(*body, "orgClOrdId") : textOf(*body, "origClOrdId"));
    entry.tickets = _splitTickets(textOf(*body, "tktNo"));
    entry.sym = _normalize(textOf(*body, "sym"));
    // No report could ever match an entry without ids.
    if (!entry.clOrdId && !entry.origClOrdId && entry.tickets.isEmpty())
        return std::nullopt;
    // The report came first: the request is already done.
    if (entry.clOrdId && _hasRecentReport(*entry.clOrdId))
        return std::nullopt;
    entry.atMs = now();
    const QSet<QString> keys = entry.matchKeys();
    entry.keyList.assign(keys.cbegin(), keys.cend());
    // A repeated acknowledgement replaces its earlier entry. The guard matters because two empty
    // optionals compare equal: without it, one entry lacking a clOrdId would erase all others
    // lacking one.
    if (entry.clOrdId)
        std::erase_if(_entries, [&](const PendingOrderEntry &e) { return e.clOrdId == entry.clOrdId; });
    _entries.push_back(entry);
    return entry;
}

bool PendingOrderRegistry::_hasRecentReport(const QString &clOrdId) const
{
    const auto it = _recentReports.constFind(clOrdId);
    // The age is tested here too, since expired ids stay in the hash until the next report is
    // remembered.
    return it != _recentReports.cend() && now() - it->atMs <= kRecentReportMs;
}

void PendingOrderRegistry::_forgetOldestReport()
{
    // Drops stale places until one live id has been erased. After reports of A, B and A again, the
    // first place of A no longer carries the hash's number and is only popped; B is then the id
    // forgotten.
    while (!_reportOrder.empty()) {
        const auto [key, order] = std::move(_reportOrder.front());
        _reportOrder.pop_front();
        const auto it = _recentReports.find(key);
        if (it != _recentReports.end() && it->order == order) {
            _recentReports.erase(it);
            return;
        }
    }
}

void PendingOrderRegistry::_rememberReport(const QSet<QString> &keys)
{
    const qint64 at = now();
    // Ids are reported in time order: the expired ones are at the front.
    while (!_reportOrder.empty()) {
        const auto it = _recentReports.constFind(_reportOrder.front().first);
        // A place is live only while the hash still holds its id under the same number.
        const bool stale = it == _recentReports.cend() || it->order != _reportOrder.front().second;
        if (!stale && at - it->atMs <= kRecentReportMs)
            break;
        if (stale)
            _reportOrder.pop_front();
        else
            _forgetOldestReport();
    }
    for (const QString &key : keys) {
        const quint64 order = _nextReportOrder++;
        // Inserting overwrites an earlier report of the same id, which renews its minute and makes
        // its old place stale.
        _recentReports.insert(key, ReportedAt{at, order});
        _reportOrder.emplace_back(key, order);
    }
    while (_recentReports.size() > kMaxRecentReports)
        _forgetOldestReport();
    // Ids reported again and again leave stale places behind; drop them now and then.
    if (_reportOrder.size() > 2 * std::size_t(kMaxRecentReports))
        std::erase_if(_reportOrder, [this](const auto &place) {
            // Each remembered id has one live place, so the sweep leaves at most kMaxRecentReports
            // of them.
            const auto it = _recentReports.constFind(place.first);
            return it == _recentReports.cend() || it->order != place.second;
        });
}

bool PendingOrderRegistry::_matches(const PendingOrderEntry &entry, const std::vector<QString> &keys)
{
    // A report names a handful of ids: comparing them beats hashing every entry's ids.
    return std::any_of(entry.keyList.cbegin(), entry.keyList.cend(), [&keys](const QString &id) {
        return std::find(keys.cbegin(), keys.cend(), id) != keys.cend();
    });
}

int PendingOrderRegistry::_resolveByKeys(const QSet<QString> &keys)
{
    if (keys.isEmpty())
        return 0;
    const std::vector<QString> named(keys.cbegin(), keys.cend());
    const auto before = _entries.size();
    // One report can settle several entries: if order 5 and a request 6 with origClOrdId 5 are
    // both pending, a report naming 5 removes both and the result is 2.
    std::erase_if(_entries, [&](const PendingOrderEntry &entry) { return _matches(entry, named); });
    return int(before - _entries.size());
}

int PendingOrderRegistry::resolveByExecution(const mds::ExecutionAllData &data)
{
    QSet<QString> match;
    // Ticket ids settle entries but are not remembered, because onAck looks up recent reports by
    // clOrdId alone.
    QSet<QString> remember;
    if (data.report) {
        _collect(match, {data.report->clOrdId, data.report->origClOrdId, data.report->tktId, data.report->refTktId});
        _collect(remember, {data.report->clOrdId, data.report->origClOrdId});
    }
    if (data.order) {
        _collect(match, {data.order->clOrdId, data.order->origClOrdId, data.order->tktId, data.order->refTktId});
        _collect(remember, {data.order->clOrdId, data.order->origClOrdId});
    }
    // Remembered even when no entry matches, as that is just the case of a report ahead of its
    // acknowledgement.
    _rememberReport(remember);
    return _resolveByKeys(match);
}

int PendingOrderRegistry::resolveByRejection(const mds::HalvexOrdRejInfo *rejection)
{
    if (!rejection)
        return 0;
    QSet<QString> keys;
    // An absent origClOrdId becomes an empty string, which _collect skips.
    _collect(keys, {rejection->clOrdId, rejection->origClOrdId.value_or(QString())});
    _rememberReport(keys);
    return _resolveByKeys(keys);
}

void PendingOrderRegistry::markSnapshotRequested()
{
    _snapshotMark = now();
}

int PendingOrderRegistry::reconcileWithSnapshot()
{
    if (!_snapshotMark)
        return 0;
    const qint64 mark = *_snapshotMark;
    // The mark serves one list only; later lists settle nothing until a new mark is set.
    _snapshotMark.reset();
    const auto before = _entries.size();
    // Strictly earlier: with the mark at 5000, an entry made at 4999 goes and one made at 5000
    // stays.
    std::erase_if(_entries, [mark](const PendingOrderEntry &entry) { return entry.atMs < mark; });
    return int(before - _entries.size());
}

void PendingOrderRegistry::clear()
{
    _entries.clear();
    // The hash and the queue must be emptied together. _nextReportOrder may run on, since its
    // numbers are only compared for equality.
    _recentReports.clear();
    _reportOrder.clear();
    _snapshotMark.reset();
}
