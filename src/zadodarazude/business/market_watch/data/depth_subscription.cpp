/*
 * Keeps one symbol's depth book subscribed and up to date. A request enters through
 * subscribeMarketDataForDesktop, drops the old subscription, fills in the controller and sends the
 * new one; a refusal or a throw goes to _scheduleL2Retry, which leads back to a forced subscribe.
 * Depth quotes arrive separately through updateSubscribeBs, while level-1 quotes can only push a
 * pending retry along. The generation must be raised before a Guard is taken, or the new request
 * would count as outdated at once.
 */
#include "business/market_watch/data/depth_subscription.h"

#include "bridge/business_manager.h"
#include "platform/timer_can_update.h"
#include "foundation/utils/log.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/market_data_service.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>

#include <algorithm>
#include <cmath>

namespace {

// QCoro tasks run as soon as they are called, so the coroutine has already reached its first wait
// or its end here. Dropping the handle lets it finish alone, with nobody to receive its result or
// exception.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

// Looked up at each use and not stored, so isCurrent notices a client that changed during a wait.
mds::RavlenClientBiz *currentClient()
{
    return BusinessManager::instance().biz();
}

bool canExecute()
{
    return BusinessManager::instance().canExecuteCommands();
}

// Null for a name without a row in symbolMap(); subscribe and unsubscribe then end without sending
// anything.
mds::SymbolPtr tradingSymbolOf(const QString &name)
{
    const SymbolModel *row = symbolMap().find(name);
    return row ? row->symbol : nullptr;
}

} // namespace

// --- MarketController ---

MarketController::MarketController() = default;

// The symbol name and time stamp stay, unlike in onCleanup. The emptied book takes the refresh
// through its zero branch, which clears the figures too.
void MarketController::reset()
{
    market.edit().bids.clear();
    market.edit().asks.clear();
    market.notify();
    refreshComputedMetrics();
}

void MarketController::refreshComputedMetrics()
{
    const Market &book = market();
    const int depthLevels = SettingsDataManager::instance().marketDepthOrDefault();
    // Only levels present on both sides count: 5 bids, 3 asks and a preference of 10 give three.
    // One empty side zeroes every figure, even if the other has levels.
    const int shorter = int(std::min(book.bids.size(), book.asks.size()));
    if (shorter == 0) {
        shownLevels = 0;
        bidTotal = askTotal = 0;
        bidRatio = askRatio = ratio = 0;
        return;
    }
    shownLevels = std::max(0, std::min(depthLevels, shorter));
    bidTotal = askTotal = 0;
    // Starting at 1 keeps the divisor away from zero. Bids of 4, 2 and 2 total 8 over a largest of
    // 4 and give 2; bids of 0.2 and 0.3 total 0.5 over 1 and give 0.
    double largestBid = 1;
    double largestAsk = 1;
    for (int i = 0; i < shownLevels; ++i) {
        const double bid = book.bids[size_t(i)].size;
        const double ask = book.asks[size_t(i)].size;
        bidTotal += bid;
        askTotal += ask;
        largestBid = std::max(largestBid, bid);
        largestAsk = std::max(largestAsk, ask);
    }
    bidRatio = int(std::trunc(bidTotal / largestBid));
    askRatio = int(std::trunc(askTotal / largestAsk));
    ratio = bidRatio;
}

// Levels are matched by position, not by price. Five levels and three entries refill three and
// erase two; three levels and five entries refill three and append two.
void MarketController::_syncDepthListInPlace(std::vector<DepthModel> &levels, const mds::MDLevels &entries,
                                             std::optional<int> priceDecimals, std::optional<int> qtyDecimals)
{
    const size_t common = std::min(levels.size(), entries.size());
    for (size_t i = 0; i < common; ++i)
        levels[i]._applyFromSym(entries[i], priceDecimals, qtyDecimals);
    if (entries.size() > levels.size()) {
        // The reservation may move the existing levels, so pointers to them must not be kept
        // across this call.
        levels.reserve(entries.size());
        for (size_t i = common; i < entries.size(); ++i) {
            levels.emplace_back();
            levels.back()._applyFromSym(entries[i], priceDecimals, qtyDecimals);
        }
    } else if (levels.size() > entries.size()) {
        levels.erase(levels.begin() + qsizetype(entries.size()), levels.end());
    }
}

void MarketController::onCleanup()
{
    reset();
    symbolName.reset();
    timeStamp.reset();
}

// --- DesktopDepthSubscription ---

DesktopDepthSubscription &DesktopDepthSubscription::instance()
{
    static DesktopDepthSubscription subscription;
    return subscription;
}

DesktopDepthSubscription::DesktopDepthSubscription() = default;

// Defaulted here, where TimerCanUpdate is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete one.
DesktopDepthSubscription::~DesktopDepthSubscription() = default;

// 0 attempts give 2 s, 3 give 2 << 3 = 16 s, and 4 give 32, cut to 30 s. A negative count is
// treated as 0.
qint64 DesktopDepthSubscription::retryDelaySeconds(int attempts)
{
    // The pause is capped at 30 s from the fifth attempt on; a shift held at 30 bits keeps the
    // 64-bit product positive for any attempt count.
    const int shift = std::clamp(attempts, 0, 30);
    const qint64 seconds = qint64(2) << shift;
    return std::clamp<qint64>(seconds, 2, 30);
}

qint64 DesktopDepthSubscription::controllerTimeStamp() const
{
    if (!marketController || !marketController->timeStamp)
        return 0;
    bool ok = false;
    const qint64 value = marketController->timeStamp->toLongLong(&ok);
    return ok ? value : 0;
}

bool DesktopDepthSubscription::debouncePending() const
{
    return _l2DebounceTimer && _l2DebounceTimer->isActive();
}

// Can be false while hasPendingRetry() is true: a retry waiting for a level-1 quote has no timer.
bool DesktopDepthSubscription::retryTimerPending() const
{
    return (_l2RetryTimer && _l2RetryTimer->isActive()) || (_l2RetryDueTimer && _l2RetryDueTimer->isActive());
}

// The client is held by QPointer, so one deleted during a wait reads as null and does not match
// its successor.
DesktopDepthSubscription::Guard DesktopDepthSubscription::makeGuard(const QString &symbol) const
{
    Guard guard;
    guard.generation = l2SubGeneration;
    guard.symbol = symbol;
    mds::RavlenClientBiz *client = currentClient();
    guard.client = client;
    guard.token = Session::instance().userInfo().token;
    if (client && client->comm())
        guard.connection = client->comm()->dialStamp();
    return guard;
}

// Every part must match. The controller is tested for null before its symbol is read, because
// clear() may have removed it during the wait.
bool DesktopDepthSubscription::isCurrent(const Guard &guard) const
{
    mds::RavlenClientBiz *client = currentClient();
    const QString connection = client && client->comm() ? client->comm()->dialStamp() : QString();
    return l2SubGeneration == guard.generation && marketController && marketController->symbolName == guard.symbol
           && guard.client.data() == client && Session::instance().userInfo().token == guard.token
           && connection == guard.connection;
}

void DesktopDepthSubscription::startSubscribe(const QString &symbol, qint64 timeStamp, bool force)
{
    detach(subscribeMarketDataForDesktop(symbol, timeStamp, force));
}

// Arguments are taken by value because the coroutine can outlive the caller's objects. Without a
// controller it adds directly; the same symbol unsubscribes, pauses and adds again; another symbol
// resets the retry count and adds without a pause. An unknown name ends before the running
// subscription is touched.
QCoro::Task<> DesktopDepthSubscription::subscribeMarketDataForDesktop(QString symbol, qint64 timeStamp, bool force)
{
    const mds::SymbolPtr tradingSymbol = tradingSymbolOf(symbol);
    if (!tradingSymbol)
        co_return;
    const QString stamp = QString::number(timeStamp);
    if (!marketController) {
        ++l2SubGeneration;
    } else if (marketController->symbolName == symbol) {
        if (!force && marketController->timeStamp == stamp)
            co_return;
        ++l2SubGeneration;
        const Guard guard = makeGuard(symbol);
        _clearPendingL2Retry();
        _l2DebounceTimer.reset();
        QCoro::Task<> unsubscribing = _unSubscribeMarketDataForDesktop();
        co_await std::move(unsubscribing);
        // Another call may have taken over during the unsubscribe; going on would replace its
        // debounce timer.
        if (!isCurrent(guard))
            co_return;
        // The attempts are kept: a forced retry goes on counting.
        _l2DebounceTimer = std::make_unique<TimerCanUpdate>(
            kDebounceMs,
            [this, guard, symbol, stamp, tradingSymbol] {
                _l2DebounceTimer.reset();
                if (isCurrent(guard))
                    detach(_addMarketController(symbol, stamp, tradingSymbol));
            },
            false);
        co_return;
    } else {
        onL2SubRetryReset();
        // Started now so its request leaves before the controller moves to the new symbol.
        detach(_unSubscribeMarketDataForDesktop());
    }
    QCoro::Task<> adding = _addMarketController(symbol, stamp, tradingSymbol);
    co_await std::move(adding);
}

QCoro::Task<> DesktopDepthSubscription::_unSubscribeMarketDataForDesktop()
{
    if (!marketController)
        co_return;
    // Read before the first wait, while the controller still names the old symbol.
    const mds::SymbolPtr old = tradingSymbolOf(marketController->symbolName.value_or(QString()));
    if (!old)
        co_return;
    mds::RavlenClientBiz *client = currentClient();
    // Comes before the check below, so the local count is cleared even when no request can go out.
    if (client && client->marketDataService())
        client->marketDataService()->clearSubscriptionCntL2(*old);
    if (!canExecute() || !client || !client->api())
        co_return;
    try {
        QCoro::Task<mds::RequestResult> request = client->api()->subscribeMarketData(old, true);
        const mds::RequestResult result = co_await std::move(request);
        Q_UNUSED(result);
    } catch (const std::exception &e) {
        // The failure stops here, so the subscribe that follows an unsubscribe still takes place.
        Log::w(QStringLiteral("=========unsubscribe L2 market data (") + old->code + QStringLiteral(") failed: ")
               + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DesktopDepthSubscription::_addMarketController(QString symbol, QString timeStampText,
                                                             mds::SymbolPtr tradingSymbol)
{
    if (!marketController) {
        marketController = std::make_unique<MarketController>();
        marketController->symbolName = symbol;
        marketController->timeStamp = timeStampText;
    } else {
        // A forced retry brings the same stamp and symbol, so the last book stays until new quotes
        // refill it.
        if (marketController->timeStamp != timeStampText || marketController->symbolName != symbol)
            marketController->reset();
        marketController->symbolName = symbol;
        marketController->timeStamp = timeStampText;
    }
    // No retry is scheduled here, but the controller already names the symbol, so
    // TradeListViewModel can subscribe from it after a login.
    if (!canExecute())
        co_return;
    const Guard guard = makeGuard(symbol);
    mds::RavlenClientBiz *client = currentClient();
    if (!client || !client->api())
        co_return;
    bool failed = false;
    QString message;
    bool ok = false;
    try {
        QCoro::Task<mds::RequestResult> request = client->api()->subscribeMarketData(tradingSymbol, false);
        const mds::RequestResult result = co_await std::move(request);
        ok = result.ok;
        message = result.message;
    } catch (const std::exception &e) {
        failed = true;
        message = QString::fromUtf8(e.what());
    }
    // A late reply ends here, before it can reset the newer request's count or schedule a retry
    // over it.
    if (!isCurrent(guard))
        co_return;
    if (failed) {
        Log::w(QStringLiteral("=========subscribe L2 market data (") + symbol + QStringLiteral(") failed: ") + message);
        _scheduleL2Retry(symbol, guard);
        co_return;
    }
    Log::i(QStringLiteral("=========subscribeMarketData(") + symbol + QStringLiteral("): ") + message);
    if (ok)
        onL2SubRetryReset();
    else
        _scheduleL2Retry(symbol, guard);
}

void DesktopDepthSubscription::_scheduleL2Retry(const QString &symbol, const Guard &guard)
{
    // Must come first, as it wipes the stored retry and both flags set below.
    _clearPendingL2Retry();
    _pendingL2Retry = [this, symbol, guard] { _runRetry(symbol, guard); };
    if (l2RetryAttempts >= kMaxRetryAttempts) {
        l2WaitingForL1 = true;
        Log::w(QStringLiteral("=========L2 retry: waiting for L1 on ") + symbol + QStringLiteral(" after ")
               + QString::number(l2RetryAttempts) + QStringLiteral(" retries"));
        return;
    }
    const qint64 delay = retryDelaySeconds(l2RetryAttempts);
    Log::w(QStringLiteral("=========L2 retry: scheduling attempt #") + QString::number(l2RetryAttempts + 1)
           + QStringLiteral(" for ") + symbol + QStringLiteral(" in ") + QString::number(delay) + QStringLiteral("s"));
    // The retry runs in two stages. After the delay it is due, and a fresh level-1 quote may start
    // it at once; otherwise the second timer starts it 200 ms later. The first retry so comes
    // about 2.0 to 2.2 s after the failure.
    _l2RetryTimer = std::make_unique<TimerCanUpdate>(
        delay * 1000,
        [this] {
            _l2RetryTimer.reset();
            l2RetryDue = true;
            _l2RetryDueTimer = std::make_unique<TimerCanUpdate>(
                kRetryDueMs,
                [this] {
                    _l2RetryDueTimer.reset();
                    _tryPendingL2Retry();
                },
                true);
        },
        true);
}

void DesktopDepthSubscription::_tryPendingL2Retry(bool fromL1)
{
    if (!(l2RetryDue || (fromL1 && l2WaitingForL1)))
        return;
    // Called through a copy, because _runRetry clears _pendingL2Retry while still using the symbol
    // and guard that live inside it.
    if (const std::function<void()> retry = _pendingL2Retry)
        retry();
}

void DesktopDepthSubscription::_runRetry(const QString &symbol, const Guard &guard)
{
    if (!isCurrent(guard)) {
        _clearPendingL2Retry();
        return;
    }
    mds::RavlenClientBiz *client = currentClient();
    const bool canUpdate = Session::instance().canUpdate();
    if (!canUpdate || !canExecute() || !client || !client->symbolDict() || client->symbolDict()->allSymbols().empty())
        return;  // kept: the next fresh level-1 quote or expiry tries again
    // The quote does not subscribe directly once the retries are used up; the count returns to 0
    // and a new back-off starts at 2 s.
    if (l2WaitingForL1) {
        l2RetryAttempts = 0;
        _scheduleL2Retry(symbol, guard);
        return;
    }
    // The forced subscribe keeps this count, so the next failure waits longer: 2 s first, then 4
    // s.
    ++l2RetryAttempts;
    _clearPendingL2Retry();
    startSubscribe(symbol, controllerTimeStamp(), true);
}

void DesktopDepthSubscription::monitoringL2MarketData(const mds::MarketData &quote)
{
    if (!_pendingL2Retry || quote.type != mds::MarketDataType::L1)
        return;
    if (!quote.symbol || quote.symbol->code.isEmpty())
        return;
    const auto finite = [](const mds::MDEntry &entry) { return std::isfinite(entry.price); };
    if (std::none_of(quote.bids.begin(), quote.bids.end(), finite)
        && std::none_of(quote.asks.begin(), quote.asks.end(), finite))
        return;
    // An age of 10,000 ms still counts, 10,001 does not, and a quote stamped later than the clock
    // is ignored.
    const qint64 age = mds::Clock::instance().nowMs() - quote.receiveTimeMs;
    if (age < 0 || age > kFreshQuoteMs)
        return;
    _tryPendingL2Retry(true);
}

void DesktopDepthSubscription::updateSubscribeBs(const mds::MarketData &quote)
{
    // An unset symbolName differs from every code, so nothing is applied. Quotes still arriving
    // for the previous symbol end here too.
    if (!marketController || !quote.symbol || marketController->symbolName != quote.symbol->code)
        return;
    MarketController &controller = *marketController;
    Market &book = controller.market.edit();
    const std::optional<int> priceDecimals = quote.symbol->priceDecimals;
    const std::optional<int> qtyDecimals = quote.symbol->qtyDecimals;
    MarketController::_syncDepthListInPlace(book.asks, quote.asks, priceDecimals, qtyDecimals);
    MarketController::_syncDepthListInPlace(book.bids, quote.bids, priceDecimals, qtyDecimals);
    book.time = QDateTime::fromMSecsSinceEpoch(quote.receiveTimeMs, Qt::UTC);
    controller.market.notify();
    controller.refreshComputedMetrics();
}

// Raising the generation outdates every waiting reply and timer, so a caller that goes on needs a
// new Guard.
void DesktopDepthSubscription::onL2SubRetryReset()
{
    ++l2SubGeneration;
    l2RetryAttempts = 0;
    _clearPendingL2Retry();
    _l2DebounceTimer.reset();
}

// Leaves the generation, the attempt count and the debounce timer alone, so a series of retries
// can go on counting.
void DesktopDepthSubscription::_clearPendingL2Retry()
{
    _l2RetryTimer.reset();
    _l2RetryDueTimer.reset();
    _pendingL2Retry = nullptr;
    l2RetryDue = false;
    l2WaitingForL1 = false;
}

void DesktopDepthSubscription::clear()
{
    // Comes before the controller is removed, so a coroutine that wakes later fails isCurrent on
    // the generation.
    onL2SubRetryReset();
    if (marketController) {
        marketController->cleanup();
        marketController.reset();
    }
}
