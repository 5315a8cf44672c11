#include "e2e/market_watch_session.h"
#include "support/main_chart_aside.h"

#include "app/app_context.h"
#include "business/market_watch/state/chart_panel.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/event_buses.h>

#include <QSet>

using testsupport::spinUntil;

namespace {

QStringList namesOf(const std::vector<SymbolModelPtr> &rows)
{
    QStringList names;
    for (const SymbolModelPtr &row : rows)
        names << row->name();
    return names;
}

// The main window's chart panel as the market watch reaches it: it keeps what it is handed.
class RecordedChartPanel final : public ChartPanel
{
public:
    QSet<QString> paneTitles() override { return titles; }
    void setSymbols(const QStringList &removed, const QString &expanded) override
    {
        handOvers.push_back({removed, expanded});
    }
    void changeSymbol(const QString &symbol) override { charted << symbol; }
    std::optional<State> chartState() override { return std::nullopt; }
    std::vector<MarketWatchSparklineDataManager::ChartRequestSource> chartRequests() override { return {}; }
    std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> priorityCharts() override
    {
        return std::nullopt;
    }

    QSet<QString> titles;
    std::vector<std::pair<QStringList, QString>> handOvers;
    QStringList charted;
};

// The desktop market watch's view model of the main window over the demo market (300 symbols,
// a few of every group shown) with the back office's account symbol list; the chart panel is a
// recorder. Each test sets up what the window meets first, then signs in (open).
class ViewModelE2E : public mwsession::SignedInMarket
{
protected:
    void open()
    {
        start(300, [this] {
            serveSymbolList();
            if (liveBars)
                server->fixtures().loginReply["support_bar_update"] = true;
            // The lists the window is handed, so that a test can hand one again.
            delivered = mds::businessEventBus().subscribe<std::vector<mds::SymbolPtr>>(
                &context, [this](const std::vector<mds::SymbolPtr> &symbols) { lastList = symbols; });
        });
        if (HasFatalFailure())
            return;
        openLists();
        if (HasFatalFailure())
            return;
        QObject::connect(vm, &TradeViewModelDesktop::changed, &context, [this] { ++notified; });
        ASSERT_TRUE(spinUntil([&] {
            return ready() > 0 && TradeManager::instance().boSymbolRet == true
                   && vm->tradeListViewModel->isLoadedFromServer && !vm->usedTradeList().empty();
        }, 10000));
        testsupport::drainEvents();
    }
    void replayList()
    {
        const int before = ready();
        const std::vector<mds::SymbolPtr> kept = lastList;
        ASSERT_FALSE(kept.empty());
        mds::businessEventBus().fire(kept);
        ASSERT_TRUE(spinUntil([&] {
            return ready() > before && TradeManager::instance().boSymbolRet == true
                   && vm->tradeListViewModel->isLoadedFromServer && !vm->usedTradeList().empty();
        }, 10000));
        testsupport::drainEvents();
    }
    int ready() const { return handOvers.size(); }
    void finishTest() override { delivered.cancel(); }
    SymbolModelPtr usedRow(const QString &name) const
    {
        for (const SymbolModelPtr &row : vm->usedSymbolModels())
            if (row->name() == name)
                return row;
        return nullptr;
    }
    SymbolModelPtr firstUnusedRow() const
    {
        for (const TradeListModelPtr &list : vm->unUseTradeList()) {
            const QString key = list->sortKey();
            const auto used = vm->usedTradeList();
            const bool shown = std::any_of(used.begin(), used.end(), [&](const auto &u) { return u->sortKey() == key; });
            if (shown && !list->symbolModels.empty())
                return list->symbolModels.front();
        }
        return nullptr;
    }
    QStringList storedList(const char *key) const
    {
        QStringList names;
        const Json stored = market->storedDocument(account);
        if (!stored.is_object())
            return names;
        for (const Json &name : stored.value(key, Json::array()))
            if (name.is_string())
                names << QString::fromStdString(name.get<std::string>());
        return names;
    }
    // The back office's account symbol list as the demo market keeps it, with uploads refused
    // while refuseUploads is set.
    void serveSymbolList()
    {
        server->setBackOfficeResponder(QStringLiteral("/v1/users/accountSymbolList"), [this](const simserver::RestRecord &r) {
            const QString account = r.query.queryItemValue(QStringLiteral("account"));
            if (r.method == "PUT") {
                if (refuseUploads)
                    return std::optional<Json>(simserver::SimServer::backOfficeReply(1, QStringLiteral("refused"), nullptr));
                market->setStoredDocument(account, r.json);
                return std::optional<Json>(simserver::SimServer::backOfficeReply(0, {}, nullptr));
            }
            const Json stored = market->storedDocument(account);
            return std::optional<Json>(
                simserver::SimServer::backOfficeReply(0, {}, stored.is_null() ? market->starterDocument() : stored));
        });
    }

    bool refuseUploads = false;
    // The server streams live bars (its sign-in reply says so).
    bool liveBars = false;
    QObject context;
    mds::EventBus::Subscription delivered;
    std::vector<mds::SymbolPtr> lastList;
    RecordedChartPanel recorder;
    AppContext::Replacement<ChartPanel> recording = AppContext::replaceForTest<ChartPanel>(recorder);
    QSet<QString> &paneTitles = recorder.titles;
    std::vector<std::pair<QStringList, QString>> &handOvers = recorder.handOvers;
    QStringList &charted = recorder.charted;
    int notified = 0;
};

} // namespace

TEST_F(ViewModelE2E, TheExpandedRowDefaultsToEurUsdAndIsKeptByNameAcrossReloads)
{
    if (HasFatalFailure())
        return;
    paneTitles = {QStringLiteral("EUR/USD"), QStringLiteral("GONE/XXX"), QString()};
    open();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(vm->expandSymbol);
    EXPECT_EQ(vm->expandSymbol->name(), QStringLiteral("EUR/USD"));
    EXPECT_TRUE(vm->expandSymbol->isExpanded);
    EXPECT_TRUE(vm->retrieved);
    EXPECT_TRUE(vm->hasExpandedSymbolInUse());
    EXPECT_TRUE(vm->expandSymbolKey) << "the list page is asked to bring the row into view";
    // The chart panel loses the symbols the market watch no longer has and gets the expanded one.
    ASSERT_FALSE(handOvers.empty());
    EXPECT_EQ(handOvers.back().first, QStringList{QStringLiteral("GONE/XXX")});
    EXPECT_EQ(handOvers.back().second, QStringLiteral("EUR/USD"));

    // The user's choice survives a reload on the rebuilt row object.
    const std::vector<SymbolModelPtr> rows = vm->usedSymbolModels();
    const auto other = std::find_if(rows.begin() + 1, rows.end(),
                                    [](const SymbolModelPtr &row) { return row->name() != QStringLiteral("EUR/USD"); });
    ASSERT_NE(other, rows.end());
    const SymbolModelPtr chosen = *other;
    vm->openSymbol(chosen);
    EXPECT_FALSE(usedRow(QStringLiteral("EUR/USD"))->isExpanded);
    const QString name = chosen->name();
    vm->listEditMode.set(TradeEditMode::edit);
    replayList();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(vm->expandSymbol);
    EXPECT_EQ(vm->expandSymbol->name(), name);
    EXPECT_NE(vm->expandSymbol, chosen) << "still the old row object";
    EXPECT_TRUE(vm->expandSymbol->isExpanded);
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::normal) << "a load resets the mode";
    EXPECT_EQ(handOvers.back().second, name);

    // Without the name the default rule applies again.
    std::vector<mds::SymbolPtr> fewer = lastList;
    fewer.erase(std::remove_if(fewer.begin(), fewer.end(), [&](const mds::SymbolPtr &s) { return s->code == name; }),
                fewer.end());
    const int before = ready();
    mds::businessEventBus().fire(fewer);
    ASSERT_TRUE(spinUntil([&] { return ready() > before; }));
    ASSERT_TRUE(vm->expandSymbol);
    EXPECT_EQ(vm->expandSymbol->name(), QStringLiteral("EUR/USD"));

    // Closing leaves no row expanded.
    vm->closeSymbol(vm->expandSymbol);
    EXPECT_FALSE(vm->expandSymbol);
    EXPECT_FALSE(vm->hasExpandedSymbolInUse());
}

TEST_F(ViewModelE2E, TheCurrentListShowsGroupsInNormalModeAndEveryGroupSymbolInSearch)
{
    if (HasFatalFailure())
        return;
    open();
    if (HasFatalFailure())
        return;
    const std::vector<TradeListModelPtr> used = vm->usedTradeList();
    ASSERT_GE(used.size(), 2u);
    EXPECT_NE(used.front()->index(), 0) << "the favourites are not a market watch group";
    ASSERT_TRUE(vm->favoriteListModel());
    EXPECT_EQ(vm->favoriteListModel()->index(), 0);

    size_t expected = 0;
    for (const TradeListModelPtr &list : used)
        expected += list->symbolModels.empty() ? 0 : 1 + list->symbolModels.size();
    EXPECT_EQ(vm->currentTradeList().size(), expected);

    // A closed group shows its header only.
    vm->updateListModel(*used.front());
    EXPECT_EQ(vm->currentTradeList().size(), expected - used.front()->symbolModels.size());

    // Search: every symbol of every shown group, open or closed, in the group's order.
    vm->setListSearchText(QStringLiteral("us"));
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::search);
    const auto search = vm->currentTradeList();
    size_t groupRows = 0;
    for (const TradeListModelPtr &list : used) {
        groupRows += 1 + list->symbolModels.size();
        for (const TradeListModelPtr &unused : vm->unUseTradeList())
            if (unused->title() == list->title())
                groupRows += unused->symbolModels.size();
    }
    EXPECT_EQ(search.size(), groupRows);
    EXPECT_GT(search.size(), expected);
    vm->setListSearchText(QString());
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::normal);
    EXPECT_FALSE(vm->listSearchText.has_value());

    // The estimated offset of a row: headers and rows before it.
    const auto items = vm->currentTradeList();
    const SymbolModelPtr firstOfSecondGroup = used[1]->symbolModels.front();
    EXPECT_DOUBLE_EQ(TradeViewModelDesktop::expandSymbolOffset(items, firstOfSecondGroup, 30, 38), 30 + 30);
    const SymbolModelPtr thirdOfSecondGroup = used[1]->symbolModels[2];
    EXPECT_DOUBLE_EQ(TradeViewModelDesktop::expandSymbolOffset(items, thirdOfSecondGroup, 30, 38), 30 + 30 + 2 * 38);
    EXPECT_DOUBLE_EQ(TradeViewModelDesktop::expandSymbolOffset(items, nullptr, 30, 38), 0);
}

TEST_F(ViewModelE2E, AddRemoveAndStarUploadTheListAndAFailedRemovalKeepsTheRow)
{
    if (HasFatalFailure())
        return;
    open();
    if (HasFatalFailure())
        return;

    // Add: shown at once, expanded, charted, stored by the back office.
    const SymbolModelPtr added = firstUnusedRow();
    ASSERT_TRUE(added);
    const QString name = added->name();
    vm->setListSearchText(QStringLiteral("x"));
    vm->addSymbolModel(name);
    EXPECT_EQ(usedRow(name), added);
    EXPECT_TRUE(added->isUsed);
    EXPECT_EQ(vm->expandSymbol, added);
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::normal);
    EXPECT_EQ(charted, QStringList{name});
    ASSERT_TRUE(spinUntil([&] { return storedList("default_symbol_list").contains(name); }));

    // A refused removal keeps the row and stops its spinner.
    const SymbolModelPtr other = vm->usedSymbolModels().back();
    const QString otherName = other->name();
    refuseUploads = true;
    vm->removeSymbolModel(otherName);
    EXPECT_TRUE(other->isRemoving());
    ASSERT_TRUE(spinUntil([&] { return !other->isRemoving(); }));
    EXPECT_EQ(usedRow(otherName), other);
    EXPECT_TRUE(storedList("default_symbol_list").contains(otherName));

    // An accepted removal moves the row to its group's unused rows; the daily-change row loses it.
    refuseUploads = false;
    vm->removeSymbolModel(name);
    ASSERT_TRUE(spinUntil([&] { return !usedRow(name); }));
    EXPECT_FALSE(added->isRemoving());
    EXPECT_FALSE(added->isUsed);
    bool inUnused = false;
    for (const TradeListModelPtr &list : vm->unUseTradeList())
        inUnused = inUnused || std::count(list->symbolModels.begin(), list->symbolModels.end(), added) == 1;
    EXPECT_TRUE(inUnused);
    EXPECT_NE(vm->dailyChangeSymbol, added);
    ASSERT_TRUE(spinUntil([&] { return !storedList("default_symbol_list").contains(name); }));

    // Star and unstar: the favourites group and the stored favourites follow.
    const QString starred = vm->usedSymbolModels().front()->name();
    const bool wasFavourite = storedList("fav_symbol_list").contains(starred);
    vm->collectionSymbolModel(starred);
    const QStringList favourites = namesOf(vm->favoriteListModel()->symbolModels);
    EXPECT_EQ(favourites.contains(starred), !wasFavourite);
    ASSERT_TRUE(spinUntil([&] { return storedList("fav_symbol_list").contains(starred) == !wasFavourite; }));
    vm->collectionSymbolModel(starred);
    EXPECT_EQ(namesOf(vm->favoriteListModel()->symbolModels).contains(starred), wasFavourite);
    ASSERT_TRUE(spinUntil([&] { return storedList("fav_symbol_list").contains(starred) == wasFavourite; }));
}

TEST_F(ViewModelE2E, TheDailyChangeFollowsLiveDailyBarsOfTheExpandedRowOnlyWhereTheServerHasThem)
{
    if (HasFatalFailure())
        return;
    liveBars = true;
    open();
    if (HasFatalFailure())
        return;
    mds::ChartBarSubscribe &bars = *testsupport::Terminal::serviceClient()->chartBarSubscribe();
    // The main window's chart holds the live bars of the symbols its panes show, which may be
    // the market watch's too: only the market watch's own holds are counted.
    const auto holds = [&](const QString &symbol) {
        const MainDataModel *chart = testsupport::mainChartModel();
        return bars.holdersFor(symbol) - (chart ? chart->charts.barSubscriber.heldCount({1, symbol}) : 0);
    };
    const SymbolModelPtr first = vm->expandSymbol;
    ASSERT_TRUE(first);
    EXPECT_EQ(vm->dailyChangeSymbol, first);
    EXPECT_EQ(holds(first->name()), 1);

    const auto dailyBar = [](const QString &symbol, double close) {
        mds::BarIngestResult result;
        result.update.symbol = symbol;
        mds::ChartBarUpdItem bar;
        bar.type = QStringLiteral("d");
        bar.close = close;
        bar.time = QDateTime::fromMSecsSinceEpoch(1765756800000, Qt::UTC);
        result.update.items.push_back(bar);
        return result;
    };
    mds::businessEventBus().fire(dailyBar(first->name(), 1.25));
    ASSERT_TRUE(spinUntil([&] { return first->dailyBarClose == 1.25; }));

    // Another expanded row takes the one stream; the first row's daily bar is dropped.
    const SymbolModelPtr second = vm->usedSymbolModels()[2];
    vm->openSymbol(second);
    EXPECT_FALSE(first->dailyBarClose.has_value());
    EXPECT_EQ(holds(first->name()), 0);
    EXPECT_EQ(holds(second->name()), 1);
    mds::businessEventBus().fire(dailyBar(first->name(), 1.5));
    testsupport::drainEvents();
    EXPECT_FALSE(first->dailyBarClose.has_value());

    // Closing a row keeps the daily change where it was; a sign-out stops it.
    vm->closeSymbol(second);
    EXPECT_EQ(vm->dailyChangeSymbol, second);
    mds::businessEventBus().fire(mds::ConnectionStatus::loginOut);
    ASSERT_TRUE(spinUntil([&] { return !vm->dailyChangeSubscriber; }));
    EXPECT_EQ(holds(second->name()), 0);

    // A server without live bars never holds a stream.
    Session::instance().supportBarUpdate = false;
    vm->openSymbol(first);
    EXPECT_FALSE(vm->dailyChangeSubscriber);
    EXPECT_EQ(holds(first->name()), 0);
}

TEST_F(ViewModelE2E, OnlyTheMarketWatchSettingsEventRedrawsTheMarketWatch)
{
    if (HasFatalFailure())
        return;
    open();
    if (HasFatalFailure())
        return;
    testsupport::drainEvents();
    // The list page hands back the scroll to the expanded row it still owes at its next redraw,
    // as a change of its own: settled first, so that what is counted is the event's alone.
    vm->finishAlign(vm->alignGeneration);
    testsupport::drainEvents();
    const int before = notified;
    settingsChangedEventBus().fire(QStringLiteral("settingsTimeZoneChanged"));
    settingsChangedEventBus().fire(QStringLiteral("language"));
    settingsChangedEventBus().fire(QStringLiteral("settingsMarketWatchChanged"));
    testsupport::drainEvents();
    EXPECT_EQ(notified, before + 1);

    // After the sign-out's clean-up the event reaches nobody.
    vm->clear();
    const int cleaned = notified;
    settingsChangedEventBus().fire(QStringLiteral("settingsMarketWatchChanged"));
    testsupport::drainEvents();
    EXPECT_EQ(notified, cleaned);
}
