#pragma once

#include "business/chart/batch_query_scheduler.h"
#include "business/chart/chart_command.h"
#include "business/chart/chart_detector.h"
#include "foundation/utils/observable.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/business/chart/chart_bar.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/chart/chart_request.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/symbol_table.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SymbolModel;

// The hourly bars one sparkline draws, oldest first; one list object per entry for its life.
using SparklinePoints = Observable<std::vector<mds::ChartBar>>;
using SparklinePointsPtr = std::shared_ptr<SparklinePoints>;

// What the manager reads of the application; the default reads the session, the service client,
// the favourites and the configuration, tests give their own.
struct SparklineEnvironment
{
    std::function<bool()> canExecuteCommands;
    std::function<const void *()> client;  // identity of the current service client
    std::function<QString()> signInName;    // the login name, else the trading account
    std::function<QString()> hostUrl;
    std::function<QString()> tradingAccount;
    // "domain:<n>" or "account:<trading account>" for the sign-in name.
    std::function<QString(const QString &signInName)> pricingDomain;
    // The current dictionary's symbol of a name; none when unknown.
    std::function<mds::SymbolPtr(const QString &name)> symbol;
    std::function<mds::OHLCPriceMode()> priceMode;
    // A row counts as visible: it belongs to the shown lists or is a favourite.
    std::function<bool(const SymbolModel &model)> isShown;
    std::function<QCoro::Task<mds::RequestResult>(mds::ChartRequest request)> queryChart;

    static SparklineEnvironment application();
};

// One day of one-hour bars per pricing domain and symbol for the market watch rows' sparklines:
// rows that are visible lease an entry's points; the manager asks the server for the history of
// leased entries, paced 1500 ms apart, held back while the charts' own history loads and per
// symbol while the server refuses; takes the charts' one-hour history where it can; carries the
// newest hour forward with quotes and publishes at most once per entry per frame. Owned by the
// desktop market watch view model; UI thread.
class MarketWatchSparklineDataManager final : public QObject
{
    Q_OBJECT
public:
    // One open chart pane's current history request that may feed a sparkline.
    struct ChartRequestSource {
        mds::OHLCPriceMode priceMode = mds::OHLCPriceMode::b;
        mds::ChartRequest request;
        mds::SymbolPtr symbol;
    };
    // One open chart pane that shows a symbol.
    struct PriorityChart {
        const void *owner = nullptr;
        std::optional<mds::ChartRequest> request;
        mds::SymbolPtr symbol;
    };
    using ChartRequestsSource = std::function<std::vector<ChartRequestSource>()>;
    // None while the main window has no chart data yet.
    using PriorityChartsSource = std::function<std::optional<std::map<int, PriorityChart>>()>;

    static constexpr int kSchedulerGapMs = 1500;
    static constexpr qint64 kStartupLimitMs = 10'000;
    static constexpr qint64 kSettleMarginMs = 500;
    static constexpr qint64 kHourMs = 3'600'000;
    static constexpr qint64 kDayMs = 24 * kHourMs;

    MarketWatchSparklineDataManager(ChartRequestsSource chartRequestsSource, PriorityChartsSource priorityChartsSource,
                                    SparklineEnvironment environment = SparklineEnvironment::application(),
                                    mds::Clock &clock = mds::Clock::instance());
    ~MarketWatchSparklineDataManager() override;

    void initialize();
    // The row's lease on its symbol's points; an unregistered empty list for a row that is not
    // shown.
    SparklinePointsPtr lease(const SymbolModel *model);
    bool hasLease(const SymbolModel *model, const SparklinePoints *list);
    void release(const SymbolModel *model, const SparklinePoints *list);
    void retryFailed(const SymbolModel *model, const SparklinePoints *list);
    void requestSymbol(const QString &name);
    void removeSymbol(const QString &name);
    void retainSymbols(const QSet<QString> &names);
    void refresh();
    void clear();
    void dispose();

    // Publishes every entry waiting for the end of the frame now.
    void flushPublishes();
    // Whether the start-up gate lets own requests go out.
    bool released() const { return _released; }
    int entryCount() const { return int(_entries.size()); }
    int inFlightCount() const { return int(_inFlight.size()); }
    const QString &domain() const { return _domain; }

    // The bus handlers, public for the tests and the benchmark.
    void _onHistory(const mds::ChartData &data);
    void _onQuote(const mds::MarketData &quote);
    void _onChartRequestFailed(const mds::ChartRequest &request, const void *owner, const void *client);
    void _onConnectionStatus(mds::ConnectionStatus status);
    // The account or session changed: the scope is checked again at the next quote.
    void invalidateScope() { _scopeChecked = false; }

private:
    struct SharedSource {
        bool hasData = false;
        mds::OHLCPriceMode priceMode = mds::OHLCPriceMode::b;
        mds::ChartRequest request;
        mds::SymbolPtr symbol;
    };
    struct Entry {
        QString symbol;
        QString domain;
        int serial = 0;
        SparklinePointsPtr points = std::make_shared<SparklinePoints>();
        std::vector<std::pair<const SymbolModel *, int>> holders;
        std::map<qint64, mds::ChartBar> historyBars;
        std::map<qint64, qint64> historyValidUntil;
        std::map<qint64, mds::ChartBar> quoteBars;
        std::map<qint64, qint64> quoteTimes;
        std::optional<qint64> lastQuoteAt;
        std::optional<qint64> loadedHour;
        std::optional<qint64> previousLoadedHour;
        std::optional<qint64> requestId;
        std::optional<mds::ChartRequest> request;
        bool sent = false;
        bool wanted = false;
        bool stale = false;
        bool reloading = false;
        bool hasData = false;
        bool failed = false;
        bool ownDelivered = false;
        bool removed = false;
        bool publishQueued = false;
        int publishGeneration = 0;
        std::unique_ptr<ChartDetector> backoff;
        std::map<qint64, SharedSource> sharedSources;
        qint64 sharedHighWater = 0;
    };
    using EntryPtr = std::shared_ptr<Entry>;
    // Where a quote's symbol object led last time: its entry in the current domain, or none.
    // The name buffer it was found by is kept: a symbol given another name is looked up again.
    struct QuoteRoute {
        EntryPtr entry;
        const QChar *code = nullptr;
        qsizetype codeSize = 0;
    };
    struct Scope {
        QString signInName;
        QString host;
        friend bool operator==(const Scope &, const Scope &) = default;
    };
    struct PrimarySeen {
        std::optional<qint64> id;
        const void *owner = nullptr;
    };
    struct PrimarySettled {
        qint64 at = 0;
        qint64 id = 0;
        const void *owner = nullptr;
    };

    void _ensureScope();
    static constexpr qsizetype kMaxQuoteRoutes = 8192;
    EntryPtr _quoteEntry(const mds::SymbolPtr &symbol);
    EntryPtr _entry(const QString &domain, const QString &symbol) const;
    EntryPtr _entryFor(const QString &symbol);
    bool _hasVisibleHolder(const Entry &entry) const;
    bool _hasWork() const;
    void _load(const EntryPtr &entry, qint64 now);
    void _fire(const std::weak_ptr<Entry> &weak, qint64 id, int generation);
    QCoro::Task<> _send(std::weak_ptr<Entry> weak, mds::ChartRequest request, int generation);
    void _markFailed(Entry &entry);
    void _retryFailedEntry(const std::weak_ptr<Entry> &weak, int generation);
    void _restoreUnsent(Entry &entry);
    void _scheduleStartup(std::optional<qint64> elapsedDeadline = std::nullopt);
    std::optional<qint64> _chartsSettledAt(const std::optional<std::map<int, PriorityChart>> &charts) const;
    void _settlePrimary(const mds::ChartRequest &request, const void *owner);
    void _cancelStartup();
    void _pauseRequests(bool disconnected = false, bool forPrimary = false);
    void _pruneIdleEntries(qint64 now);
    void _removeEntry(const EntryPtr &entry);
    void _cancelIdleTimers();
    std::optional<SharedSource> _sharedSource(const mds::ChartRequest &request) const;
    bool _canShare(const mds::ChartRequest &request, const mds::SymbolPtr &symbol, mds::OHLCPriceMode mode) const;
    static bool _isH1(const mds::ChartRequest &request);
    void _publish(const EntryPtr &entry);
    // Ends a series taken out of the lists: told removed once, its data and holders dropped.
    void _retire(const EntryPtr &entry);
    void _publishNow(Entry &entry, qint64 now);
    qint64 _now() const { return _clock.nowMs(); }
    static qint64 _hourOf(qint64 ms) { return ms / kHourMs; }

    ChartRequestsSource _chartRequestsSource;
    PriorityChartsSource _priorityChartsSource;
    SparklineEnvironment _env;
    mds::Clock &_clock;
    BatchQueryScheduler _scheduler;

    std::vector<EntryPtr> _entries;  // insertion order
    QHash<QString, QHash<QString, EntryPtr>> _byDomain;
    // Emptied whenever _byDomain or _domain changes.
    mds::SymbolTable<QuoteRoute> _quoteRoutes;
    std::map<qint64, std::weak_ptr<Entry>> _inFlight;
    QHash<QString, qint64> _removedAt;
    qint64 _scopeFloorId = 0;
    qint64 _primaryFloorId = 0;
    std::vector<mds::EventBus::Subscription> _subscriptions;
    std::optional<qint64> _disconnectedAt;
    bool _disconnected = false;
    std::unique_ptr<mds::Timer> _startupTimer;
    bool _released = false;
    int _startupEpoch = 0;
    std::optional<qint64> _startupBegan;
    std::map<int, PrimarySeen> _primarySeen;
    std::map<int, PrimarySettled> _primarySettled;
    std::optional<qint64> _noPrimarySince;
    std::optional<Scope> _scope;
    const void *_client = nullptr;
    QString _account;
    QString _domain;
    std::optional<int> _domainNumber;  // the number of a "domain:<n>" text, for the quote path
    int _generation = 0;
    int _nextSerial = 0;
    bool _disposed = false;
    bool _initialized = false;
    bool _scopeChecked = false;
    std::vector<std::weak_ptr<Entry>> _publishQueue;
    // Publishes wait for the next frame of the frame clock, with the views that show them.
    FrameClock::Subscriber _frame{FrameClock::Stage::Data, [this] { flushPublishes(); }};
};
