#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "ui/cleanup_controller.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/business/market_data.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TimerCanUpdate;

namespace mds {
class RavlenClientBiz;
}

// The depth book of the one symbol whose depth the market watch shows, and the figures the depth
// view draws beside it. Level objects are refilled in place, so views keyed by position keep
// their state. UI thread.
class MarketController final : public CleanupController
{
    Q_OBJECT
public:
    MarketController();

    Observable<Market> market;
    std::optional<QString> symbolName;
    std::optional<QString> timeStamp;
    int ratio = 1;
    int shownLevels = 0;
    double bidTotal = 0;
    double askTotal = 0;
    int bidRatio = 1;
    int askRatio = 1;

    void reset();
    // The figures over the levels the user's depth levels preference counts (3 while it is not
    // set); the settings call it again when that preference changes.
    void refreshComputedMetrics();

    // Brings levels in step with entries: existing levels refilled, missing ones appended,
    // extra ones removed.
    static void _syncDepthListInPlace(std::vector<DepthModel> &levels, const mds::MDLevels &entries,
                                      std::optional<int> priceDecimals, std::optional<int> qtyDecimals);

protected:
    void onCleanup() override;
};

// The one level-2 subscription of the desktop market watch: a new symbol replaces the old one,
// the same requester asking again changes nothing, a new requester re-subscribes after a short
// pause, and failures back off (2, 4, 8, 16, then 30 s) until 30 retries have failed, after which
// only a fresh level-1 quote restarts the back-off. Every step that waits checks on waking that
// it is still the current request (generation, symbol, client, session token, connection), so a
// late reply or timer never touches a newer request. UI thread.
class DesktopDepthSubscription final
{
public:
    static DesktopDepthSubscription &instance();

    static constexpr int kMaxRetryAttempts = 30;
    static constexpr qint64 kDebounceMs = 200;
    static constexpr qint64 kRetryDueMs = 200;
    static constexpr qint64 kFreshQuoteMs = 10000;

    std::unique_ptr<MarketController> marketController;
    int l2SubGeneration = 0;
    int l2RetryAttempts = 0;
    bool l2RetryDue = false;
    bool l2WaitingForL1 = false;

    QCoro::Task<> subscribeMarketDataForDesktop(QString symbol, qint64 timeStamp, bool force = false);
    // subscribeMarketDataForDesktop without waiting for it.
    void startSubscribe(const QString &symbol, qint64 timeStamp, bool force = false);
    void onL2SubRetryReset();
    void monitoringL2MarketData(const mds::MarketData &quote);
    void updateSubscribeBs(const mds::MarketData &quote);

    // The pause before the retry after attempts failed ones: 2 shifted left by attempts seconds,
    // kept between 2 and 30.
    static qint64 retryDelaySeconds(int attempts);
    // The controller's time stamp as a number; 0 when absent or not a number.
    qint64 controllerTimeStamp() const;
    bool hasPendingRetry() const { return bool(_pendingL2Retry); }
    bool debouncePending() const;
    bool retryTimerPending() const;

    // The sign-out reset: the controller goes and every timer and pending retry with it.
    void clear();

    ~DesktopDepthSubscription();

private:
    struct Guard {
        int generation = 0;
        QString symbol;
        QPointer<mds::RavlenClientBiz> client;
        QString token;
        QString connection;
    };
    DesktopDepthSubscription();
    Guard makeGuard(const QString &symbol) const;
    bool isCurrent(const Guard &guard) const;

    QCoro::Task<> _unSubscribeMarketDataForDesktop();
    QCoro::Task<> _addMarketController(QString symbol, QString timeStampText, mds::SymbolPtr tradingSymbol);
    void _scheduleL2Retry(const QString &symbol, const Guard &guard);
    void _tryPendingL2Retry(bool fromL1 = false);
    void _runRetry(const QString &symbol, const Guard &guard);
    void _clearPendingL2Retry();

    std::unique_ptr<TimerCanUpdate> _l2DebounceTimer;
    std::unique_ptr<TimerCanUpdate> _l2RetryTimer;
    std::unique_ptr<TimerCanUpdate> _l2RetryDueTimer;
    std::function<void()> _pendingL2Retry;
};
