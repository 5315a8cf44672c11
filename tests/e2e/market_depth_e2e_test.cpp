#include "e2e/market_watch_session.h"

#include "bridge/business_events.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"

#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/event_buses.h>

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <limits>

using testsupport::spinUntil;

namespace {

// The depth of the expanded symbol against the demo market's level-2 stream, timers on the
// test clock.
class DepthE2E : public mwsession::SignedInMarket
{
protected:
    void SetUp() override
    {
        startWithLists();
        if (HasFatalFailure())
            return;
        symbolA = market->symbols()[0].code;
        symbolB = market->symbols()[1].code;
        // The window's expanded row is collapsed, as the user does: the one depth subscription is
        // then the test's to drive.
        if (vm->expandSymbol)
            vm->closeSymbol(vm->expandSymbol);
        testsupport::drainEvents();
        clock.install();
    }

    DesktopDepthSubscription &depth() { return DesktopDepthSubscription::instance(); }
    bool bookOf(const QString &symbol, size_t levels) const
    {
        const auto &controller = DesktopDepthSubscription::instance().marketController;
        return controller && controller->symbolName == symbol && controller->market().bids.size() == levels
               && controller->market().asks.size() == levels;
    }
    // The window's depth view of its expanded row; null while the row is collapsed or its view
    // is not made yet.
    MarketWatchDepthWidget *expandedDepthView() const
    {
        QWidget *window = terminal.window();
        if (!window || !vm || !vm->expandSymbol)
            return nullptr;
        for (MarketWatchDepthWidget *view : window->findChildren<MarketWatchDepthWidget *>())
            if (view->symbol() == vm->expandSymbol)
                return view;
        return nullptr;
    }
    int subscribesOf(const QString &symbol) const
    {
        int count = 0;
        for (const auto &[name, subscribe] : level2Requests())
            count += name == symbol && subscribe ? 1 : 0;
        return count;
    }
    // Level-2 subscriptions of the symbols refused answers true for are refused.
    void refuseDepth(std::function<bool(const QString &)> refused) { server->setLevel2Refusal(std::move(refused)); }

    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    QString symbolA;
    QString symbolB;
};

} // namespace

TEST_F(DepthE2E, SwitchingBeforeTheReplyEndsOnTheNewSymbolAndTheLateReplyIsIgnored)
{
    if (HasFatalFailure())
        return;
    // A's refusal would schedule a retry if its late reply were still heard.
    refuseDepth([this](const QString &symbol) { return symbol == symbolA; });
    depth().startSubscribe(symbolA, 1);
    depth().startSubscribe(symbolB, 2);  // before A's reply

    ASSERT_TRUE(spinUntil([&] { return subscribesOf(symbolA) == 1 && subscribesOf(symbolB) == 1; }));
    ASSERT_TRUE(spinUntil([&] {
        const auto requests = level2Requests();
        return std::find(requests.begin(), requests.end(), std::make_pair(symbolA, false)) != requests.end();
    })) << "A is withdrawn";
    // Not the order of A's two requests: the list joins the socket's requests and the web
    // requests without their times, so it cannot tell which came first.

    server->setLevel2Refusal(nullptr);
    // The server answers on the socket in the order it was asked (A's refusal, then B's
    // subscription) and streams B's levels only after that: once B's book is in, so are both
    // replies, however slowly this machine runs.
    ASSERT_TRUE(spinUntil([&] { return server->level2Of(account).count(symbolB) == 1; }, 60000));
    EXPECT_EQ(server->level2Of(account).count(symbolA), 0u);
    ASSERT_TRUE(spinUntil([&] { return bookOf(symbolB, 10); }, 60000));
    EXPECT_FALSE(depth().hasPendingRetry()) << "the refusal for A touched B's subscription";
    EXPECT_EQ(depth().marketController->symbolName, symbolB);
    EXPECT_EQ(depth().marketController->timeStamp, QStringLiteral("2"));
}

TEST_F(DepthE2E, SameStampChangesNothingNewStampWithdrawsPausesAndSubscribesKeepingTheLevels)
{
    if (HasFatalFailure())
        return;
    depth().startSubscribe(symbolA, 7);
    ASSERT_TRUE(spinUntil([&] { return bookOf(symbolA, 10); }));
    EXPECT_EQ(depth().l2RetryAttempts, 0);

    // Levels are refilled in place by later quotes: same objects, same storage.
    const DepthModel *bids = depth().marketController->market().bids.data();
    const QString firstBid = depth().marketController->market().bids[0].priceText;
    const int heard = server->quotesSent();
    ASSERT_TRUE(spinUntil([&] { return server->quotesSent() > heard + 4; }));
    testsupport::drainEvents();
    EXPECT_EQ(depth().marketController->market().bids.data(), bids);
    EXPECT_TRUE(depth().marketController->market().time.has_value());
    Q_UNUSED(firstBid);

    // The same requester again: no request.
    const size_t before = level2Requests().size();
    depth().startSubscribe(symbolA, 7);
    ASSERT_TRUE(mwsession::socketRoundTrip()) << "a request would be at the server by now";
    EXPECT_EQ(level2Requests().size(), before);
    EXPECT_FALSE(depth().debouncePending());

    // A new requester: withdraw, then the 200 ms pause, then subscribe; the book starts empty.
    depth().startSubscribe(symbolA, 8);
    ASSERT_TRUE(spinUntil([&] { return level2Requests().size() == before + 1; }));
    EXPECT_EQ(level2Requests().back(), std::make_pair(symbolA, false));
    ASSERT_TRUE(spinUntil([&] { return depth().debouncePending(); }));
    clock.advance(199);
    ASSERT_TRUE(mwsession::socketRoundTrip());
    EXPECT_EQ(level2Requests().size(), before + 1) << "subscribed before the pause ended";
    server->setQuoteIntervalMs(100000);  // the emptied book stays visible
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return level2Requests().size() == before + 2; }));
    EXPECT_EQ(level2Requests().back(), std::make_pair(symbolA, true));
    EXPECT_EQ(depth().marketController->timeStamp, QStringLiteral("8"));
    EXPECT_TRUE(depth().marketController->market().bids.empty());
}

TEST_F(DepthE2E, FailuresBackOffThenOnlyAFreshLevel1QuoteRestartsThem)
{
    if (HasFatalFailure())
        return;
    refuseDepth([](const QString &) { return true; });
    depth().startSubscribe(symbolA, 1);
    ASSERT_TRUE(spinUntil([&] { return depth().hasPendingRetry(); }));

    // Each pause, then 200 ms until the retry runs, then the re-subscription's own 200 ms pause.
    for (const qint64 pause : {2, 4, 8, 16, 30}) {
        const int sent = subscribesOf(symbolA);
        clock.advance(pause * 1000 - 1);
        testsupport::drainEvents();
        EXPECT_FALSE(depth().l2RetryDue) << pause;
        clock.advance(1);
        EXPECT_TRUE(depth().l2RetryDue) << pause;
        clock.advance(200);
        ASSERT_TRUE(spinUntil([&] { return depth().debouncePending(); })) << pause;
        EXPECT_EQ(subscribesOf(symbolA), sent) << pause;
        clock.advance(200);
        ASSERT_TRUE(spinUntil([&] { return subscribesOf(symbolA) == sent + 1 && depth().hasPendingRetry(); }))
            << pause;
    }
    EXPECT_EQ(depth().l2RetryAttempts, 5);

    // Thirty failed retries: no timer, only level-1 quotes can restart it.
    server->setQuoteIntervalMs(100000);
    ASSERT_TRUE(mwsession::socketRoundTrip()) << "quotes already on the way are in";
    depth().l2RetryAttempts = DesktopDepthSubscription::kMaxRetryAttempts;
    depth().startSubscribe(symbolA, 1, true);
    ASSERT_TRUE(spinUntil([&] { return depth().debouncePending(); }));
    clock.advance(200);
    ASSERT_TRUE(spinUntil([&] { return depth().l2WaitingForL1; }));
    EXPECT_FALSE(depth().retryTimerPending());

    const mds::SymbolPtr other = symbolMap().find(symbolB)->symbol;
    const auto quote = [&](qint64 ageMs, double price) {
        mds::MarketData q;
        q.type = mds::MarketDataType::L1;
        q.symbol = other;
        q.bids.push_back({price, 0, {}});
        q.receiveTimeMs = clock.nowMs() - ageMs;
        return q;
    };
    struct Case {
        const char *name;
        qint64 ageMs;
        double price;
    };
    for (const Case &c : {Case{"older than 10 s", 10001, 1.1}, Case{"from the future", -1, 1.1},
                          Case{"no finite price", 0, std::numeric_limits<double>::infinity()}}) {
        depth().monitoringL2MarketData(quote(c.ageMs, c.price));
        EXPECT_TRUE(depth().l2WaitingForL1) << c.name;
        EXPECT_FALSE(depth().retryTimerPending()) << c.name;
    }
    // A real quote of another symbol from the server restarts the back-off at 2 s.
    server->setQuoteIntervalMs(50);
    ASSERT_TRUE(spinUntil([&] { return !depth().l2WaitingForL1; }));
    EXPECT_EQ(depth().l2RetryAttempts, 0);
    EXPECT_TRUE(depth().retryTimerPending());
    const int sent = subscribesOf(symbolA);
    clock.advance(1999);
    EXPECT_FALSE(depth().l2RetryDue);
    clock.advance(1);
    EXPECT_TRUE(depth().l2RetryDue);

    // A success puts the count back to 0.
    server->setLevel2Refusal(nullptr);
    clock.advance(200);
    ASSERT_TRUE(spinUntil([&] { return depth().debouncePending(); }));
    clock.advance(200);
    ASSERT_TRUE(spinUntil([&] { return subscribesOf(symbolA) == sent + 1; }));
    ASSERT_TRUE(spinUntil([&] { return !depth().hasPendingRetry() && depth().l2RetryAttempts == 0; }));
}

TEST_F(DepthE2E, ReconnectAndTheDailyRefreshSubscribeTheExpandedSymbolAgain)
{
    if (HasFatalFailure())
        return;
    // The depth shown is the window's expanded row's, as the user has it: the daily refresh
    // fetches the lists again and the window expands a row of them, so a depth the test asked
    // for itself would give way to that row's.
    SymbolModelPtr rowA;
    for (const TradeListModelPtr &list : vm->usedTradeList())
        for (const SymbolModelPtr &row : list->symbolModels)
            if (!rowA && row->name() == symbolA)
                rowA = row;
    ASSERT_TRUE(rowA) << "the window's lists show no " << symbolA.toStdString();
    vm->openSymbol(rowA);
    ASSERT_TRUE(spinUntil([&] { return expandedDepthView() && bookOf(symbolA, 10); }));

    struct Trigger {
        const char *name;
        std::function<void()> fire;
        bool rebuildsLists;
    };
    const std::vector<Trigger> triggers = {
        {"daily refresh from the server", [this] { server->pushToAll(Json{{"MT", "DailyRefresh"}}); }, true},
        {"login done after a reconnection", [] { mds::businessEventBus().fire(mds::ConnectionStatus::loginDone); },
         false},
    };
    for (const Trigger &trigger : triggers) {
        const int sent = subscribesOf(symbolA);
        const int generation = depth().l2SubGeneration;
        const SymbolModel *shown = vm->expandSymbol.get();
        const qint64 token = expandedDepthView()->subscriberToken();
        trigger.fire();
        // The refresh ends with the window's depth view on the rebuilt lists' row of the same
        // symbol (a new requester, so its own withdraw and pause); whatever the window's
        // refresh asks before that is replaced, so the pause is waited for only then.
        ASSERT_TRUE(spinUntil([&] {
            const MarketWatchDepthWidget *view = expandedDepthView();
            return view && vm->expandSymbol->name() == symbolA
                   && (vm->expandSymbol.get() != shown) == trigger.rebuildsLists && depth().debouncePending();
        })) << trigger.name;
        EXPECT_GT(depth().l2SubGeneration, generation) << trigger.name;
        EXPECT_EQ(subscribesOf(symbolA), sent) << trigger.name << ": subscribed before the pause ended";
        const qint64 requester = expandedDepthView()->subscriberToken();
        EXPECT_EQ(requester != token, trigger.rebuildsLists) << trigger.name;
        clock.advance(200);
        ASSERT_TRUE(spinUntil([&] { return subscribesOf(symbolA) == sent + 1; })) << trigger.name;
        ASSERT_TRUE(mwsession::socketRoundTrip()) << trigger.name;
        EXPECT_EQ(subscribesOf(symbolA), sent + 1) << trigger.name << ": subscribed again more than once";
        EXPECT_EQ(depth().marketController->timeStamp, QString::number(requester)) << trigger.name;
        ASSERT_TRUE(spinUntil([&] { return bookOf(symbolA, 10); })) << trigger.name;
    }
}

namespace {

// The window as the user has it after signing in, its expanded row showing depth, on the real
// clock.
class ExpandedRowE2E : public mwsession::SignedInMarket
{
protected:
    void SetUp() override { startWithLists(); }
};

} // namespace

// The expanded row shows depth, which holds the symbol's level-1 quotes back; its day's low and
// high still follow the market: as the trader reads the row, they hold the bid beside them.
TEST_F(ExpandedRowE2E, TheDayLowAndHighHoldTheBidTheRowShows)
{
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(spinUntil([&] { return vm->expandSymbol && DesktopDepthSubscription::instance().marketController; }));
    const QLabel *low = terminal.window()->findChild<QLabel *>(QStringLiteral("expandedLow"));
    const QLabel *high = terminal.window()->findChild<QLabel *>(QStringLiteral("expandedHigh"));
    ASSERT_TRUE(low && high);
    // The figure of a label ("H:1.23456").
    const auto figure = [](const QString &text) {
        QString digits;
        for (const QChar c : text)
            if (c.isDigit() || c == QLatin1Char('.'))
                digits += c;
        return digits.toDouble();
    };
    int decimals = 5;
    for (const simserver::DemoSymbol &s : market->symbols())
        if (s.code == vm->expandSymbol->name())
            decimals = s.dec;
    const double tolerance = std::pow(10.0, -decimals) / 2;
    int moves = 0;
    QString lastBid;
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + 4000;
    while (QDateTime::currentMSecsSinceEpoch() < until) {
        spinUntil([] { return false; }, 20);
        // The row takes its texts at its next frame: read once its labels show the model's.
        const SymbolModel &row = *vm->expandSymbol;
        const QString bid = row.bidPrice.priceText();
        if (bid == lastBid || figure(low->text()) == 0 || low->text() != row.lowText()
            || high->text() != row.highText())
            continue;
        lastBid = bid;
        ++moves;
        EXPECT_LE(figure(low->text()), figure(bid) + tolerance)
            << low->text().toStdString() << " over the bid " << bid.toStdString();
        EXPECT_GE(figure(high->text()), figure(bid) - tolerance)
            << high->text().toStdString() << " under the bid " << bid.toStdString();
        if (HasFailure())
            return;
    }
    EXPECT_GE(moves, 5) << "the bid the row shows hardly moved: " << lastBid.toStdString() << ", "
                        << low->text().toStdString();
}
