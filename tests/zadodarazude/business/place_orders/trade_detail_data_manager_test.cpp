// The order ticket's view model and live state without a server: the starting values of every
// tab, the state object's own registry tag, the title, the quotes that reach the ticket (and the
// broken ones that must not), the symbol lists, sign-ins and time-zone changes it follows, and
// a ticket closed and opened again.
#include "support/spin.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/trade_detail_data_model.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/view_model_registry.h"

#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/util/clock.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testsupport::drainEvents;

namespace {

using T = PlaceOrdersItemType;

// Decimals and pip are both counts of decimal places, not sizes: a pip of 4 makes one step 0.0001,
// and decimals of 5 make price texts such as 1.10005. The lot size of 100000 ties the traded sizes
// used below to their lots, so 200000 units are 2 lots, and the minimum quantity of 1000 is the
// minimum lot of 0.01 times that size.
mds::SymbolPtr makeSymbol(const QString &code, int decimals, int pip)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = code;
    symbol->lotSize = 100000;
    symbol->minimumLot = 0.01;
    symbol->minQty = 1000;
    symbol->priceDecimals = decimals;
    symbol->pip = pip;
    return symbol;
}

// A side passed as none leaves its list empty, while NaN and infinity go in unchanged. The tests
// depend on that to bring broken prices as far as the ticket's own checks.
mds::MarketData quoteOf(const mds::SymbolPtr &symbol, std::optional<double> ask, std::optional<double> bid)
{
    mds::MarketData quote;
    quote.symbol = symbol;
    if (ask)
        quote.asks.push_back(mds::MDEntry{*ask, 1, {}});
    if (bid)
        quote.bids.push_back(mds::MDEntry{*bid, 1, {}});
    return quote;
}

// The content of the first item of a type in a tab; none when the tab has no such item or it
// holds none.
std::optional<QString> contentOf(const TradeDetailDataManager &ticket, BehaviorType tab, T type)
{
    // The state object is used without a null check, so the ticket must not have been cleared yet.
    // The lookup is fixed to the market order type, the one a new ticket starts with.
    for (const auto &item :
         ticket.stateObject()->dataModel.getItemsByBehaviorAndOrderType(tab, mds::OrderType::market))
        if (item->type == type)
            return item->content;
    return std::nullopt;
}

// The session's execution mode for one test: the mode is kept per server address.
class ExecutionModeSetting
{
public:
    // The old address is saved in the initializer list, before the body replaces it. The address
    // has to be set before the mode, otherwise the mode would be stored under the address the
    // session had before the test.
    explicit ExecutionModeSetting(mds::ExecutionMode mode) : _address(Session::instance().svrAddress())
    {
        Session::instance().setSvrAddress(QStringLiteral("https://ticket-state.test/DIROZAROR"));
        Session::instance().setExecutionMode(mode);
    }
    // Putting the address back is enough to bring back the earlier mode, because the test's mode
    // was stored under the test address. The object must therefore be a named local that outlives
    // the ticket's checks.
    ~ExecutionModeSetting() { Session::instance().setSvrAddress(_address); }

private:
    std::optional<QString> _address;
};

// The chart steps of the ticket's state, counted: what a chart page would have been asked.
class CountedTicketState final : public TradeDetailDataModel
{
public:
    using TradeDetailDataModel::TradeDetailDataModel;
    // One text per chart step, in call order. The tests compare the whole list, so an extra or
    // repeated step fails as surely as a missing one.
    QStringList asked;
    // Stands in for the full-screen state of the current pane; none means there is no pane.
    std::optional<bool> big;

protected:
    std::optional<bool> currentChartBig() const override { return big; }
    void chartAddAskPriceLine(double price, const QString &symbol) override
    {
        // Five fixed decimals keep trailing zeros, so 1.1001 is recorded as 1.10010 and can be
        // compared as text.
        asked << QStringLiteral("askLine %1 %2").arg(QString::number(price, 'f', 5), symbol);
    }
    void chartRemoveAskPriceLine(std::optional<int> chartIndex) override
    {
        asked << QStringLiteral("removeAskLine %1").arg(chartIndex ? QString::number(*chartIndex) : QStringLiteral("all"));
    }
    void chartReFire(const QString &tag) override { asked << QStringLiteral("reFire ") + tag; }
    void chartUpdateTimeZone(int minutes) override
    {
        // This override still runs the base step and then records it, unlike the others here,
        // which record in place of the chart work.
        TradeDetailDataModel::chartUpdateTimeZone(minutes);
        asked << QStringLiteral("timeZone %1").arg(minutes);
    }
    void chartUpdateBarData(const mds::MarketData &quote, std::optional<int> askCode,
                            std::optional<int> bidCode) override
    {
        // A missing code is written as a dash, so a quote without codes reads "bar OTH/USD - -".
        // The null check on the symbol lets a quote without one be recorded with an empty name.
        asked << QStringLiteral("bar %1 %2 %3")
                     .arg(quote.symbol ? quote.symbol->code : QString(),
                          askCode ? QString::number(*askCode) : QStringLiteral("-"),
                          bidCode ? QString::number(*bidCode) : QStringLiteral("-"));
    }
};

// A ticket whose state object is the counted one. The base constructor is told to defer its set-up
// because a virtual call made during base construction would not reach addStateInstance in this
// class; setUp is called from this constructor's body instead, where the override is in effect.
class CountedTicket final : public TradeDetailDataManager
{
public:
    explicit CountedTicket(const QString &symbol) : TradeDetailDataManager(symbol, kModule, DeferredSetUp{})
    {
        setUp(symbol);
    }
    // Gives null when the ticket holds no state object or one of another type, which is why the
    // tests assert on the result before using it.
    CountedTicketState *state() const { return dynamic_cast<CountedTicketState *>(stateObject()); }

protected:
    PlaceOrdersObserver *addStateInstance(const QString &symbol, std::optional<BehaviorType>,
                                          std::optional<mds::OrderType>) override
    {
        // The registry takes ownership of the state object and files it under the ticket's tag, so
        // the tag must be settled before this runs. The ticket works with a plain pointer, and the
        // object goes away through the registry.
        return ViewModelRegistry::instance().put(observerTag(), std::make_unique<CountedTicketState>(symbol));
    }
};

// The last traded size, the price increment and the symbol map are shared by the whole process. A
// test starts with the first two unset, and TearDown puts them back. The ask price preference is
// not covered here, so the test that changes it restores it itself.
class TradeDetailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers whether the map was empty, so that TearDown clears it only when the rows in it
        // came from the test.
        emptyMapBefore = symbolMap().isEmpty();
        lastSize = LocalSettings::instance().lastTradedSize();
        increment = SettingsDataManager::instance().priceIncrement;
        LocalSettings::instance().setLastTradedSize(std::nullopt);
        SettingsDataManager::instance().priceIncrement.reset();
    }
    void TearDown() override
    {
        LocalSettings::instance().setLastTradedSize(lastSize);
        SettingsDataManager::instance().priceIncrement = increment;
        if (emptyMapBefore)
            symbolMap().clear();
        // Runs what is still queued, such as the deferred deletion of a closed ticket's state
        // object, before the next test begins.
        drainEvents();
    }

    // A market watch row of the symbol with its quote.
    SymbolModel &row(const mds::SymbolPtr &symbol, double ask, double bid)
    {
        // The prices are set before the row enters the map, so a ticket opened afterwards finds
        // them ready to seed from. A row already stored under the same code is replaced.
        auto model = SymbolModel::fromSym(symbol);
        model->setAsk(ask);
        model->setBid(bid);
        symbolMap().set(symbol->code, model);
        return *model;
    }

    bool emptyMapBefore = true;
    std::optional<TradedSize> lastSize;
    std::optional<int> increment;
};

TEST_F(TradeDetailTest, SeedsEveryTabFromTheRowTheLastSizeAndThePriceIncrement)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        // Both are given or both are none, since the loop tests the ask alone before it
        // dereferences the two.
        std::optional<double> ask, bid;  // none: no market watch row
        std::optional<int> increment;
        std::optional<TradedSize> last;
        mds::ExecutionMode mode;
        // None means the item must be left without content. The upper and lower bounds are
        // compared in position mode only, because the ticket mode has no threshold tab.
        std::optional<QString> mid, upper, lower, quantity;
    };
    using M = mds::ExecutionMode;
    // The quantity is the lots of the last traded size with thousands grouped, so 1500 lots read
    // "1,500", and "1" when nothing was traded before. The middle needs both sides: with a NaN ask
    // it is left out, yet the lower bound is still worked out from the good bid.
    const std::vector<Case> cases = {
        {"five decimals, four pip decimals, increment 2", 1.10010, 1.10000, 2, std::nullopt, M::ticket,
         QStringLiteral("1.10005"), QStringLiteral("1.10030"), QStringLiteral("1.09980"), QStringLiteral("1")},
        {"increment not loaded yet counts 1", 1.10010, 1.10000, std::nullopt, TradedSize{200000, 2}, M::ticket,
         QStringLiteral("1.10005"), QStringLiteral("1.10020"), QStringLiteral("1.09990"), QStringLiteral("2")},
        {"position mode adds the threshold tab", 1.10010, 1.10000, 1, TradedSize{150000000, 1500}, M::position,
         QStringLiteral("1.10005"), QStringLiteral("1.10020"), QStringLiteral("1.09990"), QStringLiteral("1,500")},
        {"no row: prices untouched", std::nullopt, std::nullopt, 2, std::nullopt, M::position, std::nullopt,
         std::nullopt, std::nullopt, QStringLiteral("1")},
        {"no quote yet: prices untouched", 0.0, 0.0, 2, std::nullopt, M::ticket, std::nullopt, std::nullopt,
         std::nullopt, QStringLiteral("1")},
        {"an ask that is no number: the bid side only", nan, 1.10000, 2, std::nullopt, M::position, std::nullopt,
         std::nullopt, QStringLiteral("1.09980"), QStringLiteral("1")},
        {"an infinite bid: the ask side only", 1.10010, inf, 2, std::nullopt, M::position, std::nullopt,
         QStringLiteral("1.10030"), std::nullopt, QStringLiteral("1")},
    };
    const mds::SymbolPtr symbol = makeSymbol(QStringLiteral("TKT/USD"), 5, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionModeSetting mode(c.mode);
        // Takes away the row of the previous case. Without this the case with no row would seed
        // from the prices the case before it left behind.
        symbolMap().set(symbol->code, nullptr);
        if (c.ask)
            row(symbol, *c.ask, *c.bid);
        // The increment, the last size and the execution mode have to be in place before the
        // ticket is built, because its constructor does the seeding.
        SettingsDataManager::instance().priceIncrement = c.increment;
        LocalSettings::instance().setLastTradedSize(c.last);
        TradeDetailDataManager ticket(symbol->code);
        using B = BehaviorType;
        // The vectors are compared in order, so this fixes the sequence of the tabs as well as
        // which ones exist; the threshold tab comes last.
        const std::vector<B> tabs = c.mode == M::position ? std::vector<B>{B::marketEnter, B::limitEnter, B::stopEnter,
                                                                           B::threshold}
                                                          : std::vector<B>{B::marketEnter, B::limitEnter, B::stopEnter};
        // The button states must match the tabs in number, and both buttons of a tab start
        // enabled.
        EXPECT_EQ(ticket.behaviorTypes, tabs);
        EXPECT_EQ(ticket.buttonStatus().size(), tabs.size());
        for (const auto &[tab, status] : ticket.buttonStatus())
            EXPECT_TRUE(status.leftEnabled && status.rightEnabled);
        EXPECT_EQ(ticket.stateObject()->dataModel.orderType, mds::OrderType::market);
        for (const B tab : tabs) {
            EXPECT_EQ(contentOf(ticket, tab, T::quantity), c.quantity);
            EXPECT_EQ(contentOf(ticket, tab, T::sl), std::nullopt);
            EXPECT_EQ(contentOf(ticket, tab, T::tp), std::nullopt);
        }
        EXPECT_EQ(contentOf(ticket, B::limitEnter, T::limitPrice), c.mid);
        EXPECT_EQ(contentOf(ticket, B::stopEnter, T::stopPrice), c.mid);
        if (c.mode == M::position) {
            EXPECT_EQ(contentOf(ticket, B::threshold, T::upperBound), c.upper);
            EXPECT_EQ(contentOf(ticket, B::threshold, T::lowerBound), c.lower);
        }
        // Closes the ticket within its own case, which ends its listening and takes its state out
        // of the registry before the next one opens.
        ticket.clear();
    }
}

// The own server's tabs carry time in force and partial fills: good till cancelled, partial
// fills allowed; the slippage keeps what it had.
TEST_F(TradeDetailTest, OwnServerTabsStartGoodTillCancelledWithPartialFills)
{
    ExecutionModeSetting mode(mds::ExecutionMode::ticket);
    row(makeSymbol(QStringLiteral("TKT/USD"), 5, 4), 1.1001, 1.1);
    TradeDetailDataManager ticket(QStringLiteral("TKT/USD"));
    // The size of the market tab tells which form of the tabs this build has. With fewer than six
    // items there is no time in force to read, so the test is skipped rather than failed.
    if (ticket.stateObject()->dataModel.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, std::nullopt).size() < 6)
        GTEST_SKIP() << "a bridge's tabs have no time in force";
    for (const BehaviorType tab : ticket.behaviorTypes) {
        EXPECT_EQ(contentOf(ticket, tab, T::tif), QStringLiteral("1"));
        EXPECT_EQ(contentOf(ticket, tab, T::partialFills), QStringLiteral("1"));
    }
    EXPECT_EQ(contentOf(ticket, BehaviorType::marketEnter, T::slippage), std::nullopt);
    ticket.clear();
}

// A symbol the market watch does not have seeds nothing; the same ticket, turned to a symbol it
// has, seeds from that one.
TEST_F(TradeDetailTest, AMissingSymbolSeedsNothingAndTheTicketStaysUsable)
{
    ExecutionModeSetting mode(mds::ExecutionMode::ticket);
    TradeDetailDataManager ticket(QStringLiteral("GONE/XYZ"));
    // Without a row there are no prices to seed from, but the quantity below is still "1", because
    // it comes from the last traded size and not from the symbol.
    EXPECT_EQ(contentOf(ticket, BehaviorType::limitEnter, T::limitPrice), std::nullopt);
    EXPECT_EQ(contentOf(ticket, BehaviorType::marketEnter, T::quantity), QStringLiteral("1"));
    // With 3 decimals the middle of 150.020 and 150.010 is written 150.015, so the number of
    // decimals follows the new symbol.
    row(makeSymbol(QStringLiteral("TKT/USD"), 3, 2), 150.020, 150.010);
    // The title is changed first because the seeding is then asked for by that title.
    ticket.setTitle(QStringLiteral("TKT/USD"));
    ticket.initPlaceOrdersItems(ticket.title());
    EXPECT_EQ(contentOf(ticket, BehaviorType::limitEnter, T::limitPrice), QStringLiteral("150.015"));
    EXPECT_EQ(contentOf(ticket, BehaviorType::stopEnter, T::stopPrice), QStringLiteral("150.015"));
    ticket.clear();
}

// Tickets opened while the clock stands still get tags one microsecond apart and their own
// state objects; the title tells the listeners only of a change.
TEST_F(TradeDetailTest, TicketsOfTheSameMomentGetTheirOwnStateAndTheTitleTellsOnlyChanges)
{
    // With the clock held still the expected tags can be worked out exactly, and the tickets below
    // are certain to meet in the same moment.
    mds::ManualClock clock;
    clock.install();
    TradeDetailDataManager first(QStringLiteral("TKT/USD"));
    TradeDetailDataManager second(QStringLiteral("TKT/USD"));
    TradeDetailDataManager third(QStringLiteral("TKT/USD"), QStringLiteral("Other"));
    const QString base = QStringLiteral("TradeDetailTKT/USD");
    // A tag is the module name, the symbol and the time in microseconds, hence the milliseconds
    // times 1000. The second ticket finds that tag taken and moves on by 1. The third has another
    // module name, so its tag is free and needs no step.
    EXPECT_EQ(first.observerTag(), base + QString::number(clock.nowMs() * 1000));
    EXPECT_EQ(second.observerTag(), base + QString::number(clock.nowMs() * 1000 + 1));
    EXPECT_EQ(third.observerTag(), QStringLiteral("OtherTKT/USD") + QString::number(clock.nowMs() * 1000));
    EXPECT_NE(first.stateObject(), second.stateObject());
    // The registry must give back the very object the ticket holds; otherwise a lookup by tag
    // would reach another ticket's state.
    EXPECT_EQ(ViewModelRegistry::instance().findObject(first.observerTag()), first.stateObject());
    EXPECT_EQ(ViewModelRegistry::instance().findObject(second.observerTag()), second.stateObject());

    QSignalSpy told(first.stateObject(), &PlaceOrdersObserver::changed);
    // Setting the title it already has must stay silent; the count moves only with the real change
    // after it.
    first.setTitle(QStringLiteral("TKT/USD"));
    EXPECT_EQ(told.count(), 0);
    first.setTitle(QStringLiteral("OTH/USD"));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(first.title(), QStringLiteral("OTH/USD"));
    EXPECT_EQ(second.title(), QStringLiteral("TKT/USD"));
    for (TradeDetailDataManager *ticket : {&first, &second, &third})
        ticket->clear();
}

// Quotes: the ticket's own update its prices and say so; another symbol's pass to the chart
// without codes and leave the prices; a price that is no number leaves the last good one.
// Symbol lists, sign-ins and server information each refresh once.
TEST_F(TradeDetailTest, FollowsItsQuotesAndRefreshesOncePerEvent)
{
    const mds::SymbolPtr mine = makeSymbol(QStringLiteral("TKT/USD"), 5, 4);
    const mds::SymbolPtr other = makeSymbol(QStringLiteral("OTH/USD"), 5, 4);
    // No row and no symbol list exist yet, so the ticket starts with its six listeners but without
    // a price model. The model appears once a list naming its symbol arrives.
    CountedTicket ticket(mine->code);
    CountedTicketState *state = ticket.state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->listenerCount(), 6);
    EXPECT_FALSE(state->paneSymbolModel(0)) << "no price model before a symbol list";

    QSignalSpy told(state, &PlaceOrdersObserver::changed);
    // The ticket's own symbol stands second in the list, so it has to be found by its code and not
    // by its place.
    mds::businessEventBus().fire(std::vector<mds::SymbolPtr>{other, mine});
    drainEvents();
    EXPECT_EQ(told.count(), 1);
    EXPECT_TRUE(state->hasSymbolList());
    // The pointer is kept for all the quotes below, which update this same model in place.
    SymbolModel *prices = state->paneSymbolModel(0);
    ASSERT_TRUE(prices);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Quote {
        const char *name;
        mds::SymbolPtr symbol;
        std::optional<double> ask, bid;
        bool mine;
        double askAfter, bidAfter;
        QString bar;
    };
    // The rows build on one another, so their order matters: the expected values start from the
    // prices the row before left. A side that rose, or had its first price, carries code 1, and
    // one that fell carries 3. In the row with the infinite ask, the ask stays at 1.1003 with code
    // 1, while the bid goes from 1.1002 to 1.1000 and turns to 3.
    const std::vector<Quote> quotes = {
        {"first quote", mine, 1.1001, 1.1000, true, 1.1001, 1.1000, QStringLiteral("bar TKT/USD 1 1")},
        {"up", mine, 1.1003, 1.1002, true, 1.1003, 1.1002, QStringLiteral("bar TKT/USD 1 1")},
        {"another symbol", other, 9.0, 8.0, false, 1.1003, 1.1002, QStringLiteral("bar OTH/USD - -")},
        {"no numbers", mine, nan, nan, true, 1.1003, 1.1002, QStringLiteral("bar TKT/USD 1 1")},
        {"an infinite ask, a good bid", mine, inf, 1.1000, true, 1.1003, 1.1000, QStringLiteral("bar TKT/USD 1 3")},
        {"down", mine, 1.0990, 1.0989, true, 1.0990, 1.0989, QStringLiteral("bar TKT/USD 3 3")},
    };
    for (const Quote &q : quotes) {
        SCOPED_TRACE(q.name);
        state->asked.clear();
        // The quote is handed straight to the state object rather than through a bus, so that its
        // answer can be checked: true for the ticket's own symbol, even when neither price was
        // usable.
        EXPECT_EQ(state->onMarketDataUpdated(quoteOf(q.symbol, q.ask, q.bid)), q.mine);
        EXPECT_DOUBLE_EQ(prices->ask(), q.askAfter);
        EXPECT_DOUBLE_EQ(prices->bid(), q.bidAfter);
        EXPECT_EQ(state->asked, QStringList{q.bar});
    }

    state->asked.clear();
    // Starts the count again, so the zero expected at the end covers both the sign-in and the
    // server information.
    told.clear();
    // Two connection statuses are fired but one chart step is expected, so the sign-in refreshes
    // once and not once per status.
    mds::businessEventBus().fire(mds::ConnectionStatus::connected);
    mds::businessEventBus().fire(mds::ConnectionStatus::loginDone);
    drainEvents();
    // This must be an assertion that stops the test, because front() on an empty list is not
    // allowed.
    ASSERT_EQ(state->asked.size(), 1);
    EXPECT_TRUE(state->asked.front().endsWith(QStringLiteral("@PlaceOrdersObserver.onLoginDone")))
        << state->asked.front().toStdString();

    // Without a service client the server's offset is the default one, which the chart shows
    // already: nothing to move.
    state->asked.clear();
    mds::businessEventBus().fire(mds::ServerInfo{});
    drainEvents();
    EXPECT_TRUE(state->asked.isEmpty()) << state->asked.join('|').toStdString();
    EXPECT_EQ(told.count(), 0);
    ticket.clear();
}

// A chart setting change redraws the ask line, or removes it while the preference is off; one
// that names the other full-screen state than the current pane's is not this chart's.
TEST_F(TradeDetailTest, ChartSettingChangesRedrawTheAskLineOfTheirOwnChartOnly)
{
    // Kept by hand, since the fixture does not save this preference; it is put back after the last
    // case.
    const std::optional<bool> showAsk = SettingsDataManager::instance().showAskPrice;
    // No quote is sent in this test, so the 1.10010 in the expected ask line comes from this row.
    row(makeSymbol(QStringLiteral("TKT/USD"), 5, 4), 1.10010, 1.10000);
    CountedTicket ticket(QStringLiteral("TKT/USD"));
    CountedTicketState *state = ticket.state();
    ASSERT_TRUE(state);
    struct Case {
        const char *name;
        std::optional<bool> big;
        std::optional<bool> showAsk;
        const char *text;
        QStringList asked;
    };
    const QString draw = QStringLiteral("askLine 1.10010 TKT/USD");
    const QString remove = QStringLiteral("removeAskLine 0");
    // What follows the fixed text is compared with the pane's state. With the state false, a text
    // ending in "true" asks nothing of the chart, while with the state true it redraws. A text
    // without an ending is taken by the pane in either case tried here. A preference not loaded
    // counts as off and removes the line.
    const std::vector<Case> cases = {
        {"the text alone", false, true, "settingsChartValueChanged", {draw}},
        {"followed by the pane's own state", false, true, "settingsChartValueChangedfalse", {draw}},
        {"followed by the other state", false, true, "settingsChartValueChangedtrue", {}},
        {"a full-screen pane's own state", true, true, "settingsChartValueChangedtrue", {draw}},
        {"no pane: null", std::nullopt, true, "settingsChartValueChangednull", {draw}},
        {"the preference off", false, false, "settingsChartValueChanged", {remove}},
        {"the preference not loaded", false, std::nullopt, "settingsChartValueChangedfalse", {remove}},
        {"another setting", false, true, "settingsOrderEntryValueChanged", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pane's state and the preference are set before the text is fired, because the
        // listener reads them when it handles the event.
        state->big = c.big;
        SettingsDataManager::instance().showAskPrice = c.showAsk;
        state->asked.clear();
        settingsChangedEventBus().fire(QString::fromLatin1(c.text));
        drainEvents();
        EXPECT_EQ(state->asked, c.asked);
    }
    SettingsDataManager::instance().showAskPrice = showAsk;
    ticket.clear();
}

// A closed ticket hears nothing more and leaves the registry; one opened again starts afresh.
TEST_F(TradeDetailTest, AClosedTicketStopsAndLeavesTheRegistryAndAReopenedOneStartsFresh)
{
    mds::ManualClock clock;
    clock.install();
    const mds::SymbolPtr mine = makeSymbol(QStringLiteral("TKT/USD"), 5, 4);
    row(mine, 1.1001, 1.1000);
    // Held by pointer so that the first ticket can be destroyed before the second is opened.
    auto ticket = std::make_unique<CountedTicket>(mine->code);
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching a dead object.
    QPointer<PlaceOrdersObserver> state = ticket->stateObject();
    // Copied while the ticket is open, to be looked up after the close and compared with the tag
    // of the reopened ticket.
    const QString tag = ticket->observerTag();
    mds::businessEventBus().fire(std::vector<mds::SymbolPtr>{mine});
    drainEvents();
    ASSERT_TRUE(state->paneSymbolModel(0));
    // The typed quantity of 7 marks this ticket's state. If the reopened ticket took over any of
    // it, the quantity read at the end would be 7 and not 3.
    for (const auto &item : state->dataModel.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, std::nullopt))
        if (item->type == T::quantity)
            item->content = QStringLiteral("7");

    ticket->clear();
    // Listening has to stop at once, before events are drained. An object that is already gone
    // counts as having no listeners.
    EXPECT_EQ(state ? state->listenerCount() : 0, 0);
    EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
    // The deletion may wait for the event loop, so the pointer is checked only after draining.
    drainEvents();
    EXPECT_FALSE(state) << "the registry deleted the state object";
    EXPECT_FALSE(ticket->stateObject());
    ticket.reset();

    // Set after the first ticket closed: 300000 units are 3 lots, the quantity the new ticket must
    // seed.
    LocalSettings::instance().setLastTradedSize(TradedSize{300000, 3});
    CountedTicket again(mine->code);
    EXPECT_EQ(again.observerTag(), tag) << "the clock stood still and the tag was free again";
    EXPECT_FALSE(again.stateObject()->paneSymbolModel(0));
    EXPECT_EQ(contentOf(again, BehaviorType::marketEnter, T::quantity), QStringLiteral("3"));
    // Six again and not twelve: nothing of the first ticket's listening carried over.
    EXPECT_EQ(again.stateObject()->listenerCount(), 6);
    again.clear();
}

} // namespace
