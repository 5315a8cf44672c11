/*
 * Keeps one series of hourly bars per pricing domain and symbol for the last day and hands it to
 * rows as a lease. A lease leads through _load, the start-up gate and the scheduler to _fire and
 * _send; the bars come back over the event bus into _onHistory, which also takes bars from charts
 * other screens asked for. _onQuote extends a series that already has data, and both paths end in
 * _publish, which rebuilds the points once per frame. _ensureScope compares the account, client
 * and domain with the last ones seen, and _generation makes work begun under an earlier scope drop
 * out.
 */
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/models/symbol_model.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/microtask.h>

#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace {

// Dropping a QCoro task does not stop it: the coroutine has already started and runs on by itself,
// so it has to handle its own failures, as _send does.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

bool usable(double v)
{
    return std::isfinite(v);
}

qint64 ms(const QDateTime &t)
{
    return t.toMSecsSinceEpoch();
}

// Blank text and "-1" both count as no domain, so the callers need only one test for empty.
QString trimmedDomain(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == QLatin1String("-1") ? QString() : t;
}

} // namespace

SparklineEnvironment SparklineEnvironment::application()
{
    SparklineEnvironment env;
    env.canExecuteCommands = [] { return BusinessManager::instance().canExecuteCommands(); };
    env.client = []() -> const void * { return BusinessManager::instance().biz(); };
    env.signInName = [] {
        const UserInfo &user = Session::instance().userInfo();
        return user.defaultAccount.isEmpty() ? user.account : user.defaultAccount;
    };
    env.hostUrl = [] { return Session::instance().userInfo().hostUrl; };
    env.tradingAccount = [] { return Session::instance().userInfo().account; };
    // The domain comes first from the main login, either from its linked account or from its own
    // setting, and then from the current account. With no domain anywhere the account itself
    // becomes the key, so " 12 " gives "domain:12" and "-1" gives "account:" with the account
    // name; the prefixes keep the two kinds apart.
    env.pricingDomain = [](const QString &signInName) {
        const Session &session = Session::instance();
        const QString account = session.userInfo().account;
        QString domain;
        if (const auto &login = session.mainAccountInfo; login && login->login == signInName) {
            const auto linked = login->linkedAccounts.find(account);
            if (linked != login->linkedAccounts.end())
                domain = linked->second.domain;
            else if (account == signInName)
                domain = login->setting.domain;
        }
        if (trimmedDomain(domain).isEmpty())
            if (const auto &current = session.currentAccountInfo; current && current->login == account)
                domain = current->setting.domain;
        domain = trimmedDomain(domain);
        return domain.isEmpty() ? QStringLiteral("account:") + account : QStringLiteral("domain:") + domain;
    };
    env.symbol = [](const QString &name) -> mds::SymbolPtr {
        mds::RavlenClientBiz *client = BusinessManager::instance().biz();
        return client && client->symbolDict() ? client->symbolDict()->findSymByName(name) : nullptr;
    };
    env.priceMode = [] { return AppConfigs::instance().chartPriceMode; };
    env.isShown = [](const SymbolModel &model) {
        return model.isUsed || TradeManager::instance().favoritesArr().contains(model.name());
    };
    env.queryChart = [](mds::ChartRequest request) -> QCoro::Task<mds::RequestResult> {
        QPointer<mds::RavlenClientBiz> client(BusinessManager::instance().biz());
        // Without a client the caller still gets a task to await, one that ends in a failed
        // result, so _send needs no separate path for it. The request travels as an argument
        // because the lambda object is gone once the call returns.
        if (!client || !client->api())
            return [](mds::ChartRequest) -> QCoro::Task<mds::RequestResult> {
                co_return mds::RequestResult{false, QStringLiteral("No service client."), Json::object()};
            }(request);
        return client->api()->queryChart(request, false, QStringLiteral("MarketWatch sparkline"));
    };
    return env;
}

MarketWatchSparklineDataManager::MarketWatchSparklineDataManager(ChartRequestsSource chartRequestsSource,
                                                                 PriorityChartsSource priorityChartsSource,
                                                                 SparklineEnvironment environment, mds::Clock &clock)
    : _chartRequestsSource(std::move(chartRequestsSource)), _priorityChartsSource(std::move(priorityChartsSource)),
      _env(std::move(environment)), _clock(clock), _scheduler(kSchedulerGapMs, clock)
{
}

MarketWatchSparklineDataManager::~MarketWatchSparklineDataManager()
{
    dispose();
}

// Runs once, on the first lease or requestSymbol(); a manager nobody asks listens to nothing. The
// subscriptions last until dispose() drops them.
void MarketWatchSparklineDataManager::initialize()
{
    if (_initialized || _disposed)
        return;
    _initialized = true;
    _ensureScope();
    mds::EventBus &bus = mds::businessEventBus();
    _subscriptions.push_back(bus.subscribe<mds::ChartData>(this, [this](const mds::ChartData &d) { _onHistory(d); }));
    _subscriptions.push_back(bus.subscribe<MarketWatchChartHistoryResponse>(
        this, [this](const MarketWatchChartHistoryResponse &r) { _onHistory(r.data); }));
    _subscriptions.push_back(bus.subscribe<ChartHistoryRequestFailed>(this, [this](const ChartHistoryRequestFailed &f) {
        _onChartRequestFailed(f.request, f.owner, f.client);
    }));
    _subscriptions.push_back(bus.subscribe<mds::MarketData>(this, [this](const mds::MarketData &q) { _onQuote(q); }));
    _subscriptions.push_back(
        bus.subscribe<mds::ConnectionStatus>(this, [this](const mds::ConnectionStatus &s) { _onConnectionStatus(s); }));
    _subscriptions.push_back(
        bus.subscribe<mds::AccountInfo>(this, [this](const mds::AccountInfo &) { invalidateScope(); }));
}

// Every status except loginDone counts as a lost link. The refresh after a login is posted, so it
// runs when the current event has been dealt with, and the guarded pointer covers a manager
// destroyed before then.
void MarketWatchSparklineDataManager::_onConnectionStatus(mds::ConnectionStatus status)
{
    if (_disposed)
        return;
    invalidateScope();
    if (status == mds::ConnectionStatus::loginDone) {
        QPointer<MarketWatchSparklineDataManager> self(this);
        mds::Microtasks::post([self] {
            if (self)
                self->refresh();
        });
    } else {
        _pauseRequests(true);
    }
}

// A failed chart settles its pane as an answered one does; otherwise the gate would hold the
// sparklines back until the full start-up limit. A failure reported for another client object is
// ignored.
void MarketWatchSparklineDataManager::_onChartRequestFailed(const mds::ChartRequest &request, const void *owner,
                                                            const void *client)
{
    if (_disposed || client != _env.client())
        return;
    _ensureScope();
    _settlePrimary(request, owner);
}

// ---- scope

void MarketWatchSparklineDataManager::_ensureScope()
{
    // There are two degrees of change. Another sign-in name or host throws everything away through
    // clear(). Another client, trading account or domain keeps the entries with their bars, but
    // forgets the queries under way and starts a new generation.
    _scopeChecked = true;
    const QString name = _env.signInName();
    const Scope scope{name, _env.hostUrl()};
    if (_scope && !(*_scope == scope))
        clear();
    const void *client = _env.client();
    const QString account = _env.tradingAccount();
    const QString domain = _env.pricingDomain(name);
    const bool accountChanged = _account != account;
    const bool clientChanged = _client != client;
    // This has to be read before _scope is assigned below: on the first call, and after clear(),
    // there is no earlier scope, so there is nothing to invalidate.
    const bool counted = _scope && (clientChanged || accountChanged || _domain != domain);
    _scope = scope;
    _client = client;
    _account = account;
    if (_domain != domain)
        _quoteRoutes.clear();
    _domain = domain;
    // _onQuote compares this number with each quote's domain. The text must survive the round
    // trip: "domain:12" gives 12, while "domain:012" would come back as "domain:12" and so gives
    // no number. Without a number, quotes that carry a domain of 0 or more are dropped.
    _domainNumber.reset();
    if (domain.startsWith(QLatin1String("domain:"))) {
        bool ok = false;
        const int number = domain.mid(7).toInt(&ok);
        if (ok && QStringLiteral("domain:") + QString::number(number) == domain)
            _domainNumber = number;
    }
    if (!counted)
        return;
    // Shared chart answers with a request id up to this floor belong to the earlier scope, and
    // _canShare and _sharedSource refuse them.
    _scopeFloorId = ChartCommand::getCommandReqId();
    ++_generation;
    _pauseRequests();
    // A change of domain alone leaves the priority charts' settled times standing; only another
    // client or account makes the gate wait for them again.
    if (clientChanged || accountChanged) {
        _primaryFloorId = _scopeFloorId;
        _startupBegan.reset();
        _primarySettled.clear();
        _noPrimarySince.reset();
    }
    _inFlight.clear();
    for (const EntryPtr &e : _entries) {
        // An entry whose first query is lost here gives up its loadedHour, so that the next _load
        // asks again. An entry that has data keeps both its hour and its bars.
        e->backoff->disposeBackoff();
        if (e->requestId && !e->hasData)
            e->loadedHour.reset();
        e->requestId.reset();
        e->reloading = false;
        e->sharedSources.clear();
        if (accountChanged || e->domain != domain)
            e->wanted = false;
    }
    _cancelIdleTimers();
}

// ---- entries

MarketWatchSparklineDataManager::EntryPtr MarketWatchSparklineDataManager::_entry(const QString &domain,
                                                                                  const QString &symbol) const
{
    const auto d = _byDomain.constFind(domain);
    if (d == _byDomain.cend())
        return nullptr;
    return d->value(symbol);
}

MarketWatchSparklineDataManager::EntryPtr MarketWatchSparklineDataManager::_entryFor(const QString &symbol)
{
    if (EntryPtr e = _entry(_domain, symbol))
        return e;
    auto e = std::make_shared<Entry>();
    e->symbol = symbol;
    e->domain = _domain;
    // The serial is the key for queueing and cancelling in the scheduler. It is not reused, so
    // cancelling for a removed entry cannot hit a later one of the same symbol.
    e->serial = _nextSerial++;
    e->backoff = std::make_unique<ChartDetector>(_clock);
    _entries.push_back(e);
    _byDomain[_domain].insert(symbol, e);
    // _quoteEntry also remembers symbols that had no entry, and such a route would keep quotes
    // from reaching the new one.
    _quoteRoutes.clear();
    return e;
}

// The symbol must not be null; _onQuote checks that first. A remembered route counts only while
// the symbol still has the same name buffer and length, so a renamed symbol is looked up again.
MarketWatchSparklineDataManager::EntryPtr MarketWatchSparklineDataManager::_quoteEntry(const mds::SymbolPtr &symbol)
{
    // Every quote of every symbol asks, and most symbols have no entry: hashing and comparing
    // the name each time reads its characters, a cache miss per quote.
    if (const QuoteRoute *route = _quoteRoutes.find(*symbol);
        route && route->code == symbol->code.constData() && route->codeSize == symbol->code.size())
        return route->entry;
    EntryPtr entry;
    if (const auto d = _byDomain.constFind(_domain); d != _byDomain.cend())
        entry = d->value(symbol->code);
    // A dictionary replaced without an entry changing leaves the old symbols here; a bound
    // lets them go.
    if (_quoteRoutes.size() >= kMaxQuoteRoutes)
        _quoteRoutes.clear();
    // A null entry is stored as well: for a symbol without a series the name is looked up once,
    // not with every quote.
    _quoteRoutes.at(symbol) = QuoteRoute{entry, symbol->code.constData(), symbol->code.size()};
    return entry;
}

// Holders are kept as plain pointers and read here, so a model has to be released before it is
// destroyed. An entry of another domain has no visible holder by definition, which keeps it from
// being queried.
bool MarketWatchSparklineDataManager::_hasVisibleHolder(const Entry &entry) const
{
    if (entry.domain != _domain)
        return false;
    for (const auto &[model, count] : entry.holders)
        if (_env.isShown(*model))
            return true;
    return false;
}

bool MarketWatchSparklineDataManager::_hasWork() const
{
    return std::any_of(_entries.begin(), _entries.end(), [this](const EntryPtr &e) { return _hasVisibleHolder(*e); });
}

// ---- leases

SparklinePointsPtr MarketWatchSparklineDataManager::lease(const SymbolModel *model)
{
    // A refused lease still gives a list, empty and registered nowhere, so the caller need not
    // test for null; hasLease() tells it apart.
    if (_disposed || !model || model->name().isEmpty() || !_env.isShown(*model))
        return std::make_shared<SparklinePoints>();
    initialize();
    _ensureScope();
    const qint64 now = _now();
    _pruneIdleEntries(now);
    const EntryPtr e = _entryFor(model->name());
    // Leases are counted per model: a model that leases twice has to release twice before it stops
    // holding the entry.
    auto it = std::find_if(e->holders.begin(), e->holders.end(), [model](const auto &h) { return h.first == model; });
    if (it == e->holders.end())
        e->holders.push_back({model, 1});
    else
        ++it->second;
    _publish(e);
    _load(e, now);
    return e->points;
}

// The list is compared by identity. After a change of domain the model's name leads to another
// entry or to none, so an old list answers false and its holder can tell that it has to lease
// again.
bool MarketWatchSparklineDataManager::hasLease(const SymbolModel *model, const SparklinePoints *list)
{
    if (_disposed || !model)
        return false;
    _ensureScope();
    const EntryPtr e = _entry(_domain, model->name());
    if (!e || e->points.get() != list)
        return false;
    return std::any_of(e->holders.begin(), e->holders.end(), [model](const auto &h) { return h.first == model; });
}

// Looks through the entries of all domains, because the lease may date from an earlier one; the
// list picks the right entry. Without a list, only an entry of the current domain matches.
void MarketWatchSparklineDataManager::release(const SymbolModel *model, const SparklinePoints *list)
{
    EntryPtr found;
    for (const EntryPtr &e : _entries) {
        const bool holds =
            std::any_of(e->holders.begin(), e->holders.end(), [model](const auto &h) { return h.first == model; });
        if (holds && (list ? e->points.get() == list : e->domain == _domain)) {
            found = e;
            break;
        }
    }
    if (!found)
        return;
    auto it = std::find_if(found->holders.begin(), found->holders.end(),
                           [model](const auto &h) { return h.first == model; });
    if (--it->second <= 0)
        found->holders.erase(it);
    // With no visible row left, a query that is still queued is taken back. One already sent runs
    // on, and its answer still fills the entry.
    if (!_hasVisibleHolder(*found)) {
        _scheduler.cancelFor(found->serial);
        if (!found->sent && found->requestId) {
            _inFlight.erase(*found->requestId);
            found->requestId.reset();
            _restoreUnsent(*found);
        }
    }
    _cancelIdleTimers();
}

// Undoes what _load noted for a query that never went out. A stale entry loaded in hour 100 and
// queued again in hour 130 goes back to hour 100 and stale, so the next _load does not take it for
// loaded.
void MarketWatchSparklineDataManager::_restoreUnsent(Entry &entry)
{
    entry.loadedHour = entry.previousLoadedHour;
    entry.stale = entry.stale || entry.reloading;
    entry.reloading = false;
}

// ---- start-up gate

void MarketWatchSparklineDataManager::_scheduleStartup(std::optional<qint64> elapsedDeadline)
{
    // The gate holds sparkline queries until the priority charts have settled, plus a margin, or
    // until the start-up limit runs out. It is called before each query too, since a changed set
    // of panes closes an open gate again.
    if (!_hasWork() || !_env.canExecuteCommands())
        return;
    const qint64 now = _now();
    const std::optional<std::map<int, PriorityChart>> charts =
        _priorityChartsSource ? _priorityChartsSource() : std::nullopt;
    const std::map<int, PriorityChart> panes = charts.value_or(std::map<int, PriorityChart>{});

    // With equal sizes and every pane found among those seen, the two sets match; a pane with a
    // new request or owner also counts as a change.
    bool changed = panes.size() != _primarySeen.size();
    for (const auto &[key, pane] : panes) {
        const auto seen = _primarySeen.find(key);
        const std::optional<qint64> id = pane.request ? std::optional<qint64>(pane.request->reqId) : std::nullopt;
        if (seen == _primarySeen.end() || seen->second.id != id || seen->second.owner != pane.owner)
            changed = true;
    }
    if (changed) {
        const bool wasOpen = _released;
        _pauseRequests(false, true);
        _primarySeen.clear();
        for (const auto &[key, pane] : panes)
            _primarySeen[key] = PrimarySeen{pane.request ? std::optional<qint64>(pane.request->reqId) : std::nullopt,
                                            pane.owner};
        std::erase_if(_primarySettled, [&](const auto &item) {
            const auto pane = panes.find(item.first);
            return pane == panes.end() || !pane->second.request || pane->second.request->reqId != item.second.id
                   || pane->second.owner != item.second.owner;
        });
        // Only a gate that was open starts a new waiting period. While it is still closed the
        // first start stays, so panes that keep changing cannot push the limit further away.
        if (wasOpen)
            _startupBegan = now;
    }
    if (_released)
        return;
    if (!_startupBegan)
        _startupBegan = now;

    std::optional<qint64> settled;
    // An empty map says there are no priority charts, so the margin runs from the moment that was
    // first seen. No map at all says nothing is known yet, and the whole limit applies.
    if (charts && charts->empty()) {
        if (!_noPrimarySince) {
            _cancelStartup();
            _noPrimarySince = now;
        }
        settled = _noPrimarySince;
    } else {
        _noPrimarySince.reset();
        settled = _chartsSettledAt(charts);
    }
    // The earlier of two times wins: for a start at 1000 and charts settled at 1500, it is the
    // smaller of 1000 + kStartupLimitMs and 1500 + kSettleMarginMs.
    qint64 deadline = *_startupBegan + kStartupLimitMs;
    if (settled && *settled + kSettleMarginMs < deadline)
        deadline = *settled + kSettleMarginMs;

    // Only the timer passes a deadline. It opens the gate if the deadline worked out afresh is
    // still the same one; if it has moved meanwhile, a new timer is started below. The refresh
    // then loads the entries that _load turned away while the gate was closed.
    if (elapsedDeadline && *elapsedDeadline == deadline) {
        _released = true;
        refresh();
        return;
    }
    // A running timer keeps its deadline, so whoever brings the deadline forward has to call
    // _cancelStartup first, as _settlePrimary does.
    if (_startupTimer)
        return;
    const int generation = _generation;
    const int epoch = _startupEpoch;
    _startupTimer = _clock.createTimer(
        [this, generation, epoch, deadline] {
            // The slot is emptied before anything else, since _scheduleStartup starts no timer
            // while one is set. The generation and epoch then sort out a call that a scope change
            // or a cancel has overtaken.
            _startupTimer.reset();
            if (_disposed || generation != _generation || epoch != _startupEpoch)
                return;
            _ensureScope();
            if (generation != _generation || !_hasWork())
                return;
            if (_env.canExecuteCommands())
                _scheduleStartup(deadline);
            else
                _pauseRequests(true);
        },
        true);
    _startupTimer->start(std::max<qint64>(0, deadline - now));
}

std::optional<qint64>
MarketWatchSparklineDataManager::_chartsSettledAt(const std::optional<std::map<int, PriorityChart>> &charts) const
{
    // All panes must have settled for the very request and owner they have now; one open pane
    // gives no time at all. Panes settled at 400 and 900 give 900.
    if (!charts || charts->empty())
        return std::nullopt;
    qint64 latest = 0;
    for (const auto &[key, pane] : *charts) {
        const auto settled = _primarySettled.find(key);
        if (settled == _primarySettled.end() || !pane.request || settled->second.id != pane.request->reqId
            || settled->second.owner != pane.owner)
            return std::nullopt;
        latest = std::max(latest, settled->second.at);
    }
    return latest;
}

void MarketWatchSparklineDataManager::_settlePrimary(const mds::ChartRequest &request, const void *owner)
{
    // A null owner, as passed for the end mark of a history answer, matches any pane with this
    // request. A pane already settled for the request keeps its first time, so a repeated end mark
    // does not postpone the gate.
    if (request.reqId <= _primaryFloorId)
        return;
    const std::optional<std::map<int, PriorityChart>> charts =
        _priorityChartsSource ? _priorityChartsSource() : std::nullopt;
    bool stored = false;
    if (charts)
        for (const auto &[key, pane] : *charts) {
            if (!pane.request || pane.request->reqId != request.reqId || pane.request->sym != request.sym)
                continue;
            if (owner && pane.owner != owner)
                continue;
            const auto have = _primarySettled.find(key);
            if (have != _primarySettled.end() && have->second.id == request.reqId && have->second.owner == pane.owner)
                continue;
            _primarySettled[key] = PrimarySettled{_now(), request.reqId, pane.owner};
            stored = true;
        }
    if (stored)
        _cancelStartup();
    _scheduleStartup();
}

// Raising the epoch makes a timer callback that still arrives return without effect.
void MarketWatchSparklineDataManager::_cancelStartup()
{
    ++_startupEpoch;
    _startupTimer.reset();
}

// Closes the gate and takes back queries not yet sent, so they can be queued again later. Sent
// ones keep their request id; after a lost link, refresh() deals with them.
void MarketWatchSparklineDataManager::_pauseRequests(bool disconnected, bool forPrimary)
{
    if (disconnected) {
        // Only the first report of an outage sets the time. Later ones would make the outage look
        // shorter when refresh() measures it.
        if (!_disconnectedAt)
            _disconnectedAt = _now();
        _disconnected = true;
        _startupBegan.reset();
    }
    _cancelStartup();
    _released = false;
    if (!forPrimary)
        _scheduler.cancelAll();
    for (const EntryPtr &e : _entries) {
        if (forPrimary)
            _scheduler.cancelFor(e->serial);
        if (!e->sent && e->requestId) {
            _inFlight.erase(*e->requestId);
            e->requestId.reset();
            _restoreUnsent(*e);
        }
    }
}

// ---- loading

void MarketWatchSparklineDataManager::_load(const EntryPtr &entry, qint64 now)
{
    Entry &e = *entry;
    // Nothing is asked for an entry that is loaded and not stale, that is already reloading, or
    // that is receiving bars from another screen's chart. An entry without a visible row is not
    // queried either, even when requestSymbol() wants it.
    if ((e.loadedHour && !e.stale) || e.reloading)
        return;
    if (std::any_of(e.sharedSources.begin(), e.sharedSources.end(), [](const auto &s) { return s.second.hasData; }))
        return;
    if (!_hasVisibleHolder(e) || !_env.canExecuteCommands())
        return;
    // This may close the gate as well as start its timer, so _released is read only afterwards.
    _scheduleStartup();
    if (!_released)
        return;
    if (e.requestId)
        _inFlight.erase(*e.requestId);
    const qint64 id = ChartCommand::getCommandReqId(true);
    mds::ChartRequest request(id, e.symbol, mds::ChartType::minute, 1,
                              QDateTime::fromMSecsSinceEpoch(now - kDayMs, Qt::UTC),
                              QDateTime::fromMSecsSinceEpoch(now, Qt::UTC), 60, QStringLiteral("60"));
    // The hour is noted when the query is queued, so further calls do not queue a second one; the
    // previous value is kept for _restoreUnsent.
    e.previousLoadedHour = e.loadedHour;
    e.loadedHour = _hourOf(now);
    e.requestId = id;
    e.request = request;
    e.sent = false;
    e.ownDelivered = false;
    e.reloading = e.stale;
    e.stale = false;
    _inFlight[id] = entry;
    // The queued call holds the entry weakly, so it does not keep a removed entry alive.
    const std::weak_ptr<Entry> weak = entry;
    const int generation = _generation;
    _scheduler.submit(e.serial, [this, weak, id, generation] { _fire(weak, id, generation); });
}

void MarketWatchSparklineDataManager::_fire(const std::weak_ptr<Entry> &weak, qint64 id, int generation)
{
    if (_disposed)
        return;
    // Time has passed in the queue, so everything is tested again: scope, entry, generation,
    // visible rows, and that this is still the entry's current request.
    _ensureScope();
    const EntryPtr e = weak.lock();
    if (!e || generation != _generation || !_hasVisibleHolder(*e) || e->requestId != id)
        return;
    if (!_env.canExecuteCommands()) {
        _pauseRequests(true);
        return;
    }
    _scheduleStartup();
    // The gate may have closed just now, in which case _pauseRequests has already taken this
    // request back.
    if (!_released || e->requestId != id)
        return;
    // Set before the call, so that a pause from here on leaves the query alone and does not
    // restore it as unsent.
    e->sent = true;
    e->wanted = false;
    detach(_send(weak, *e->request, _generation));
}

// The arguments are taken by value because they must outlive the caller while the coroutine waits.
// Success needs no work here, as the bars arrive in _onHistory; only a failure is recorded.
QCoro::Task<> MarketWatchSparklineDataManager::_send(std::weak_ptr<Entry> weak, mds::ChartRequest request,
                                                     int generation)
{
    QPointer<MarketWatchSparklineDataManager> self(this);
    const void *client = _env.client();
    mds::RequestResult result{false, QString(), Json::object()};
    try {
        QCoro::Task<mds::RequestResult> call = _env.queryChart(request);
        result = co_await std::move(call);
    } catch (const std::exception &) {
        result.ok = false;
    }
    // After the wait the manager may be gone, and a failure from an earlier generation or client
    // says nothing about the entry as it is now.
    if (!self || result.ok || self->_generation != generation || self->_env.client() != client)
        co_return;
    self->_inFlight.erase(request.reqId);
    const EntryPtr e = weak.lock();
    if (e && e->requestId == request.reqId) {
        e->requestId.reset();
        self->_markFailed(*e);
    }
}

// loadedHour stays set, so _load does not repeat a failed query by itself; the entry has to be
// marked stale first, as _retryFailedEntry does.
void MarketWatchSparklineDataManager::_markFailed(Entry &entry)
{
    entry.failed = true;
    entry.reloading = false;
    entry.backoff->noteRateLimited();
}

void MarketWatchSparklineDataManager::retryFailed(const SymbolModel *model, const SparklinePoints *list)
{
    if (!hasLease(model, list))
        return;
    _retryFailedEntry(_entry(_domain, model->name()), _generation);
}

void MarketWatchSparklineDataManager::_retryFailedEntry(const std::weak_ptr<Entry> &weak, int generation)
{
    if (_disposed)
        return;
    _ensureScope();
    const EntryPtr e = weak.lock();
    if (!e || generation != _generation || !e->failed || e->requestId || !_hasVisibleHolder(*e)
        || !_env.canExecuteCommands())
        return;
    // When the back-off accepts the call, it runs this method again later with the same
    // generation, and all the tests above are made anew.
    if (e->backoff->enqueueIfBackoff([this, weak, generation] { _retryFailedEntry(weak, generation); }))
        return;
    e->failed = false;
    e->stale = true;
    _load(e, _now());
}

void MarketWatchSparklineDataManager::refresh()
{
    if (_disposed)
        return;
    _ensureScope();
    const qint64 now = _now();
    if (_env.canExecuteCommands()) {
        if (_disconnectedAt)
            for (const EntryPtr &e : _entries) {
                if (e->domain != _domain)
                    continue;
                // A query that went out before the link went down was lost with it: its answer
                // never comes, and the entry would wait for it for good.
                const bool lostWithTheLink = e->requestId && e->sent;
                // After more than an hour without a link the series has a hole that needs a new
                // query. After a shorter outage it is kept, and _onQuote checks for a gap when
                // quotes return.
                const bool longDown = now - *_disconnectedAt > kHourMs && (e->loadedHour || e->hasData);
                if (!lostWithTheLink && !longDown)
                    continue;
                if (e->requestId)
                    _inFlight.erase(*e->requestId);
                e->requestId.reset();
                e->reloading = false;
                e->sharedSources.clear();
                e->stale = true;
            }
        _disconnectedAt.reset();
        _disconnected = false;
    } else {
        _pauseRequests(true);
    }
    const std::vector<EntryPtr> entries = _entries;
    for (const EntryPtr &e : entries)
        if (_hasVisibleHolder(*e)) {
            _publish(e);
            _load(e, now);
        }
}

// ---- removal

void MarketWatchSparklineDataManager::_pruneIdleEntries(qint64 now)
{
    // Works on a copy because _removeEntry erases from _entries.
    const std::vector<EntryPtr> entries = _entries;
    for (const EntryPtr &e : entries) {
        if (!e->holders.empty() || e->wanted)
            continue;
        // Trimming to the current day comes first, so that bars which have aged out do not keep
        // the entry.
        _publishNow(*e, now);
        if (!e->historyBars.empty() || !e->quoteBars.empty())
            continue;
        // An entry without bars stays for a day after its load, so an empty answer is remembered:
        // at hour 500 one loaded in hour 476 stays and one loaded in hour 475 goes.
        if (e->loadedHour && *e->loadedHour >= _hourOf(now) - 24)
            continue;
        _removeEntry(e);
    }
}

void MarketWatchSparklineDataManager::_retire(const EntryPtr &e)
{
    // Holders of the series see it end empty; its back-off holds no query any more.
    e->backoff->disposeBackoff();
    // Set before _publish, which then empties the points at once; otherwise the publish would wait
    // for a frame.
    e->removed = true;
    _publish(e);
    e->historyBars.clear();
    e->historyValidUntil.clear();
    e->quoteBars.clear();
    e->quoteTimes.clear();
    e->holders.clear();
    e->wanted = false;
}

void MarketWatchSparklineDataManager::_removeEntry(const EntryPtr &e)
{
    const auto it = std::find(_entries.begin(), _entries.end(), e);
    if (it == _entries.end())
        return;
    // The argument must not refer into _entries itself, as this would destroy it; the callers pass
    // elements of a copy.
    _entries.erase(it);
    _quoteRoutes.clear();
    if (auto d = _byDomain.find(e->domain); d != _byDomain.end()) {
        d->remove(e->symbol);
        if (d->isEmpty())
            _byDomain.erase(d);
    }
    _scheduler.cancelFor(e->serial);
    if (e->requestId)
        _inFlight.erase(*e->requestId);
    _retire(e);
}

void MarketWatchSparklineDataManager::removeSymbol(const QString &name)
{
    // Notes the request id at removal. Charts of other screens asked for up to then are refused,
    // so a late answer does not bring the entry back.
    _removedAt[name] = ChartCommand::getCommandReqId();
    const std::vector<EntryPtr> entries = _entries;
    for (const EntryPtr &e : entries)
        if (e->symbol == name)
            _removeEntry(e);
    _cancelIdleTimers();
}

// An empty set removes every entry, and each removed name is noted as in removeSymbol().
void MarketWatchSparklineDataManager::retainSymbols(const QSet<QString> &names)
{
    if (_disposed)
        return;
    _ensureScope();
    const std::vector<EntryPtr> entries = _entries;
    for (const EntryPtr &e : entries)
        if (!names.contains(e->symbol)) {
            _removedAt[e->symbol] = ChartCommand::getCommandReqId();
            _removeEntry(e);
        }
    _cancelIdleTimers();
}

// Prepares a series without a lease. The wanted mark keeps the entry from being pruned, but the
// query itself still waits for a visible row.
void MarketWatchSparklineDataManager::requestSymbol(const QString &name)
{
    if (_disposed || name.isEmpty())
        return;
    initialize();
    _ensureScope();
    const qint64 now = _now();
    const EntryPtr e = _entryFor(name);
    _publish(e);
    if (!e->loadedHour || e->stale) {
        e->wanted = true;
        _load(e, now);
    }
}

void MarketWatchSparklineDataManager::_cancelIdleTimers()
{
    if (!_hasWork())
        _cancelStartup();
}

void MarketWatchSparklineDataManager::clear()
{
    if (_scope) {
        _scopeFloorId = ChartCommand::getCommandReqId();
        _primaryFloorId = _scopeFloorId;
    }
    _removedAt.clear();
    ++_generation;
    _cancelStartup();
    _released = false;
    _startupBegan.reset();
    _primarySeen.clear();
    _primarySettled.clear();
    _noPrimarySince.reset();
    _scheduler.cancelAll();
    _disconnectedAt.reset();
    _disconnected = false;
    _inFlight.clear();
    // The entries leave the manager before they are retired, since _retire notifies observers and
    // one that calls back should find none of them here.
    const std::vector<EntryPtr> entries = std::exchange(_entries, {});
    _byDomain.clear();
    _quoteRoutes.clear();
    for (const EntryPtr &e : entries) {
        _retire(e);
    }
    _scope.reset();
    _client = nullptr;
    _account.clear();
    _domain.clear();
    _domainNumber.reset();
    _scopeChecked = false;
}

void MarketWatchSparklineDataManager::dispose()
{
    if (_disposed)
        return;
    // Set before clear(), so that calls made by observers during the clearing return at once.
    _disposed = true;
    clear();
    _subscriptions.clear();
    _frame.cancel();
    _publishQueue.clear();
}

// ---- series: history, quotes, publishing

bool MarketWatchSparklineDataManager::_isH1(const mds::ChartRequest &request)
{
    return request.type == mds::ChartType::minute && request.groupSize == 60
           && (request.interval.isEmpty() || request.interval == QLatin1String("60"));
}

// Bars of another screen fit only if they were asked for after the scope began and after the
// symbol was last removed, for the dictionary's present symbol object, and in the price mode now
// in use.
bool MarketWatchSparklineDataManager::_canShare(const mds::ChartRequest &request, const mds::SymbolPtr &symbol,
                                                mds::OHLCPriceMode mode) const
{
    if (request.reqId <= _scopeFloorId || _removedAt.value(request.sym, 0) >= request.reqId || _disconnected
        || !_env.canExecuteCommands())
        return false;
    if (!symbol || symbol->code != request.sym || _env.symbol(request.sym) != symbol)
        return false;
    return mode == _env.priceMode();
}

std::optional<MarketWatchSparklineDataManager::SharedSource>
MarketWatchSparklineDataManager::_sharedSource(const mds::ChartRequest &request) const
{
    if (request.reqId <= _scopeFloorId || _removedAt.value(request.sym, 0) >= request.reqId || _disconnected
        || !_env.canExecuteCommands() || !_chartRequestsSource)
        return std::nullopt;
    for (const ChartRequestSource &source : _chartRequestsSource()) {
        const mds::ChartRequest &r = source.request;
        if (r.reqId != request.reqId || r.sym != request.sym || !_isH1(r))
            continue;
        if (!_canShare(request, source.symbol, source.priceMode) || ms(r.endTime) <= 0)
            continue;
        return SharedSource{false, source.priceMode, r, source.symbol};
    }
    return std::nullopt;
}

void MarketWatchSparklineDataManager::_onHistory(const mds::ChartData &data)
{
    if (_disposed)
        return;
    _ensureScope();
    const mds::ChartRequest &r = data.request;
    const bool endMark = data.isEndOfReqMark();
    // Done before the interval test, because a priority chart of any interval counts for the gate.
    if (endMark)
        _settlePrimary(r, nullptr);
    if (!_isH1(r))
        return;

    EntryPtr e;
    std::optional<mds::ChartRequest> q;
    std::optional<SharedSource> source;
    const auto own = _inFlight.find(r.reqId);
    const bool ownReply = own != _inFlight.end();
    if (ownReply) {
        e = own->second.lock();
        if (!e)
            return;
        q = e->request;
    } else {
        e = _entry(_domain, r.sym);
        const SharedSource *known = nullptr;
        if (e)
            if (const auto k = e->sharedSources.find(r.reqId); k != e->sharedSources.end())
                known = &k->second;
        // By the end mark the request may no longer be among the open ones, so the source
        // remembered from its bars is preferred.
        if (endMark && known && known->hasData && _canShare(r, known->symbol, known->priceMode))
            source = SharedSource{false, known->priceMode, known->request, known->symbol};
        else
            source = _sharedSource(r);
        if (!source)
            return;
        q = source->request;
        if (endMark && !e)
            return;
        // Shared bars make an entry even when no row has leased it, so a later lease finds the
        // series there.
        if (!e)
            e = _entryFor(r.sym);
        // Requests up to the last finished one are closed, and a late part of one is ignored
        // unless it is still being followed.
        if (r.reqId <= e->sharedHighWater && !e->sharedSources.count(r.reqId))
            return;
        std::set<qint64> open;
        if (_chartRequestsSource)
            for (const ChartRequestSource &s : _chartRequestsSource())
                open.insert(s.request.reqId);
        std::erase_if(e->sharedSources,
                      [&](const auto &item) { return !item.second.hasData && !open.count(item.first); });
        if (!e->sharedSources.count(r.reqId))
            e->sharedSources[r.reqId] = SharedSource{false, source->priceMode, *q, source->symbol};
    }
    if (!q || r.sym != e->symbol)
        return;
    const qint64 now = _now();

    if (endMark) {
        if (!ownReply) {
            e->sharedHighWater = std::max(e->sharedHighWater, r.reqId);
            const auto k = e->sharedSources.find(r.reqId);
            const bool hadData = k != e->sharedSources.end() && k->second.hasData;
            if (k != e->sharedSources.end())
                e->sharedSources.erase(k);
            const qint64 t = e->lastQuoteAt && *e->lastQuoteAt > now ? *e->lastQuoteAt : now;
            // A shared answer replaces the entry's own query if it brought bars and is recent
            // enough. For a stale entry at 12:00, a request ending at 11:20 will do, while one
            // ending at 10:30 is over an hour old and leaves the entry's own query in place.
            if (hadData && ((!e->stale && !e->reloading) || t - ms(q->endTime) <= kHourMs)) {
                std::erase_if(e->sharedSources, [&](const auto &item) { return item.first <= e->sharedHighWater; });
                _scheduler.cancelFor(e->serial);
                if (e->requestId)
                    _inFlight.erase(*e->requestId);
                e->requestId.reset();
                e->loadedHour = _hourOf(ms(q->endTime));
                e->sent = true;
                e->wanted = false;
                e->stale = false;
                e->reloading = false;
            }
            _cancelIdleTimers();
        } else {
            _inFlight.erase(r.reqId);
            e->requestId.reset();
            e->reloading = false;
            // An end mark without a single usable bar in the window counts as a failure.
            if (!e->ownDelivered)
                _markFailed(*e);
        }
        _publish(e);
        return;
    }

    const qint64 cutoff = now - kDayMs;
    const qint64 start = q->startTime ? ms(*q->startTime) : cutoff;
    const qint64 end = ms(q->endTime);
    for (const mds::ChartBar &bar : data.bars) {
        if (bar.isEmpty() || !usable(bar.close) || !usable(bar.open) || !usable(bar.high) || !usable(bar.low))
            continue;
        const qint64 t = ms(bar.time);
        if (t < cutoff || t < start || t > end)
            continue;
        const qint64 hour = _hourOf(t);
        // A bar speaks for its hour only up to the end of its request: the 10:00 bar of a request
        // that ended at 10:25 is valid until 10:25, a finished hour until 11:00.
        const qint64 validUntil = std::min((hour + 1) * kHourMs, end);
        // Answers can arrive in any order. A bar valid until 10:25 does not replace one of the
        // same hour valid until 10:40; equal validity lets the newer arrival in.
        bool better = false;
        for (auto it = e->historyValidUntil.lower_bound(hour * kHourMs);
             it != e->historyValidUntil.end() && _hourOf(it->first) == hour; ++it)
            if (it->second > validUntil)
                better = true;
        if (better)
            continue;
        e->historyBars[t] = bar;
        e->historyValidUntil[t] = validUntil;
        e->hasData = true;
        e->failed = false;
        e->backoff->clearBackoff();
        if (ownReply)
            e->ownDelivered = true;
        else
            e->sharedSources[r.reqId] = SharedSource{true, source->priceMode, *q, source->symbol};
    }
    _publish(e);
}

void MarketWatchSparklineDataManager::_onQuote(const mds::MarketData &quote)
{
    if (_disposed)
        return;
    // The scope is read again only after an account, client or link event, or when the client
    // object changed; everything else on this path is per quote.
    if (!_scopeChecked || _env.client() != _client)
        _ensureScope();
    if (_disconnected || !quote.symbol || !_env.canExecuteCommands())
        return;
    if (quote.type != mds::MarketDataType::L1 && quote.type != mds::MarketDataType::L2)
        return;
    if (quote.domain >= 0 && _domainNumber != quote.domain)
        return;
    const EntryPtr e = _quoteEntry(quote.symbol);
    // Quotes only extend a series that history has begun, and only for the symbol object the
    // dictionary holds now.
    if (!e || !e->hasData || _env.symbol(quote.symbol->code) != quote.symbol)
        return;
    const qint64 now = _now();
    const qint64 t = quote.serverTimeMs;
    // Quote times may repeat but not go back, so the close of an hour is the latest price.
    if (t <= 0 || t < now - kDayMs || (e->lastQuoteAt && t < *e->lastQuoteAt))
        return;

    double price = 0;
    const mds::OHLCPriceMode mode = _env.priceMode();
    const bool needBid = mode != mds::OHLCPriceMode::a;
    const bool needAsk = mode != mds::OHLCPriceMode::b;
    if ((needBid && (quote.bids.empty() || !usable(quote.bids.front().price)))
        || (needAsk && (quote.asks.empty() || !usable(quote.asks.front().price))))
        return;
    // One mode takes the first bid, one the first ask, and the rest the mean: 1.10 and 1.20 give
    // 1.15. The sides a mode needs were checked above.
    if (mode == mds::OHLCPriceMode::b)
        price = quote.bids.front().price;
    else if (mode == mds::OHLCPriceMode::a)
        price = quote.asks.front().price;
    else
        price = (quote.bids.front().price + quote.asks.front().price) / 2;
    if (!usable(price))
        return;

    // Gap: the line would skip more than an hour that no request still covers.
    std::optional<qint64> latest = e->lastQuoteAt;
    std::optional<qint64> topHour = e->lastQuoteAt ? std::optional<qint64>(_hourOf(*e->lastQuoteAt)) : std::nullopt;
    if (!e->historyValidUntil.empty()) {
        qint64 v = 0;
        for (const auto &[key, until] : e->historyValidUntil)
            v = std::max(v, until);
        latest = latest ? std::max(*latest, v) : v;
        // Each key of historyValidUntil is also in historyBars, so there is a last bar to read
        // here.
        const qint64 h = _hourOf(e->historyBars.rbegin()->first);
        topHour = topHour ? std::max(*topHour, h) : h;
    }
    // The hour test finds what the time test misses: a 9 o'clock bar is valid until 10:00, so a
    // quote at 11:00 comes only sixty minutes later, yet 11 - 9 shows the 10 o'clock hour is
    // absent.
    const bool gap = (latest && t - *latest > kHourMs) || (topHour && _hourOf(t) - *topHour > 1);
    if (gap) {
        const mds::ChartRequest *cover = nullptr;
        for (const auto &[id, s] : e->sharedSources)
            if (s.hasData && (!cover || ms(s.request.endTime) > ms(cover->endTime)))
                cover = &s.request;
        if (!cover && e->requestId && e->request)
            cover = &*e->request;
        // A request under way that ends within an hour of the quote will close the gap. Otherwise
        // the old queries are forgotten and the entry is marked stale, which leads to a new load
        // below.
        if (!cover || t - ms(cover->endTime) > kHourMs) {
            if (e->requestId)
                _inFlight.erase(*e->requestId);
            e->requestId.reset();
            e->reloading = false;
            e->sharedSources.clear();
            e->stale = true;
        }
    }

    const qint64 hourStart = _hourOf(t) * kHourMs;
    auto [bucket, created] = e->quoteBars.try_emplace(hourStart);
    mds::ChartBar &bar = bucket->second;
    if (created) {
        bar.time = QDateTime::fromMSecsSinceEpoch(hourStart, Qt::UTC);
        bar.open = bar.high = bar.low = bar.close = price;
        bar.volume = 0;
    } else {
        bar.high = std::max(bar.high, price);
        bar.low = std::min(bar.low, price);
        bar.close = price;
    }
    // _publishNow compares this time with the history bar's validity to choose the close.
    e->quoteTimes[hourStart] = t;
    e->lastQuoteAt = t;
    _publish(e);
    if (e->stale) {
        e->wanted = true;
        _load(e, now);
    }
}

void MarketWatchSparklineDataManager::_publish(const EntryPtr &entry)
{
    if (entry->removed) {
        entry->points->edit().clear();
        entry->points->notify();
        return;
    }
    // At most one publish per entry per frame: quotes arrive far faster than a row can show them.
    entry->publishGeneration = _generation;
    // The generation above is renewed even for an entry already queued, so a publish asked for
    // again after a scope change is not skipped.
    if (entry->publishQueued)
        return;
    entry->publishQueued = true;
    _publishQueue.push_back(entry);
    _frame.request();
}

void MarketWatchSparklineDataManager::flushPublishes()
{
    _frame.cancel();
    // The queue is taken out first, so that a publish requested by an observer goes into the next
    // frame.
    const std::vector<std::weak_ptr<Entry>> queue = std::exchange(_publishQueue, {});
    const qint64 now = _now();
    for (const std::weak_ptr<Entry> &weak : queue) {
        const EntryPtr e = weak.lock();
        if (!e)
            continue;
        e->publishQueued = false;
        if (e->removed || e->publishGeneration == _generation)
            _publishNow(*e, now);
    }
}

void MarketWatchSparklineDataManager::_publishNow(Entry &e, qint64 now)
{
    if (e.removed) {
        e.points->edit().clear();
        e.points->notify();
        return;
    }
    if (_disposed || _entry(e.domain, e.symbol).get() != &e)
        return;
    // Server time can run ahead of the local clock; the window then ends at the last quote, so
    // that its bar is not cut off.
    const qint64 top = e.lastQuoteAt && *e.lastQuoteAt > now ? *e.lastQuoteAt : now;
    const qint64 bottom = top - kDayMs;
    // The bars are trimmed before their side table, which keeps only the keys that still have a
    // bar.
    auto window = [&](std::map<qint64, mds::ChartBar> &bars, std::map<qint64, qint64> &side) {
        std::erase_if(bars, [&](const auto &item) { return item.first < bottom || item.first > top; });
        std::erase_if(side, [&](const auto &item) { return !bars.count(item.first); });
    };
    window(e.historyBars, e.historyValidUntil);
    window(e.quoteBars, e.quoteTimes);

    std::vector<mds::ChartBar> &list = e.points->edit();
    list.clear();
    // History bars by time; a quote bar folds in the history bars of its hour.
    auto history = e.historyBars.begin();
    auto quote = e.quoteBars.begin();
    while (history != e.historyBars.end() || quote != e.quoteBars.end()) {
        // A finished list counts as infinitely late, so the other one is drained. Hours with
        // neither kind of bar are left out, not filled.
        const qint64 nextHistoryHour = history != e.historyBars.end() ? _hourOf(history->first) : LLONG_MAX;
        const qint64 nextQuoteHour = quote != e.quoteBars.end() ? _hourOf(quote->first) : LLONG_MAX;
        if (nextHistoryHour < nextQuoteHour) {
            list.push_back(history->second);
            ++history;
            continue;
        }
        const mds::ChartBar &qb = quote->second;
        mds::ChartBar merged = qb;
        const mds::ChartBar *first = nullptr;
        const mds::ChartBar *last = nullptr;
        qint64 lastKey = 0;
        for (; history != e.historyBars.end() && _hourOf(history->first) == nextQuoteHour; ++history) {
            if (!first)
                first = &history->second;
            last = &history->second;
            lastKey = history->first;
            merged.high = std::max(merged.high, history->second.high);
            merged.low = std::min(merged.low, history->second.low);
        }
        if (first) {
            merged.open = first->open;
            merged.volume = last->volume;
            const auto valid = e.historyValidUntil.find(lastKey);
            const auto quoted = e.quoteTimes.find(quote->first);
            // The later knowledge gives the close: with history valid until 10:25 and a quote at
            // 10:40 the quote's price wins, while for a finished hour, valid until 11:00, a quote
            // at 10:59 gives way to history.
            const bool quoteNewer = valid == e.historyValidUntil.end()
                                    || (quoted != e.quoteTimes.end() && quoted->second > valid->second);
            merged.close = quoteNewer ? qb.close : last->close;
        } else {
            merged.volume = 0;
        }
        list.push_back(merged);
        ++quote;
    }
    e.points->notify();
}
