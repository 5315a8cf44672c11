/*
 * Drives a real terminal against a simulated broker and checks a trade from both ends: what the
 * account's pools hold and what the server's own book holds. A test first calls start(), which
 * brings up a server of the wanted kind, then signs in, and only then uses the pools, because the
 * account id and the service client come from the sign-in. Orders return as soon as the server has
 * answered, while fills, positions and removals arrive later as events, so results are awaited
 * with spinUntil. The terminal is a single shared instance, so TearDown signs it out before the
 * server goes.
 */
#include "support/terminal_harness.h"
#include "simserver/chart_history.h"
#include "simserver/demo_market.h"
#include "simserver/mt_mode.h"
#include "simserver/order_desk.h"
#include "simserver/sim_server.h"
#include "support/socket_barrier.h"
#include "support/spin.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <map>

#include <cmath>
#include <memory>
#include <optional>
#include <set>

using testsupport::spinUntil;

namespace {

// One server kind the parameterized tests run against. Kind 0 is the own server, checked through
// its order desk; the other kinds are bridges, checked through server.bridge(). The name becomes
// the suffix of the test's name.
struct Kind {
    int serverKind;
    const char *name;
};

// The terminal signed in through its sign-in form to the demo market of each server kind, with
// nothing known of the kind beforehand (a first start), trading through the account's pools as
// the one-click buttons do.
class DemoTrading : public ::testing::Test
{
protected:
    // The ASSERT macros here only leave this helper, not the test that called it. A caller must
    // therefore test HasFatalFailure() afterwards and return, or it would go on with a null server
    // or market.
    void start(int serverKind, bool openBook = false)
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = serverKind;
        login = serverKind == 0 ? QStringLiteral("DEMO1001") : simserver::MtMode::kLogin;
        password = serverKind == 0 ? QStringLiteral("demo-pass-1001") : simserver::MtMode::kPassword;
        testsupport::SimServerOptions options;
        options.serverKind = serverKind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 60;
        options.quoteIntervalMs = 50;
        options.openBook = openBook;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        market = server.market();
        ASSERT_TRUE(terminal.openSignInPage());
        // Set back to 0 before signing in, so that a kind of 4 or 5 found there later can only
        // have come from the sign-in.
        AppConfigs::instance().serverKind = 0;
        // The symbol list the sign-in hands to the main window.
        symbolsListed.clear();
        // Subscribed before the sign-in starts, since a list published during it would otherwise
        // be missed.
        listWatch = mds::businessEventBus().subscribe<std::vector<mds::SymbolPtr>>(
            &context, [this](const std::vector<mds::SymbolPtr> &symbols) {
                // Only the first list that is not empty is kept; later publications do not change
                // what the tests compare.
                if (symbolsListed.empty())
                    symbolsListed = symbols;
            });
    }

    // Signs in with the kind's demo login; the account the orders name is the session's, as the
    // one-click buttons take it.
    ::testing::AssertionResult signInAndWaitForSymbols()
    {
        // A failure is returned rather than asserted, so the caller's ASSERT_TRUE ends the test
        // itself and prints the toasts the trader would have seen.
        if (!terminal.signIn(testsupport::hostOf(server), login, password))
            return ::testing::AssertionFailure() << "the main window did not open after the sign-in: "
                                                 << terminal.signInToasts().join(QLatin1Char('|')).toStdString();
        // Read only after a successful sign-in. The pool queries and orders below are all keyed by
        // this account.
        account = Session::instance().userInfo().account;
        if (!spinUntil([this] { return !symbolsListed.empty(); }, 10000))
            return ::testing::AssertionFailure() << "no symbol list";
        return ::testing::AssertionSuccess();
    }

    // The order matters: the list handler stops first because it writes to a member, the terminal
    // signs out while its server is still there, and the borrowed market pointer is cleared before
    // the server is released. It must also work when nothing was started, since the refusal test
    // calls it ahead of its first start().
    void TearDown() override
    {
        listWatch.cancel();
        EXPECT_TRUE(terminal.signOut());
        testsupport::drainEvents();
        AppConfigs::instance().serverKind = 0;
        market = nullptr;
        server.reset();
    }

    // Looked up afresh on each call instead of being kept, as the client belongs to the session.
    // The result is null without a client or when its ams() is of another type. tickets() and
    // place() use it unchecked, so a test asserts pools() before calling them.
    ams::RavlenAMS *pools() const
    {
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
    }
    // The first forex symbol of the demo market, and one lot of it in units.
    const simserver::DemoSymbol &forex() const
    {
        // If no symbol is in the Forex group, the first one listed is used instead. The market
        // must hold at least one symbol, because front() of an empty list is undefined.
        for (const simserver::DemoSymbol &s : market->symbols())
            if (s.group == QLatin1String("Forex"))
                return s;
        return market->symbols().front();
    }
    // May give null, so callers assert the result before placing an order with it.
    mds::SymbolPtr symbolOf(const QString &code) const
    {
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz ? biz->symbolDict()->findSymByName(code) : nullptr;
    }
    std::vector<std::shared_ptr<mds::Ticket>> tickets() const
    {
        // An account the pool has no entry for reads as an empty list, the same as an account
        // without tickets.
        return pools()->positionPool().getAllTickets(account).value_or(std::vector<std::shared_ptr<mds::Ticket>>());
    }
    // Blocks until the order call has finished, running an event loop meanwhile so the reply can
    // be handled. The result has two levels: it is empty when nothing was sent, and otherwise its
    // ok flag tells whether the request was accepted. Neither says that the order has filled; for
    // that, wait on tickets(). The quantity is in units, not lots.
    ams::OrderResult place(mds::OrderSide side, const mds::SymbolPtr &symbol, double quantity)
    {
        return QCoro::waitFor(pools()->placeMarketOrder(account, account, side, symbol, mds::TimeInForce::IOC, quantity, 0,
                                                        0, 0, mds::ExecInst::PartialFill));
    }

    int kind = 0;
    QString login;
    QString password;
    QString account;
    testsupport::SimulatedServer server;
    // Borrowed from the server and valid only while that server lives; null before start() and
    // after TearDown().
    simserver::DemoMarket *market = nullptr;
    QObject context;
    // Its handler writes to symbolsListed, which is declared later and so destroyed earlier. The
    // cancel in TearDown() ends the handler before either of them goes.
    mds::EventBus::Subscription listWatch;
    std::vector<mds::SymbolPtr> symbolsListed;
    testsupport::Terminal &terminal = testsupport::Terminal::instance();
};

// Adds the server kind as a test parameter. Tests that fix the kind or loop over several
// themselves use DemoTrading directly.
class DemoTradingPerKind : public DemoTrading, public ::testing::WithParamInterface<Kind>
{
};

} // namespace

// Follows one lot through its whole life: sign-in, symbol list, market buy, fill, close. After the
// fill and again after the close, the pools and the server's book are compared, so a change
// applied on one side only is caught.
TEST_P(DemoTradingPerKind, SignsInByTheReplyShapeListsTheSymbolsAndFillsAndClosesAMarketBuy)
{
    start(GetParam().serverKind);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(signInAndWaitForSymbols());
    EXPECT_TRUE(terminal.signInToasts().isEmpty()) << terminal.signInToasts().join('|').toStdString();

    // The kind comes from the sign-in reply itself, and the symbol list is read in its form:
    // every symbol of the market by its own code.
    EXPECT_EQ(AppConfigs::instance().serverKind, kind);
    ASSERT_TRUE(testsupport::Terminal::serviceClient());
    EXPECT_EQ(testsupport::Terminal::serviceClient()->protocol(), kind);
    QStringList listed;
    for (const mds::SymbolPtr &s : symbolsListed)
        listed << s->code;
    QStringList codes;
    for (const simserver::DemoSymbol &s : market->symbols())
        codes << s.code;
    // The lists are compared element by element, so the order of the symbols must match as well as
    // their codes.
    EXPECT_EQ(listed, codes);

    const simserver::DemoSymbol &traded = forex();
    const mds::SymbolPtr symbol = symbolOf(traded.code);
    ASSERT_TRUE(symbol) << traded.code.toStdString();
    ASSERT_TRUE(pools());
    const double lot = traded.contract;
    const ams::OrderResult placed = place(mds::OrderSide::buy, symbol, lot);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(placed->ok) << placed->message.toStdString();

    // The fill lands in the pools as one buy ticket of one lot and the symbol's position.
    ASSERT_TRUE(spinUntil([&] { return tickets().size() == 1; }, 10000));
    const std::shared_ptr<mds::Ticket> ticket = tickets().front();
    EXPECT_EQ(ticket->symbolCode, traded.code);
    EXPECT_EQ(ticket->side, mds::OrderSide::buy);
    EXPECT_DOUBLE_EQ(ticket->openQty, lot);
    // The market moves while the order travels, so the fill may lie within 5% of the starting mid:
    // for a mid of 1.1000, anywhere from 1.0450 to 1.1550.
    EXPECT_NEAR(ticket->openPrice, traded.mid, traded.mid * 0.05);
    if (kind == 0) {
        // The own server's position comes from its net-position records.
        ASSERT_TRUE(spinUntil([&] {
            // The position is fetched again on each try, because it can be null or still
            // incomplete when the ticket is already there.
            const ams::Position *position = pools()->positionPool().getPosition(account, traded.code);
            return position && position->quantity == lot && position->side == mds::OrderSide::buy;
        }));
        // A market order does not stay working; the server keeps the same ticket.
        EXPECT_TRUE(pools()->orderPool().getAccountOrders(account).empty());
        ASSERT_EQ(server->orderDesk().tickets(account).size(), 1u);
        EXPECT_EQ(server->orderDesk().tickets(account).front().value("tktId", std::string()), ticket->tktId.toStdString());
    } else {
        // A bridge is asked for its open positions, as it has no order desk tickets to compare
        // with.
        EXPECT_EQ(server.bridge()->positions().size(), 1u);
        // A bridge's order placed at market leaves the books once it is filled.
        EXPECT_TRUE(spinUntil([&] { return pools()->orderPool().getAccountOrders(account).empty(); }, 10000));
    }

    // Closing the ticket takes it out of the pools and out of the server's book.
    const ams::OrderResult closed = QCoro::waitFor(pools()->closeTicket(account, ticket->tktId, QString()));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(closed->ok) << closed->message.toStdString();
    ASSERT_TRUE(spinUntil([&] { return tickets().empty(); }, 10000));
    if (kind == 0)
        EXPECT_TRUE(server->orderDesk().tickets(account).empty());
    else
        EXPECT_TRUE(server.bridge()->positions().empty());
    // Checked a second time because trading and closing must not raise a toast either.
    EXPECT_TRUE(terminal.signInToasts().isEmpty()) << terminal.signInToasts().join('|').toStdString();
}

// The demo account's open book, so the chart has order and ticket lines to draw from the start.
TEST_P(DemoTradingPerKind, TheDemoAccountStartsWithALimitAStopAndATicketWithItsLevels)
{
    // The second argument makes the server open the account with orders and a ticket already in
    // its book, so this test places none itself.
    start(GetParam().serverKind, true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(signInAndWaitForSymbols());
    ASSERT_TRUE(pools());
    const auto orders = [&] { return pools()->orderPool().getAccountOrders(account); };
    ASSERT_TRUE(spinUntil([&] { return orders().size() == 2 && tickets().size() == 1; }, 10000))
        << orders().size() << " orders, " << tickets().size() << " tickets";
    // Keyed by order type, so two orders of the same type would fall into one entry and fail the
    // size check below. A missing limit or stop would read as 0 through operator[] and fail the
    // price checks.
    std::map<mds::OrderType, double> prices;
    // A stop order carries its trigger in stopPx, while the limit order's price is in px.
    for (const mds::Order &order : orders())
        prices[order.type] = order.type == mds::OrderType::stop ? order.stopPx : order.px;
    const std::shared_ptr<mds::Ticket> ticket = tickets().front();
    ASSERT_EQ(prices.size(), 2u);
    EXPECT_GT(prices[mds::OrderType::limit], 0);
    EXPECT_LT(prices[mds::OrderType::limit], ticket->openPrice);
    EXPECT_GT(prices[mds::OrderType::stop], ticket->openPrice);
    // The own server gives the levels in the ticket's summary, a bridge in its trade record.
    const double sl = ticket->summary ? ticket->summary->sl : ticket->sl;
    const double tp = ticket->summary ? ticket->summary->tp : ticket->tp;
    EXPECT_GT(sl, 0);
    EXPECT_LT(sl, ticket->openPrice);
    EXPECT_GT(tp, ticket->openPrice);
}

// A refusal reaches the terminal in two ways, depending on the kind: as a report that follows an
// accepted request, or as a failed reply. Both must leave the pools without ticket, order or
// position, and must not hinder the next order.
TEST_P(DemoTradingPerKind, AnOrderTheServerRefusesLeavesNoTicket)
{
    start(GetParam().serverKind);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(signInAndWaitForSymbols());
    const simserver::DemoSymbol &traded = forex();
    const mds::SymbolPtr symbol = symbolOf(traded.code);
    ASSERT_TRUE(symbol && pools());

    if (kind == 0) {
        // The own server takes the order, then reports it rejected with the reason.
        server->orderDesk().refuseOrders(114002, QStringLiteral("Not enough margin."));
        const ams::OrderResult placed = place(mds::OrderSide::sell, symbol, traded.contract);
        ASSERT_TRUE(placed);
        // ok is true here although the order will be rejected: it only says the request was
        // acknowledged.
        EXPECT_TRUE(placed->ok) << placed->message.toStdString();
        EXPECT_EQ(placed->reply.value("MT", std::string()), "Ack");
        // The entered and the rejected report are in once the socket has gone round once.
        ASSERT_TRUE(testsupport::socketRoundTrip(testsupport::Terminal::serviceClient()->comm()));
        EXPECT_TRUE(server->orderDesk().tickets(account).empty());
    } else {
        // A bridge refuses the trade itself.
        server.bridge()->refuseTrades(134, QStringLiteral("Not enough money"));
        const ams::OrderResult placed = place(mds::OrderSide::sell, symbol, traded.contract);
        ASSERT_TRUE(placed);
        EXPECT_FALSE(placed->ok);
        // The server's reason must reach the caller word for word.
        EXPECT_EQ(placed->message, QStringLiteral("Not enough money"));
    }
    testsupport::drainEvents();
    EXPECT_TRUE(tickets().empty());
    EXPECT_TRUE(pools()->orderPool().getAccountOrders(account).empty());
    // A null position means none is held; one with quantity 0 would fail here.
    EXPECT_EQ(pools()->positionPool().getPosition(account, traded.code), nullptr);

    // Taken again, the next order fills.
    if (kind == 0)
        server->orderDesk().acceptOrders();
    else
        server.bridge()->acceptTrades();
    // The same order as before, so the refusal setting is the only thing that differs between the
    // two outcomes.
    const ams::OrderResult again = place(mds::OrderSide::sell, symbol, traded.contract);
    ASSERT_TRUE(again && again->ok);
    ASSERT_TRUE(spinUntil([&] { return tickets().size() == 1; }, 10000));
    EXPECT_EQ(tickets().front()->side, mds::OrderSide::sell);
}

TEST_P(DemoTradingPerKind, ChartHistoryForTheSparklinesComesInTheKindsForm)
{
    start(GetParam().serverKind);
    if (HasFatalFailure())
        return;
    // Set up before the sign-in so that it can already answer when the main window starts asking
    // for charts. As a local it is destroyed before TearDown() releases the server it refers to.
    simserver::ChartHistoryDesk desk(*server, market, kind);
    ASSERT_TRUE(signInAndWaitForSymbols());
    const simserver::DemoSymbol &traded = forex();
    std::vector<mds::ChartData> replies;
    // Hides the fixture's member of the same name. Being declared after replies, it is destroyed
    // before the vector the handler fills.
    QObject context;
    auto subscription = mds::businessEventBus().subscribe<mds::ChartData>(
        &context, [&](const mds::ChartData &data) {
            // The main window's chart panes load their own history meanwhile.
            if (data.request.reqId == 4242)
                replies.push_back(data);
        });

    // A day of hour bars, as a sparkline asks.
    const QDateTime end = QDateTime::currentDateTimeUtc();
    const mds::ChartRequest request(4242, traded.code, mds::ChartType::minute, 1, std::nullopt, end, 60,
                                    QStringLiteral("60"));
    const mds::RequestResult sent = QCoro::waitFor(testsupport::Terminal::serviceClient()->api()->queryChart(request));
    ASSERT_TRUE(sent.ok) << sent.message.toStdString();
    // At least two replies are needed: one with the bars and one with the end mark.
    ASSERT_TRUE(spinUntil([&] { return replies.size() >= 2; }, 10000));
    const mds::ChartData &bars = replies.front();
    EXPECT_EQ(bars.request.reqId, 4242);
    // A day has 24 hour bars; one fewer is accepted.
    ASSERT_GE(bars.bars.size(), 23u);
    for (const mds::ChartBar &bar : bars.bars) {
        EXPECT_NEAR(bar.close, traded.mid, traded.mid * 0.01);
        // The high may not lie below the bar's open or close, nor the low above them, whatever
        // prices the market made.
        EXPECT_GE(bar.high, std::max(bar.open, bar.close));
        EXPECT_LE(bar.low, std::min(bar.open, bar.close));
        EXPECT_LE(bar.time, end);
        // Two days back leaves a margin around the single day asked for, while still catching bars
        // from a wrong period.
        EXPECT_GT(bar.time, end.addDays(-2));
    }
    // The request ends with its end mark.
    EXPECT_TRUE(replies.back().isEndOfReqMark());
}

// The market watch rows as the trader reads them while the demo market moves: the day's low and
// high always hold the bid shown beside them.
TEST_P(DemoTradingPerKind, TheDaysLowAndHighHoldEveryBidTheRowsShow)
{
    start(GetParam().serverKind);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(signInAndWaitForSymbols());
    // The figure of a row text ("H:1.23456", "1,234.5"): its digits and point.
    const auto figure = [](const QString &text) -> std::optional<double> {
        QString digits;
        // Everything except digits and points is dropped: "H:1.23456" gives 1.23456 and "1,234.5"
        // gives 1234.5. A text without digits leaves an empty string, which does not convert, so
        // the result is nullopt.
        for (const QChar c : text)
            if (c.isDigit() || c == QLatin1Char('.'))
                digits += c;
        bool ok = false;
        const double value = digits.toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    };
    // Counts the row readings for the failure message only; the set of symbols below decides
    // whether enough was seen.
    int checked = 0;
    std::set<QString> symbolsChecked;
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + 3000;
    while (QDateTime::currentMSecsSinceEpoch() < until) {
        // The condition is never true, so this simply lets events run for 20 ms between passes.
        // Three seconds allow at most about 150 passes.
        spinUntil([] { return false; }, 20);
        for (const simserver::DemoSymbol &s : market->symbols()) {
            const SymbolModelPtr row = symbolMap().value(s.code);
            if (!row)
                continue;
            const std::optional<double> bid = figure(row->bidPrice.priceText());
            const std::optional<double> low = figure(row->lowText());
            const std::optional<double> high = figure(row->highText());
            // A row still without one of the three figures is skipped, not failed. The count after
            // the loop keeps the test from passing when no row could be checked.
            if (!bid || !low || !high)
                continue;
            ++checked;
            symbolsChecked.insert(s.code);
            // Half a step of the symbol's last decimal. With 5 decimals it is 0.000005, so
            // floating-point noise passes, but a low of 1.10001 over a bid of 1.10000 still fails.
            const double tolerance = std::pow(10.0, -s.dec) / 2;
            EXPECT_LE(*low, *bid + tolerance) << s.code.toStdString() << ": " << row->lowText().toStdString()
                                              << " over the bid " << row->bidPrice.priceText().toStdString();
            EXPECT_GE(*high, *bid - tolerance) << s.code.toStdString() << ": " << row->highText().toStdString()
                                               << " under the bid " << row->bidPrice.priceText().toStdString();
            // Stops at the first bad row, since the same fault would otherwise be reported again
            // on each pass.
            if (HasFailure())
                return;
        }
    }
    EXPECT_GE(symbolsChecked.size(), 3u) << "rows with a bid, a low and a high: " << checked;
}

// The steps build on each other: the cancelled limit must leave everything empty, so that the one
// ticket seen later can only come from the stop order.
TEST_P(DemoTradingPerKind, PendingOrdersWorkUntilCancelledOrCrossedAndATicketTakesAStopLoss)
{
    start(GetParam().serverKind);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(signInAndWaitForSymbols());
    const simserver::DemoSymbol &traded = forex();
    const mds::SymbolPtr symbol = symbolOf(traded.code);
    ASSERT_TRUE(symbol && pools());
    const double lot = traded.contract;
    // Counts the orders waiting at the server, whichever kind it is, for comparison with the
    // terminal's order pool.
    const auto workingAtServer = [&] {
        return kind == 0 ? server->orderDesk().workingOrders(account).size() : server.bridge()->pendingOrders().size();
    };

    // A buy limit far below the market works until it is cancelled.
    const auto limit = QCoro::waitFor(pools()->placeLimitOrder(account, account, mds::OrderSide::buy, symbol,
                                                               mds::TimeInForce::GTC, lot, traded.mid * 0.5, 0, 0,
                                                               mds::ExecInst::PartialFill));
    ASSERT_TRUE(limit && limit->ok) << (limit ? limit->message.toStdString() : "nothing sent");
    ASSERT_TRUE(spinUntil([&] { return pools()->orderPool().getAccountOrders(account).size() == 1; }, 10000))
        << pools()->orderPool().getAccountOrders(account).size() << " orders in the pools";
    // Held as a copy, because cancelling removes the order from the pool.
    const mds::Order working = pools()->orderPool().getAccountOrders(account).front();
    EXPECT_EQ(working.type, mds::OrderType::limit);
    EXPECT_EQ(working.side, mds::OrderSide::buy);
    EXPECT_EQ(workingAtServer(), 1u);
    const auto cancelled = QCoro::waitFor(pools()->cancelOrder(working));
    ASSERT_TRUE(cancelled && cancelled->ok) << (cancelled ? cancelled->message.toStdString() : "nothing sent");
    ASSERT_TRUE(spinUntil([&] { return pools()->orderPool().getAccountOrders(account).empty(); }, 10000));
    EXPECT_EQ(workingAtServer(), 0u);
    EXPECT_TRUE(tickets().empty());

    // A buy stop below the market is crossed at once and fills.
    const auto stop = QCoro::waitFor(pools()->placeStopOrder(account, account, mds::OrderSide::buy, symbol,
                                                             mds::TimeInForce::GTC, lot, traded.mid * 0.5, 0, 0,
                                                             mds::ExecInst::PartialFill));
    ASSERT_TRUE(stop && stop->ok) << (stop ? stop->message.toStdString() : "nothing sent");
    ASSERT_TRUE(spinUntil([&] { return tickets().size() == 1; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return pools()->orderPool().getAccountOrders(account).empty(); }, 10000));
    EXPECT_EQ(workingAtServer(), 0u);
    EXPECT_EQ(tickets().front()->side, mds::OrderSide::buy);
    const QString ticketId = tickets().front()->tktId;

    // A stop loss and take profit far from the market reach the ticket (on the own server as
    // its one closing order, which works at the server).
    const double sl = std::round(traded.mid * 0.5 * 100) / 100;
    const double tp = std::round(traded.mid * 1.5 * 100) / 100;
    const auto modified = QCoro::waitFor(pools()->modifyTicket(account, ticketId, sl, tp));
    ASSERT_TRUE(modified && modified->ok) << (modified ? modified->message.toStdString() : "nothing sent");
    ASSERT_TRUE(spinUntil([&] {
        // Both levels must match in the same look, and the ticket is looked up anew each time
        // because it may have been replaced or removed.
        const mds::Ticket *t = pools()->positionPool().getTicket(account, ticketId);
        return t && t->sl == sl && t->tp == tp;
    }, 10000));
    if (kind == 0) {
        ASSERT_EQ(workingAtServer(), 1u);
        EXPECT_EQ(server->orderDesk().workingOrders(account).front().value("ordType", std::string()), "U");
        EXPECT_TRUE(pools()->orderPool().getClosingOrder(account, ticketId).has_value());
    }

    // Closing the ticket leaves no ticket and no working order on either side.
    const auto closed = QCoro::waitFor(pools()->closeTicket(account, ticketId, QString()));
    ASSERT_TRUE(closed && closed->ok) << (closed ? closed->message.toStdString() : "nothing sent");
    ASSERT_TRUE(spinUntil([&] { return tickets().empty(); }, 10000));
    // On the own server the closing order that held the levels must go together with its ticket;
    // otherwise one order would still be counted here.
    EXPECT_EQ(workingAtServer(), 0u);
    if (kind == 0)
        EXPECT_TRUE(server->orderDesk().tickets(account).empty());
    else
        EXPECT_TRUE(server.bridge()->positions().empty());
    ASSERT_TRUE(spinUntil([&] { return pools()->orderPool().getAccountOrders(account).empty(); }, 10000));
}

// Offers each server kind a login that belongs to another kind. The refusal must carry that
// server's own words and leave the terminal on its sign-in form, ready for another try.
TEST_F(DemoTrading, ADemoLoginOfAnotherServerKindGetsTheServersRefusalOnly)
{
    struct Case {
        int serverKind;
        QString login;
        QString password;
        QString refusal;
    };
    const Case cases[] = {
        {0, simserver::MtMode::kLogin, simserver::MtMode::kPassword, QStringLiteral("invalid password")},
        {4, QStringLiteral("DEMO1001"), QStringLiteral("demo-pass-1001"), QStringLiteral("Invalid account")},
        {5, QStringLiteral("DEMO1001"), QStringLiteral("demo-pass-1001"), QStringLiteral("Invalid account")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serverKind);
        // Ends the previous pass, since start() expects a signed-out terminal. The framework's own
        // TearDown() cleans up after the last pass.
        TearDown();
        start(c.serverKind);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(terminal.signInRefused(testsupport::hostOf(server), c.login, c.password), c.refusal);
        EXPECT_FALSE(terminal.mainPage()) << "the main window opened";
        // The refusal is returned by signInRefused(), and no toast may repeat it.
        EXPECT_TRUE(terminal.signInToasts().isEmpty()) << terminal.signInToasts().join('|').toStdString();
        ASSERT_TRUE(terminal.signInPage());
        EXPECT_FALSE(terminal.signInPage()->viewModel().isLoggingIn);
        // Nothing was opened for the refused account.
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        // Either no client was created, or there is one that has not completed a login.
        EXPECT_TRUE(!biz || biz->basicBiz()->status() != mds::ConnectionStatus::loginDone);
        // start() set the kind to 0, and a refused sign-in must not store the kind of the server
        // that refused it.
        EXPECT_EQ(AppConfigs::instance().serverKind, 0);
    }
}

// Runs each TEST_P once per kind. Google Test needs the generated names to be unique and made of
// letters and digits, which "own", "mt4" and "mt5" are.
INSTANTIATE_TEST_SUITE_P(ServerKinds, DemoTradingPerKind,
                         ::testing::Values(Kind{0, "own"}, Kind{4, "mt4"}, Kind{5, "mt5"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DemoTrading, OnABinarySessionTheOwnServersFillReachesThePoolsToo)
{
    start(0);
    if (HasFatalFailure())
        return;
    // Switched before the sign-in, so the session is opened in binary form from its beginning.
    server->setBinarySessions(true);
    ASSERT_TRUE(signInAndWaitForSymbols());
    const simserver::DemoSymbol &traded = forex();
    const mds::SymbolPtr symbol = symbolOf(traded.code);
    ASSERT_TRUE(symbol && pools());
    const ams::OrderResult placed = place(mds::OrderSide::buy, symbol, traded.contract);
    ASSERT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "nothing sent");
    ASSERT_TRUE(spinUntil([&] { return tickets().size() == 1; }, 10000));
    // The quantity is compared as well, to show that the number survived the binary form and not
    // just that some ticket arrived.
    EXPECT_DOUBLE_EQ(tickets().front()->openQty, traded.contract);
}
