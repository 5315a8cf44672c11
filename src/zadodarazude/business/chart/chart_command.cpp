/*
 * Sends chart history requests and lets equal requests share one reply. queryChart() builds a key
 * from the request's symbol, type, range and grouping and looks for it in a table shared by all
 * instances; a match gets the new handler attached, otherwise a new entry is added and _send()
 * runs. When the reply or an error arrives, _send() calls the handlers, lowers the owners' flags
 * and removes the entry. havingMoreData() is separate and judges from a finished reply whether
 * asking for older bars makes sense.
 */
#include "business/chart/chart_command.h"

#include "business/chart/chart_session.h"

#include "bridge/market_watch_history_requests.h"

#include "state/app_configs.h"
#include "state/chart_config.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr qint64 kMsPerDay = 86'400'000;

} // namespace

bool ChartCommand::supportBarUpdate()
{
    const ChartSession *session = ChartSession::filled();
    return session && session->supportBarUpdate();
}

ChartCommand::Tables &ChartCommand::tables()
{
    static Tables shared;
    return shared;
}

ChartCommand::~ChartCommand()
{
    // Entries hold raw pointers to their owners, so this object is taken out of them. The request
    // itself goes on and its handlers still run.
    for (const std::shared_ptr<Entry> &entry : tables().inFlight)
        std::erase(entry->owners, this);
}

qint64 ChartCommand::getCommandReqId(bool marketWatchHistory)
{
    Tables &t = tables();
    // Milliseconds times 1000 leaves room for 1000 ids per millisecond: two calls at 1735689600000
    // ms get 1735689600000000 and 1735689600000001.
    qint64 id = mds::Clock::instance().nowMs() * 1000;
    while (t.commandReqIds.contains(id))
        ++id;
    t.commandReqIds.insert(id);
    if (marketWatchHistory)
        MarketWatchHistoryRequests::instance().mark(id);
    return id;
}

bool ChartCommand::isMarketWatchHistoryRequest(const mds::ChartRequest *request)
{
    return MarketWatchHistoryRequests::instance().contains(request);
}

bool ChartCommand::serviceCanExecuteCommands()
{
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    return client && client->basicBiz() && client->basicBiz()->status() == mds::ConnectionStatus::loginDone
           && connectedStatusCode().value() == ConnectedStatusCode::linked;
}

bool ChartCommand::canExecuteCommands() const
{
    return serviceCanExecuteCommands() && !viewQueryInFlight;
}

bool ChartCommand::hasInFlightForView(int days, int groupSize, const QString &sym, mds::ChartType type)
{
    // The end time is left out of the comparison, so a view request of any end time counts;
    // requests for older bars do not.
    for (const std::shared_ptr<Entry> &entry : tables().inFlight) {
        const Key &k = entry->key;
        if (!k.loadMore && k.sym == sym && k.type == type && k.days == days && k.groupSize == groupSize)
            return true;
    }
    return false;
}

int ChartCommand::inFlightCount()
{
    return int(tables().inFlight.size());
}

void ChartCommand::clear()
{
    Tables &t = tables();
    t.commandReqIds.clear();
    MarketWatchHistoryRequests::instance().clear();
    t.inFlight.clear();  // replies still reach the handlers their entries hold
}

std::optional<QDateTime> ChartCommand::_getStartTime(const QString &interval, bool loadMore)
{
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    const bool bridge = client && client->api() && client->api()->isMt();
    if (bridge || loadMore)
        return std::nullopt;
    // Weekly and monthly views ask from a fixed date, so queryChart() widens config.days to reach
    // it; the other intervals are bounded by days alone.
    if (interval == QLatin1String("1W") || interval == QLatin1String("1M"))
        return QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC);
    return std::nullopt;
}

std::shared_ptr<ChartCommand::Entry> ChartCommand::_findInFlightWithinTtl(const Key &key)
{
    std::shared_ptr<Entry> best;
    for (const std::shared_ptr<Entry> &entry : tables().inFlight) {
        const Key &k = entry->key;
        if (k.loadMore != key.loadMore || k.sym != key.sym || k.type != key.type || k.days != key.days
            || k.groupSize != key.groupSize || k.startSec != key.startSec)
            continue;
        // Repeated view requests use the current moment as their end and would differ by a second
        // or two: ends of 1000 and 1002 match, 1000 and 1003 do not. Among several matches the one
        // with the latest end is taken.
        if (std::llabs(k.endSec - key.endSec) >= 3)
            continue;
        if (!best || k.endSec > best->key.endSec)
            best = entry;
    }
    return best;
}

void ChartCommand::join(Entry &entry, ReplyHandler onReply, bool loadMore)
{
    if (onReply)
        entry.callbacks.push_back(std::move(onReply));
    // Requests for older bars attach their handler but do not raise the flag, so they leave
    // canExecuteCommands() of this object unaffected.
    if (!loadMore) {
        if (std::find(entry.owners.begin(), entry.owners.end(), this) == entry.owners.end())
            entry.owners.push_back(this);
        viewQueryInFlight = true;
    }
}

mds::ChartRequest ChartCommand::queryChart(const QString &sym, const QDateTime &endTime, ChartConfig &config,
                                           int chartIndex, const QString &from, bool loadMore, ReplyHandler onReply)
{
    const std::optional<QDateTime> start = _getStartTime(config.interval, loadMore);
    // The caller's configuration is changed, and before the key is built, so the key and the
    // request carry the same days. From 1990-01-01 to 2025-01-01 gives 12784 days; a larger value
    // already set is kept.
    if (start)
        config.days = std::max<qint64>(config.days, (endTime.toMSecsSinceEpoch() - start->toMSecsSinceEpoch()) / kMsPerDay);
    // Each build takes a new request id, so the request is built only where it is needed; a joined
    // request uses up no id.
    auto build = [&] {
        mds::ChartRequest request(getCommandReqId(), sym, config.type, config.days, start, endTime, config.groupSize,
                                  config.interval);
        request.subsBarUpdate = supportBarUpdate();
        return request;
    };
    // Without a symbol the caller gets a request object back, but nothing is sent and onReply is
    // not called.
    if (sym.isEmpty())
        return build();

    const Key key{sym,    config.type, config.days, start ? std::optional<qint64>(start->toSecsSinceEpoch()) : std::nullopt,
                  endTime.toSecsSinceEpoch(), config.groupSize, loadMore};
    std::shared_ptr<Entry> entry;
    // An exact match is looked for first, because the search with tolerance prefers the latest end
    // and could pick a neighbour over the equal request.
    for (const std::shared_ptr<Entry> &candidate : tables().inFlight)
        if (candidate->key == key) {
            entry = candidate;
            break;
        }
    if (!entry)
        entry = _findInFlightWithinTtl(key);

    if (entry) {
        join(*entry, std::move(onReply), loadMore);
        const qint64 gap = key.endSec - entry->request.endTime.toSecsSinceEpoch();
        Log::i(QStringLiteral("ChartHisReq.ChartRequest===dedup-inflight") +
               (gap != 0 ? QStringLiteral("-gap") + QString::number(gap) + QStringLiteral("s") : QString()) +
               QStringLiteral(", chartIndex") + QString::number(chartIndex) + QStringLiteral(", sym:") + sym +
               QStringLiteral(", _inFlight.c=") + QString::number(tables().inFlight.size()) +
               QStringLiteral(", reuse req.id=") + QString::number(entry->request.reqId) +
               QStringLiteral(", attachedCb=true\nChartCommand.queryChart from:") + from);
        // The caller gets the request already on the wire, with that request's id and end time, so
        // that it can recognise the shared reply by its id.
        return entry->request;
    }

    const mds::ChartRequest request = build();
    QPointer<mds::RavlenClientBiz> client(AppUtils::currentServiceClient());
    if (!client || !client->api())
        return request;
    entry = std::make_shared<Entry>();
    entry->key = key;
    entry->request = request;
    // The entry must be in the table with its handler attached before _send() starts, since the
    // coroutine runs at once up to its first suspension and may even finish there.
    tables().inFlight.push_back(entry);
    join(*entry, std::move(onReply), loadMore);

    const bool bridge = client->api()->isMt();
    const bool fits = ChartConfig::intervalMatch(request.interval, request.type, request.groupSize);
    Log::i((fits ? QStringLiteral("ChartHisReq.ChartRequest===chartIndex") + QString::number(chartIndex) + QStringLiteral(", ")
                 : QStringLiteral("WARNING!!! ChartHisReq.ChartRequest===chartIndex") + QString::number(chartIndex) +
                       QStringLiteral(", interval/granularity mismatch, ")) +
           (bridge ? request.toMTString(loadMore) : request.toString()) + QStringLiteral("\nChartConfig.") + sym +
           QStringLiteral("=") + config.toString() + QStringLiteral(",loadMore=") +
           (loadMore ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("\nChartCommand.queryChart from:") + from);
    _send(entry, client, from + QStringLiteral(", ") + sym);
    return request;
}

// Static, with the entry held by its own shared_ptr, so the call outlives both the ChartCommand
// that started it and a clear() of the table.
QCoro::Task<> ChartCommand::_send(std::shared_ptr<Entry> entry, QPointer<mds::RavlenClientBiz> client, QString frm)
{
    mds::RequestResult result{false, QStringLiteral("The service client is gone."), Json::object()};
    try {
        // The client is used only to start the call and is not touched after the wait, when it may
        // be gone.
        QCoro::Task<mds::RequestResult> call = client->api()->queryChart(entry->request, false, frm, entry->key.loadMore);
        result = co_await std::move(call);
    } catch (const std::exception &error) {
        // An exception becomes a failed result, so the handlers are told of it like of any other
        // failed reply.
        result = mds::RequestResult{false, QString::fromUtf8(error.what()), Json::object()};
    }
    // The reply reaches every handler, in the order they were attached, before the entry leaves
    // the table; a handler may attach a new one meanwhile, which then also gets this reply.
    for (std::size_t i = 0; i < entry->callbacks.size(); ++i) {
        // A copy, because a handler that joins this entry can make the vector reallocate and
        // destroy the function being run. The loop uses an index for the same reason.
        const ReplyHandler handler = entry->callbacks[i];
        try {
            handler(result);
        } catch (const std::exception &error) {
            Log::e(QStringLiteral("ChartCommand reply handler failed: ") + QString::fromUtf8(error.what()));
        }
    }
    entry->callbacks.clear();
    // The flags fall after the handlers have run, so this entry still counts as in flight while
    // they work.
    for (ChartCommand *owner : entry->owners)
        owner->viewQueryInFlight = false;
    entry->owners.clear();
    // Finds nothing when clear() has already emptied the table, which is harmless.
    std::erase(tables().inFlight, entry);
}

bool ChartCommand::havingMoreData(std::optional<QDateTime> start, std::optional<QDateTime> end,
                                  std::optional<QDateTime> firstBarTime, const ChartConfig &config, bool loadMore,
                                  int barCount)
{
    constexpr int kFullReply = 1000;
    if (barCount >= kFullReply)
        return true;
    if (AppConfigs::instance().serverKind >= 1)
        return true;
    // With no start given, the window is taken as config.days back from the end; with neither
    // start nor end, the weekly, monthly and daily checks below answer no.
    if (!start && end)
        start = end->addMSecs(-qint64(config.days) * kMsPerDay);
    const QString &interval = config.interval;
    if (interval == QLatin1String("1W") || interval == QLatin1String("1M")) {
        if (!firstBarTime || !start)
            return false;
        const int slackDays = interval == QLatin1String("1W") ? 7 : 21;
        // Bars that reach back to about the start suggest that older ones exist. For 1W with a
        // start of 10 January, a first bar on 15 January less 7 days is 8 January, so yes; one on
        // 20 January gives 13 January, so no. A reply to a request for older bars gets no here in
        // either case.
        if (firstBarTime->addMSecs(-qint64(slackDays) * kMsPerDay) < *start)
            return !loadMore;
        return false;
    }
    if (interval == QLatin1String("1D"))
        return firstBarTime && start && firstBarTime->addMSecs(-30 * kMsPerDay) < *start;
    return firstBarTime.has_value() || barCount >= 1;
}
