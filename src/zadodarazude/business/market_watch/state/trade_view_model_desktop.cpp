/*
 * Holds the state behind the market watch page: the symbol groups, the expanded row with its daily
 * change, the search mode and the user's add, remove and star actions. onInit attaches the event
 * listeners and creates the list view model, which calls onListReady when a load ends; a built
 * list then restores the expanded row, rebuilds the search list and tells the chart panel which
 * symbols are gone. User actions keep the lists in memory, the stored lists, the sparkline loader
 * and the client's symbol subscriptions in step, then call notify. Clean-up stops the sparkline
 * loader and the daily change before it drops the rows they work on.
 */
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/market_watch/state/chart_panel.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <algorithm>

namespace {

const QString kDefaultExpandSymbol = QStringLiteral("EUR/USD");

QString nameOrNull(const SymbolModelPtr &row)
{
    return row ? row->name() : QStringLiteral("null");
}

QString listText(const QStringList &names)
{
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool hasRowNamed(const std::vector<SymbolModelPtr> &rows, const QString &name)
{
    return std::any_of(rows.begin(), rows.end(), [&](const SymbolModelPtr &row) { return row->name() == name; });
}

// Lets a coroutine run with nobody awaiting it: a QCoro task starts at once and goes on after its
// Task object is destroyed.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

// --- TradeViewModelDesktop ---

TradeViewModelDesktop::TradeViewModelDesktop()
    : sparklineManager(std::make_unique<MarketWatchSparklineDataManager>(
          [] {
              // The panel is looked up at each call, not captured, so the loader follows a panel
              // that is filled in or withdrawn later.
              ChartPanel *panel = ChartPanel::filled();
              return panel ? panel->chartRequests() : std::vector<MarketWatchSparklineDataManager::ChartRequestSource>{};
          },
          []() -> std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> {
              ChartPanel *panel = ChartPanel::filled();
              // No panel gives nullopt and not an empty map: the first means there is no chart
              // data, the second that no open pane shows a symbol.
              return panel ? panel->priorityCharts() : std::nullopt;
          }))
{
}

TradeViewModelDesktop::~TradeViewModelDesktop()
{
    // Clean-up has to start here, since this class's members and overrides are gone by the time
    // the base destructor runs.
    cleanup();
}

void TradeViewModelDesktop::onInit()
{
    sparklineManager->initialize();
    mds::EventBus &bus = mds::businessEventBus();
    if (_symbolListSubscription)
        _symbolListSubscription->cancel();
    _symbolListSubscription = bus.subscribe<std::vector<mds::SymbolPtr>>(
        this, [this](const std::vector<mds::SymbolPtr> &symbols) {
            // A switched-to account's list says nothing about which series the signed-in
            // account keeps.
            const UserInfo &user = Session::instance().userInfo();
            // An empty defaultAccount means the current account is the signed-in one. With default
            // A and current account B the names are not passed on, though refresh() below still
            // runs.
            const QString signedIn = user.defaultAccount.isEmpty() ? user.account : user.defaultAccount;
            if (!user.account.isEmpty() && user.account == signedIn) {
                QSet<QString> names;
                names.reserve(qsizetype(symbols.size()));
                for (const mds::SymbolPtr &symbol : symbols)
                    if (symbol)
                        names.insert(symbol->code);
                sparklineManager->retainSymbols(names);
            }
            sparklineManager->refresh();
        });
    _subscriptions.push_back(bus.subscribe<mds::ConnectionStatus>(this, [this](const mds::ConnectionStatus &status) {
        // After a login the mode is synced with changed set to true, so the row's old value is
        // cleared even if the subscriber was still running.
        if (status == mds::ConnectionStatus::loginOut)
            _stopDailyChange();
        else if (status == mds::ConnectionStatus::loginDone)
            _syncDailyChangeMode(true);
    }));
    _subscriptions.push_back(bus.subscribe<WSMsgType>(this, [this](const WSMsgType &type) {
        // The new day starts without a daily bar.
        if (type == WSMsgType::dailyRefresh && dailyChangeSubscriber && dailyChangeSymbol)
            dailyChangeSymbol->clearDailyChange();
    }));
    _subscriptions.push_back(
        bus.subscribe<mds::DisplayNamesChanged>(this, [this](const mds::DisplayNamesChanged &) { notify(); }));
    // The callback holds a bare this, so the list view model must not outlive this object;
    // onCleanup clears and drops it.
    tradeListViewModel = std::make_unique<TradeListViewModel>([this](bool built) { onListReady(built); });
    // The settings dialog's market watch section changes what the rows show; other settings
    // leave the market watch as it is.
    if (_settingsSubscription)
        _settingsSubscription->cancel();
    _settingsSubscription = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &text) {
        if (text == QLatin1String("settingsMarketWatchChanged"))
            notify();
    });
}

void TradeViewModelDesktop::clear()
{
    cleanup();
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    // Another instance may be registered under the tag by now, and its entry has to stay.
    if (registry.findObject(kTag) == this)
        registry.remove(kTag);
}

// --- read-only views ---

std::vector<TradeListModelPtr> TradeViewModelDesktop::usedTradeList() const
{
    if (!tradeListViewModel)
        return {};
    const std::vector<TradeListModelPtr> &used = tradeListViewModel->usedTradeList;
    // Drops the favourites, the list with index 0, from the front: indexes 0, 1, 2 give 1, 2. The
    // result is a new vector of the same shared lists, so editing a list's symbolModels through it
    // changes the real list.
    auto first = used.begin();
    while (first != used.end() && (*first)->index() == 0)
        ++first;
    return std::vector<TradeListModelPtr>(first, used.end());
}

std::vector<TradeListModelPtr> TradeViewModelDesktop::unUseTradeList() const
{
    return tradeListViewModel ? tradeListViewModel->unusedTradeList : std::vector<TradeListModelPtr>();
}

TradeListModelPtr TradeViewModelDesktop::favoriteListModel() const
{
    if (!tradeListViewModel)
        return nullptr;
    for (const TradeListModelPtr &list : tradeListViewModel->usedTradeList) {
        if (list->index() == 0)
            return list;
    }
    return nullptr;
}

std::vector<SymbolModelPtr> TradeViewModelDesktop::usedSymbolModels() const
{
    std::vector<SymbolModelPtr> rows;
    for (const TradeListModelPtr &list : usedTradeList())
        rows.insert(rows.end(), list->symbolModels.begin(), list->symbolModels.end());
    return rows;
}

bool TradeViewModelDesktop::hasExpandedSymbolInUse() const
{
    const std::vector<TradeListModelPtr> used = usedTradeList();
    // Groups without rows do not count: an expanded symbol is in use only while some group has a
    // row to show.
    const bool anyRows = std::any_of(used.begin(), used.end(),
                                     [](const TradeListModelPtr &list) { return !list->symbolModels.empty(); });
    return anyRows && expandSymbol && !expandSymbol->name().isEmpty();
}

std::vector<std::shared_ptr<TradeSymbolInterface>> TradeViewModelDesktop::currentTradeList() const
{
    if (!tradeListViewModel)
        return {};
    // Search works on the prepared list, which also holds the symbols not in use; the search text
    // is not applied here.
    if (listEditMode() == TradeEditMode::search)
        return allTradeList;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    for (const TradeListModelPtr &list : usedTradeList()) {
        // A group without rows gets no header, and a collapsed one gives its header alone. An open
        // group of 3 and a collapsed group of 2 make 1 + 3 + 1 = 5 items.
        if (list->symbolModels.empty())
            continue;
        items.push_back(list);
        if (list->isExpanded)
            items.insert(items.end(), list->symbolModels.begin(), list->symbolModels.end());
    }
    return items;
}

// --- page state ---

void TradeViewModelDesktop::resetMode()
{
    listSearchText.reset();
    favoriteSearchText.reset();
    listEditMode.set(TradeEditMode::normal);
    favoriteEditMode.set(TradeEditMode::normal);
}

void TradeViewModelDesktop::setListSearchText(const std::optional<QString> &text)
{
    if (text && !text->isEmpty()) {
        listSearchText = text;
        listEditMode.set(TradeEditMode::search);
    } else {
        listSearchText.reset();
        // Empty text ends a search but leaves another edit mode as it is.
        if (listEditMode() == TradeEditMode::search)
            listEditMode.set(TradeEditMode::normal);
    }
    notify();
}

void TradeViewModelDesktop::updateListModel(TradeListModelAbstract &list)
{
    list.isExpanded = !list.isExpanded;
    notify();
}

// --- lists ready ---

void TradeViewModelDesktop::onListReady(bool built)
{
    // Set on either outcome, since the load has ended; the steps below need freshly built lists.
    retrieved = true;
    if (!built)
        return;
    sparklineManager->refresh();
    resetMode();
    // The expanded row is settled before the scroll request and the chart panel call, because both
    // read expandSymbol.
    _initSymbolsExpandStatus();
    notify();
    scrollExpandSymbolToTop();
    _initAllTradeList();
    _initChartPanelSymbols();
}

SymbolModelPtr TradeViewModelDesktop::findDefaultExpandSymbol(const std::vector<TradeListModelPtr> &lists)
{
    // Two passes, so that the default name in a later list still wins over the first row of an
    // earlier one. Without it the first row of the first non-empty list is taken, and null is
    // returned when there are no rows.
    for (const TradeListModelPtr &list : lists) {
        for (const SymbolModelPtr &row : list->symbolModels) {
            if (row->name() == kDefaultExpandSymbol)
                return row;
        }
    }
    for (const TradeListModelPtr &list : lists) {
        if (!list->symbolModels.empty())
            return list->symbolModels.front();
    }
    return nullptr;
}

void TradeViewModelDesktop::_initSymbolsExpandStatus()
{
    const std::vector<TradeListModelPtr> used = usedTradeList();
    if (expandSymbol) {
        // The rebuilt lists hold new row objects: the name carries the choice over.
        const QString name = expandSymbol->name();
        SymbolModelPtr found;
        for (const TradeListModelPtr &list : used) {
            for (const SymbolModelPtr &row : list->symbolModels) {
                if (row->name() == name) {
                    found = row;
                    break;
                }
            }
            if (found)
                break;
        }
        if (found)
            found->isExpanded = true;
        expandSymbol = found;
    }
    // Reached when there was no choice or its name has left the lists in use. A row closed by the
    // user leaves no choice either, so a rebuild opens the default row again.
    if (!expandSymbol) {
        expandSymbol = findDefaultExpandSymbol(used);
        if (expandSymbol)
            expandSymbol->isExpanded = true;
    }
    _setDailyChangeSymbol(expandSymbol);
}

void TradeViewModelDesktop::_initAllTradeList()
{
    allTradeList.clear();
    const std::vector<TradeListModelPtr> unused = unUseTradeList();
    for (const TradeListModelPtr &list : usedTradeList()) {
        allTradeList.push_back(list);
        // A copy, so that the unused symbols added below stay out of the group in use. A group
        // with A and C, and an unused one of the same title with B, give one header followed by
        // the three rows in group order. An unused group whose title matches no group in use is
        // left out.
        std::vector<SymbolModelPtr> rows = list->symbolModels;
        const QString title = list->title();
        const auto same = std::find_if(unused.begin(), unused.end(),
                                       [&](const TradeListModelPtr &other) { return other->title() == title; });
        if (same != unused.end())
            rows.insert(rows.end(), (*same)->symbolModels.begin(), (*same)->symbolModels.end());
        TradeListViewModel::sortGroupSymbols(rows, title);
        allTradeList.insert(allTradeList.end(), rows.begin(), rows.end());
    }
}

void TradeViewModelDesktop::_initChartPanelSymbols()
{
    // A list that has not come from the server is no ground for clearing chart panes.
    if (!tradeListViewModel || !tradeListViewModel->isLoadedFromServer)
        return;
    QStringList removed;
    ChartPanel *panel = ChartPanel::filled();
    if (panel) {
        const std::vector<TradeListModelPtr> used = usedTradeList();
        const TradeListModelPtr favourites = favoriteListModel();
        for (const QString &title : panel->paneTitles()) {
            if (title.isEmpty())
                continue;
            // A starred symbol keeps its pane even when no group in use holds it.
            const bool present =
                std::any_of(used.begin(), used.end(),
                            [&](const TradeListModelPtr &list) { return hasRowNamed(list->symbolModels, title); })
                || (favourites && hasRowNamed(favourites->symbolModels, title));
            if (!present)
                removed.append(title);
        }
    }
    // paneTitles() is a set without a fixed order; sorting makes the result and the log the same
    // from run to run.
    removed.sort();
    Log::d(QStringLiteral("TradeViewModelDesktop ==== The expand symbol is ") + nameOrNull(expandSymbol)
           + QStringLiteral(", and remove ") + QString::number(removed.size()) + QStringLiteral(" symbols ")
           + listText(removed));
    // Called with an empty removed list as well, because it also hands over the expanded symbol.
    if (panel)
        panel->setSymbols(removed, expandSymbol ? expandSymbol->name() : QString());
    _logIfChartEmptyAfterMarketWatchSync(removed);
}

void TradeViewModelDesktop::_logIfChartEmptyAfterMarketWatchSync(const QStringList &removed)
{
    const std::vector<SymbolModelPtr> rows = usedSymbolModels();
    ChartPanel *panel = ChartPanel::filled();
    // Runs after setSymbols, when rows in use should have given the chart something to show.
    // Without rows, a panel or a chart page there is nothing to compare.
    if (rows.empty() || !panel)
        return;
    const std::optional<ChartPanel::State> state = panel->chartState();
    if (!state || !state->isEmpty)
        return;
    QStringList sample;
    for (size_t i = 0; i < rows.size() && i < 8; ++i)
        sample.append(rows[i]->name());
    Log::e(QStringLiteral("WARNING!!! TradeViewModelDesktop - Market Watch has used symbols, but chart model is still "
                          "empty after onSetSymbols (usedSymbolCount=")
           + QString::number(rows.size()) + QStringLiteral(", sampleUsedSymbols=") + listText(sample)
           + QStringLiteral(", expandSymbol=") + nameOrNull(expandSymbol) + QStringLiteral(", removedCount=")
           + QString::number(removed.size()) + QStringLiteral(", sampleRemovedSymbols=")
           + listText(removed.mid(0, 8)) + QStringLiteral(", multiChart=") + QString::number(state->panes)
           + QStringLiteral(", chartTitles=") + QString::number(state->titles) + QStringLiteral(", isEmpty=true")
           + QStringLiteral(", retrieved=") + (retrieved ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(", vModelReady=") + (tradeListViewModel ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(")."));
}

// --- expanded row ---

void TradeViewModelDesktop::openSymbol(const SymbolModelPtr &row)
{
    if (!row)
        return;
    // The old row is collapsed before the new one is expanded, so opening the row that is already
    // open leaves it open.
    if (expandSymbol)
        expandSymbol->isExpanded = false;
    row->isExpanded = true;
    expandSymbol = row;
    _setDailyChangeSymbol(row);
    // Drops a pending scroll to the top: a row opened here stays where it is in the list.
    expandSymbolKey = false;
    notify();
}

void TradeViewModelDesktop::closeSymbol(const SymbolModelPtr &row)
{
    // The row passed in need not be the expanded one, so both are collapsed. dailyChangeSymbol is
    // left alone, and its bar subscription goes on.
    if (expandSymbol)
        expandSymbol->isExpanded = false;
    if (row)
        row->isExpanded = false;
    expandSymbol = nullptr;
    expandSymbolKey = false;
    notify();
}

void TradeViewModelDesktop::scrollExpandSymbolToTop()
{
    // Each request takes a new number, which outdates alignments still under way. If one started
    // as 4 and the number is now 5, finishAlign(4) does nothing and finishAlign(5) completes it.
    // The number rises even without an expanded row, which cancels older ones too.
    ++alignGeneration;
    if (expandSymbol)
        expandSymbolKey = true;
}

void TradeViewModelDesktop::alignExpandSymbolIfPending()
{
    // Starts a pending alignment afresh under a new number, so the end of the earlier one no
    // longer counts.
    if (expandSymbolKey)
        ++alignGeneration;
}

void TradeViewModelDesktop::finishAlign(int generation)
{
    if (generation == alignGeneration && expandSymbolKey) {
        expandSymbolKey = false;
        notify();
    }
}

double TradeViewModelDesktop::expandSymbolOffset(const std::vector<std::shared_ptr<TradeSymbolInterface>> &items,
                                                 const SymbolModelPtr &row, double headerHeight, double rowHeight)
{
    if (!row)
        return 0;
    // Sums the heights above the first row of that name. With headers of 30 and rows of 50, row C
    // in header, A, B, header, C lies at 30 + 50 + 50 + 30 = 160. A row missing from items, as in
    // a collapsed group, gives 0, the same as the very top.
    const QString name = row->name();
    double offset = 0;
    for (const std::shared_ptr<TradeSymbolInterface> &item : items) {
        if (const auto *symbol = dynamic_cast<const SymbolModel *>(item.get())) {
            if (symbol->name() == name)
                return offset;
            offset += rowHeight;
        } else if (dynamic_cast<const TradeListModelAbstract *>(item.get())) {
            offset += headerHeight;
        }
    }
    return 0;
}

// --- daily change ---

bool TradeViewModelDesktop::dailyChangeConditions() const
{
    return AppConfigs::instance().serverKind == 0 && Session::instance().supportBarUpdate;
}

void TradeViewModelDesktop::_setDailyChangeSymbol(const SymbolModelPtr &row)
{
    // A late call after clean-up must not create a new subscriber that nothing would stop.
    if (isCleanedUp())
        return;
    // Compared by object, not by name: after the lists are rebuilt, the new row of the same symbol
    // counts as changed and starts without a value.
    const bool changed = row != dailyChangeSymbol;
    // The old row's value is cleared while it can still be reached; once replaced, it gets no more
    // updates and would show a stale figure.
    if (changed && dailyChangeSubscriber && dailyChangeSymbol)
        dailyChangeSymbol->clearDailyChange();
    dailyChangeSymbol = row;
    _syncDailyChangeMode(changed);
}

void TradeViewModelDesktop::_syncDailyChangeMode(bool changed)
{
    // Every change of row, login or conditions ends up here, so a missing row or a failed
    // condition also stops a subscriber that is already running.
    if (!dailyChangeSymbol || !dailyChangeConditions()) {
        _stopDailyChange();
        return;
    }
    // The listener is attached once and reads dailyChangeSymbol as each result arrives, so a
    // change of row needs no new listener.
    if (!dailyChangeSubscriber) {
        dailyChangeSubscriber = std::make_unique<ChartBarSubscriber>();
        _barSubscription = mds::businessEventBus().subscribe<mds::BarIngestResult>(
            this, [this](const mds::BarIngestResult &result) {
                // The conditions can change between bars. Stopping cancels the very subscription
                // this handler runs in, so it returns at once.
                if (!dailyChangeConditions()) {
                    _stopDailyChange();
                    return;
                }
                // There is no check of the symbol here: the row is handed each result as it comes.
                if (dailyChangeSymbol)
                    dailyChangeSymbol->updateDailyChange(result.update);
            });
        dailyChangeSymbol->clearDailyChange();
    } else if (changed) {
        dailyChangeSymbol->clearDailyChange();
    }
    // Reached by a new and a running subscriber alike, so the request carries the name of the
    // current row.
    dailyChangeSubscriber->reconcile({{1, dailyChangeSymbol->name()}}, QStringLiteral("marketWatch@dailyChange"));
}

void TradeViewModelDesktop::_stopDailyChange()
{
    if (!dailyChangeSubscriber)
        return;
    // The listener goes first, so that no further bar can refill the value cleared at the end.
    if (_barSubscription) {
        _barSubscription->cancel();
        _barSubscription.reset();
    }
    dailyChangeSubscriber->releaseAll();
    dailyChangeSubscriber.reset();
    if (dailyChangeSymbol)
        dailyChangeSymbol->clearDailyChange();
}

// --- user actions ---

void TradeViewModelDesktop::addSymbolModel(const QString &name)
{
    std::vector<TradeSymbolRecord> records;
    // Set only when a group in use took the row. The stored record is written either way, but the
    // sparkline is requested only for a row that moved.
    bool added = false;
    for (const TradeListModelPtr &unused : unUseTradeList()) {
        std::vector<SymbolModelPtr> &rows = unused->symbolModels;
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const SymbolModelPtr &row) { return row->name() == name; });
        if (it == rows.end())
            continue;
        // This copy keeps the row alive, because erasing the entry drops the list's own reference.
        const SymbolModelPtr row = *it;
        rows.erase(it);
        const QString sortKey = unused->sortKey();
        const std::vector<TradeListModelPtr> used = usedTradeList();
        // Used and unused lists of one group are paired by their sort key.
        const auto target = std::find_if(used.begin(), used.end(),
                                         [&](const TradeListModelPtr &list) { return list->sortKey() == sortKey; });
        if (target != used.end()) {
            row->isUsed = true;
            if (expandSymbol)
                expandSymbol->isExpanded = false;
            row->isExpanded = true;
            expandSymbol = row;
            _setDailyChangeSymbol(row);
            (*target)->symbolModels.insert((*target)->symbolModels.begin(), row);
            TradeListViewModel::sortGroupSymbols((*target)->symbolModels, (*target)->title());
            added = true;
        }
        records.push_back(TradeSymbolRecord{sortKey, name});
        break;
    }
    TradeManager &manager = TradeManager::instance();
    // The stored list changes at once and is then uploaded, unlike a removal, which waits for the
    // upload to succeed.
    manager.addSymbolArr(records);
    manager.startUpload(std::nullopt, {});
    listSearchText.reset();
    listEditMode.set(TradeEditMode::normal);
    notify();
    if (ChartPanel *panel = ChartPanel::filled())
        panel->changeSymbol(name);
    if (mds::RavlenClientBiz *client = AppUtils::currentServiceClient(); client && client->symbolSubscribe())
        client->symbolSubscribe()->addSymName(name, mds::EssentialSymbolType::market);
    if (added)
        sparklineManager->requestSymbol(name);
}

void TradeViewModelDesktop::removeSymbolModel(const QString &name)
{
    std::vector<TradeSymbolRecord> records;
    SymbolModelPtr row;
    for (const TradeListModelPtr &list : usedTradeList()) {
        const auto it = std::find_if(list->symbolModels.begin(), list->symbolModels.end(),
                                     [&](const SymbolModelPtr &r) { return r->name() == name; });
        if (it != list->symbolModels.end()) {
            row = *it;
            records.push_back(TradeSymbolRecord{list->sortKey(), name});
            break;
        }
    }
    // Marks the row while the upload is under way; the callback takes the mark off on success and
    // on failure.
    if (row)
        row->isRemoving.set(true);
    TradeManager &manager = TradeManager::instance();
    // Only works out the list without the symbol for the upload; the stored list is changed by
    // deleteSymbolArr in the callback, once the upload has succeeded.
    const Json edited = manager.symbolDictAfterDeleteSymbolArr(records);
    // The row leaves only once the back office has taken the new list.
    manager.needUpload = true;
    // The answer can come after this object is gone, so the callback checks the pointer before
    // using it. It holds the row by shared pointer, which lets the mark be cleared even then.
    QPointer<TradeViewModelDesktop> self(this);
    manager.startUpload(edited, [self, row, records, name](bool ok) {
        if (row)
            row->isRemoving.set(false);
        if (!ok || !self || self->isCleanedUp())
            return;
        if (self->dailyChangeSymbol && self->dailyChangeSymbol->name() == name)
            self->_setDailyChangeSymbol(nullptr);
        // The row is looked up again by name, because the lists may have been rebuilt with new row
        // objects during the upload.
        for (const TradeListModelPtr &list : self->usedTradeList()) {
            std::vector<SymbolModelPtr> &rows = list->symbolModels;
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const SymbolModelPtr &r) { return r->name() == name; });
            if (it == rows.end())
                continue;
            const SymbolModelPtr removed = *it;
            rows.erase(it);
            const QString sortKey = list->sortKey();
            const std::vector<TradeListModelPtr> unused = self->unUseTradeList();
            const auto target = std::find_if(unused.begin(), unused.end(),
                                             [&](const TradeListModelPtr &other) { return other->sortKey() == sortKey; });
            // The row goes back to the unused list of its group, from which addSymbolModel can
            // take it again; without such a list it is dropped.
            if (target != unused.end()) {
                removed->isUsed = false;
                (*target)->symbolModels.push_back(removed);
                TradeListViewModel::sortGroupSymbols((*target)->symbolModels, (*target)->title());
            }
            break;
        }
        TradeManager::instance().deleteSymbolArr(records);
        self->sparklineManager->removeSymbol(name);
        self->notify();
        if (mds::RavlenClientBiz *client = AppUtils::currentServiceClient(); client && client->symbolSubscribe())
            client->symbolSubscribe()->removeSymName(name, mds::EssentialSymbolType::market);
    });
}

void TradeViewModelDesktop::collectionSymbolModel(const QString &name)
{
    const SymbolModelPtr row = symbolMap().value(name);
    // Read before addFavoritesArr runs, since the branches below act on the earlier state: true
    // takes the star away, false gives it.
    const bool wasFavourite = TradeSymbolStorageV2Manager::instance().favoritesArr().contains(name);
    if (row) {
        if (const TradeListModelPtr favourites = favoriteListModel()) {
            std::vector<SymbolModelPtr> &rows = favourites->symbolModels;
            // A newly starred row goes to the front. It is the same object its group holds, so
            // flags such as isExpanded are shared between both places.
            if (wasFavourite)
                rows.erase(std::remove_if(rows.begin(), rows.end(),
                                          [&](const SymbolModelPtr &r) { return r->name() == name; }),
                           rows.end());
            else
                rows.insert(rows.begin(), row);
        }
    }
    TradeManager::instance().addFavoritesArr({name}, true);
    // A shown row keeps its series either way; a row shown nowhere else has one only while starred.
    if (row && !row->isUsed) {
        if (!wasFavourite)
            sparklineManager->requestSymbol(name);
        else
            sparklineManager->removeSymbol(name);
    }
    notify();
    // Starring uses the favorite type while adding and removing use market, so the two reasons for
    // a subscription are stated apart.
    if (mds::RavlenClientBiz *client = AppUtils::currentServiceClient(); client && client->symbolSubscribe()) {
        if (!wasFavourite)
            client->symbolSubscribe()->addSymName(name, mds::EssentialSymbolType::favorite);
        else
            client->symbolSubscribe()->removeSymName(name, mds::EssentialSymbolType::favorite);
    }
}

// --- account switch ---

void TradeViewModelDesktop::getBoSymbolListForDesktop()
{
    sparklineManager->refresh();
    // Dropped so that the next build picks the default row and does not look for the former
    // account's choice by name.
    expandSymbol = nullptr;
    if (!Session::instance().newLoginProcess && tradeListViewModel)
        detach(tradeListViewModel->getBoSymbolList());
}

void TradeViewModelDesktop::restartDailyBarRefreshTimer()
{
    if (tradeListViewModel)
        tradeListViewModel->restartDailyBarRefreshTimer();
}

// --- clean-up ---

void TradeViewModelDesktop::onCleanup()
{
    // The symbol-list listener goes first: nothing may re-lease series while the loader closes.
    if (_symbolListSubscription) {
        _symbolListSubscription->cancel();
        _symbolListSubscription.reset();
    }
    sparklineManager->dispose();
    // Must come before dailyChangeSymbol is set to null, because stopping also clears the value on
    // that row.
    _stopDailyChange();
    dailyChangeSymbol = nullptr;
    for (auto &subscription : _subscriptions)
        subscription.cancel();
    _subscriptions.clear();
    // Outdates alignments still under way, so a late finishAlign with an old number has no effect.
    ++alignGeneration;
    expandSymbolKey = false;
    allTradeList.clear();
    if (_settingsSubscription) {
        _settingsSubscription->cancel();
        _settingsSubscription.reset();
    }
    expandSymbol = nullptr;
    if (tradeListViewModel) {
        // Cleared while it still exists, then dropped. From here on the list getters find no view
        // model and return empty results.
        tradeListViewModel->clear();
        tradeListViewModel.reset();
    }
}
