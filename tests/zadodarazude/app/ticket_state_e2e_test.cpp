// The order ticket's view model and live state in the real terminal, signed in through the
// sign-in form to the simulated demo market of each server kind over TLS: the press debounce the
// ticket shares with the market watch's one-click buttons, the view-only refusal, one-click
// orders on the place-order command's road (its fields, its question, the session of the press,
// the loading overlay over the buttons), and the state following live quotes, symbol lists,
// sign-ins and the server's time zone until the ticket closes.
#include "support/expanded_row.h"
#include "support/live_quote.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/one_click_order.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/trade_detail_data_model.h"
#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/view_model_registry.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

using Side = mds::OrderSide;

double num(const Json &value)
{
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

class TicketStateE2E : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = GetParam();
        testsupport::SimServerOptions options;
        options.serverKind = kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 6;
        options.quoteIntervalMs = 100;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password =
            kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        page = terminal.signIn(testsupport::hostOf(server), login, password);
        ASSERT_TRUE(page) << "the main window did not open after the sign-in";
        account = Session::instance().userInfo().account;
        symbol = server.market()->symbols().front().code;
        other = server.market()->symbols().at(1).code;
        ASSERT_TRUE(spinUntil([&] {
            SymbolModel *row = symbolMap().find(symbol);
            return row && row->symbol && row->bid() > 0 && row->ask() > 0;
        }, 20000)) << "no quoted row of " << symbol.toStdString();
        ASSERT_TRUE(testsupport::awaitLiveQuote(symbol)) << "no live quote of " << symbol.toStdString();
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        SettingsDataManager::instance().tradeByLot(true);
        LocalSettings::instance().setLastTradedSize(std::nullopt);
        closeAll();
        SystemUtils::resetDebounce();
    }

    void TearDown() override
    {
        clock.reset();
        // Taps timed by the test's clock say nothing of the taps of the tests after it.
        SystemUtils::resetDebounce();
        closeAll();
        PlaceOrdersMsgManager::stopOrderRequest();
        SettingsDataManager::instance().orderEntryConfirm.reset();
        Session::instance().userInfo().viewOnlyPassword = false;
        LocalSettings::instance().setLastTradedSize(std::nullopt);
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        AppConfigs::instance().serverKind = 0;
    }

    // Presses from here on are timed by the test's clock.
    mds::ManualClock &timed()
    {
        if (!clock) {
            clock = std::make_unique<mds::ManualClock>(QDateTime::currentMSecsSinceEpoch());
            clock->install();
        }
        return *clock;
    }

    // Order requests the server has read, over REST and the socket; a bridge's trade requests.
    int orderRequests() const
    {
        if (kind != 0)
            return int(server.bridge()->tradeRequests().size());
        return int(ownOrders().size());
    }
    std::vector<Json> ownOrders() const
    {
        std::vector<Json> sent;
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            sent.push_back(message.value("OrdReq", Json::object()));
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                sent.push_back(record.json.value("OrdReq", Json::object()));
        return sent;
    }
    // Everything the terminal sent before now has reached the server and been read.
    static bool roundTrip()
    {
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        if (!biz || !testsupport::socketRoundTrip(biz->comm()))
            return false;
        spinUntil([] { return false; }, 300);
        return true;
    }
    MovableAlertDialog *openAlert() const
    {
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                return alert;
        return nullptr;
    }
    // What a press showed: the open alerts' texts, then the toast.
    QStringList shown() const
    {
        drainEvents();
        QStringList texts;
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                texts << alert->message();
        if (OverlayHost *host = OverlayHost::current(); host && host->toastVisible())
            texts << host->toastText();
        return texts;
    }
    void closeAll() const
    {
        drainEvents();
        if (QWidget *window = terminal.window())
            for (OverlayDialog *dialog : window->findChildren<OverlayDialog *>())
                if (dialog->isOpen())
                    dialog->done(0);
        if (OverlayHost *host = OverlayHost::current())
            host->hideToast();
        drainEvents();
    }
    double lotSize() const { return OrderCommonFunction::handlingLotSize(symbolMap().find(symbol)->symbol->lotSize); }
    bool oneClick(Side side) const
    {
        return OneClickOrder::place(page, *symbolMap().find(symbol), side == Side::buy ? TradingType::buy : TradingType::sell,
                                    lotSize(), 1);
    }
    static MainDataManager *mainManager()
    {
        return AppContext::current()->sessionScope().open().mainDataManager();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    std::unique_ptr<mds::ManualClock> clock;
    QWidget *page = nullptr;
    int kind = 0;
    QString account;
    QString symbol;
    QString other;
};

// One key per symbol and side, shared by the ticket and the one-click buttons: a second press
// within 500 ms of the accepted one sends nothing and shows nothing; the other side, or a press
// after 500 ms, goes through. A view-only user hears why and sends nothing.
TEST_P(TicketStateE2E, PressesAreHeldBackPerSymbolAndSideAcrossTicketAndOneClick)
{
    TradeDetailDataManager ticket(symbol);
    ASSERT_TRUE(ticket.stateObject());
    int answers = 0;
    const auto press = [&](bool fromTicket, Side side) {
        if (fromTicket)
            ticket.placeOrderAction(side, [&](const PlaceOrdersCallBackModel &) { ++answers; });
        else
            oneClick(side);
    };
    struct Step {
        const char *name;
        qint64 afterMs;
        bool fromTicket;
        Side side;
        bool sends;
    };
    const std::vector<Step> steps = {
        {"ticket buy", 0, true, Side::buy, true},
        {"ticket buy 300 ms later", 300, true, Side::buy, false},
        {"ticket buy 600 ms after the first", 300, true, Side::buy, true},
        {"ticket sell 100 ms later", 100, true, Side::sell, true},
        {"one-click buy 200 ms after the ticket's", 100, false, Side::buy, false},
        {"one-click sell 200 ms after the ticket's", 100, false, Side::sell, false},
        {"one-click buy 800 ms after the ticket's", 500, false, Side::buy, true},
    };
    mds::ManualClock &now = timed();
    int expected = 0;
    const int oneClicksBefore = OneClickOrder::sent;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        now.advance(step.afterMs);
        press(step.fromTicket, step.side);
        expected += step.sends;
        if (!step.sends) {
            EXPECT_EQ(shown(), QStringList()) << "a held-back press shows nothing";
        }
    }
    ASSERT_TRUE(spinUntil([&] { return orderRequests() >= expected; }, 20000)) << orderRequests();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), expected);
    EXPECT_EQ(OneClickOrder::sent, oneClicksBefore + 1);
    ASSERT_TRUE(spinUntil([&] { return answers == 3; }, 20000)) << answers;

    // A view-only user: the ticket and the one-click buttons both refuse, with the alert.
    closeAll();
    Session::instance().userInfo().viewOnlyPassword = true;
    const QString refusal = translate(QStringLiteral("user_exceeding_permission_level"));
    for (const bool fromTicket : {true, false}) {
        SCOPED_TRACE(fromTicket ? "ticket" : "one-click");
        now.advance(600);
        press(fromTicket, Side::buy);
        EXPECT_EQ(shown(), QStringList{refusal});
        closeAll();
    }
    Session::instance().userInfo().viewOnlyPassword = false;
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), expected);
    ticket.clear();
}

// A one-click order is the command's: one request, good till cancelled, for the account of the
// press; with the question on, a "yes" after the account changed sends nothing and says so; a
// click on a price button under the order's loading overlay reaches no button.
TEST_P(TicketStateE2E, OneClickOrdersTakeTheCommandsRoad)
{
    server->clearRecords();
    mds::ManualClock &now = timed();
    const int before = OneClickOrder::sent;
    ASSERT_TRUE(oneClick(Side::buy));
    EXPECT_EQ(OneClickOrder::sent, before + 1) << "handed to the pools at the press";
    ASSERT_TRUE(spinUntil([&] { return orderRequests() >= 1; }, 20000));
    ASSERT_TRUE(roundTrip());
    ASSERT_EQ(orderRequests(), 1);
    if (kind == 0) {
        const Json order = ownOrders().front();
        EXPECT_EQ(order.value("acct", ""), account.toStdString());
        EXPECT_EQ(order.value("type", ""), "1");
        EXPECT_EQ(order.value("tif", ""), "1") << "good till cancelled, as the command sends";
        EXPECT_EQ(order.value("side", ""), "1");
        EXPECT_DOUBLE_EQ(num(order["qty"]), lotSize());
    } else {
        const Json &request = server.bridge()->tradeRequests().back();
        EXPECT_EQ(request.at("RequestInfo").at("login"), simserver::MtMode::kLogin.toLongLong());
        EXPECT_DOUBLE_EQ(num(request.at("RequestInfo").at("trade").at("volume")), 1);
    }
    // The order's report ends its request and lets go of the overlay.
    QWidget *window = terminal.window();
    if (!spinUntil([&] { return !OverlayHost::of(window)->loadingVisible(); }, 20000))
        PlaceOrdersMsgManager::stopOrderRequest();
    ASSERT_TRUE(roundTrip());
    closeAll();

    // The question, then another account before the "yes".
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    now.advance(600);
    ASSERT_TRUE(oneClick(Side::buy));
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question) << "the command's question";
    EXPECT_TRUE(question->findChild<QPushButton *>(QStringLiteral("alertCancel")));
    Session::instance().userInfo().account = QStringLiteral("someone-else");
    QPushButton *yes = question->findChild<QPushButton *>(QStringLiteral("alertOk"));
    ASSERT_TRUE(yes);
    yes->click();
    const QStringList texts = shown();
    Session::instance().userInfo().account = account;
    EXPECT_EQ(texts, QStringList{translate(QStringLiteral("order_session_changed"))});
    EXPECT_EQ(OneClickOrder::sent, before + 1);
    closeAll();
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");

    // An order under way holds the loading overlay over the window: a click where a price button
    // is lands on the overlay.
    MarketWatchSymbolDetailCell *row = testsupport::awaitExpandedRow(page);
    ASSERT_TRUE(row);
    PlaceOrdersViewWidget *buttons = row->priceButtons();
    ASSERT_TRUE(buttons && buttons->rightButton());
    const QPoint at = buttons->rightButton()->mapTo(window, buttons->rightButton()->rect().center());
    ASSERT_EQ(window->childAt(at) == buttons->rightButton() || buttons->rightButton()->isAncestorOf(window->childAt(at)),
              true)
        << "the button is under the point before the overlay";
    now.advance(600);
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    drainEvents();
    ASSERT_TRUE(OverlayHost::of(window)->loadingVisible());
    QWidget *hit = window->childAt(at);
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit == buttons->rightButton() || buttons->rightButton()->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, at));
    drainEvents();
    OrderCommonFunction::endRequest(request);
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(OneClickOrder::sent, before + 1);
    EXPECT_EQ(orderRequests(), 1);
}

// The ticket's state follows the live quotes of its symbol only, takes a symbol list, a sign-in
// and a change of the server's time zone once each (the main window's chart model as well), keeps
// the last good prices over a broken quote and an unknown zone, and is gone once the ticket
// closes; a ticket opened again starts afresh.
TEST_P(TicketStateE2E, TheLiveStateFollowsItsSymbolUntilTheTicketCloses)
{
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    ASSERT_TRUE(biz && biz->symbolDict());
    auto ticket = std::make_unique<TradeDetailDataManager>(symbol);
    TradeDetailDataModel *state = ticket->tradeDetailDataModel();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->hasSymbolList()) << "the signed-in client knows its symbols";
    EXPECT_EQ(state->listenerCount(), 6);

    QSignalSpy told(state, &PlaceOrdersObserver::changed);
    mds::businessEventBus().fire(biz->symbolDict()->allSymbols());
    ASSERT_TRUE(spinUntil([&] { return told.count() >= 1; }, 5000));
    drainEvents();
    EXPECT_EQ(told.count(), 1);
    SymbolModel *prices = state->paneSymbolModel(0);
    ASSERT_TRUE(prices);
    ASSERT_TRUE(spinUntil([&] { return prices->ask() > 0 && prices->bid() > 0; }, 10000)) << "live quotes";

    // One live quote of each symbol, applied again by hand.
    std::optional<mds::MarketData> mine;
    std::optional<mds::MarketData> theirs;
    QObject context;
    mds::EventBus::Subscription quotes = mds::businessEventBus().subscribe<mds::MarketData>(
        &context, [&](const mds::MarketData &quote) {
            if (quote.symbol && quote.symbol->code == symbol && !quote.asks.empty() && !quote.bids.empty())
                mine = quote;
            if (quote.symbol && quote.symbol->code == other)
                theirs = quote;
        });
    ASSERT_TRUE(spinUntil([&] { return mine && theirs; }, 10000));
    quotes.cancel();
    EXPECT_TRUE(state->onMarketDataUpdated(*mine));
    const double ask = prices->ask();
    const double bid = prices->bid();
    EXPECT_DOUBLE_EQ(ask, mine->asks.front().price);
    EXPECT_DOUBLE_EQ(bid, mine->bids.front().price);
    EXPECT_FALSE(state->onMarketDataUpdated(*theirs));
    mds::MarketData broken = *mine;
    broken.asks.front().price = std::numeric_limits<double>::quiet_NaN();
    broken.bids.front().price = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(state->onMarketDataUpdated(broken));
    EXPECT_DOUBLE_EQ(prices->ask(), ask);
    EXPECT_DOUBLE_EQ(prices->bid(), bid);

    // The main window's chart model: a new offset moves the chart, the same offset or one no zone
    // has moves nothing. (How often a sign-in re-queries is held by the state's own test.)
    MainDataManager *manager = mainManager();
    ASSERT_TRUE(manager && manager->dataModel());
    MainDataModel *chart = manager->dataModel();
    mds::businessEventBus().fire(mds::ConnectionStatus::loginDone);
    drainEvents();

    const int offsetBefore = biz->basicBiz()->serverInfo.offsetMinutes;
    int moved = 60;
    while (moved == offsetBefore || moved == chart->chartTimeZoneMinutes() || moved == state->chartTimeZoneMinutes())
        moved += 60;
    struct Zone {
        const char *name;
        int offset;
        int shows;
    };
    const std::vector<Zone> zones = {
        {"a new offset", moved, moved},
        {"the same offset again", moved, moved},
        {"an offset no zone has", 100000, moved},
        {"another offset no zone has", -100000, moved},
    };
    for (const Zone &zone : zones) {
        SCOPED_TRACE(zone.name);
        biz->basicBiz()->serverInfo.offsetMinutes = zone.offset;
        mds::businessEventBus().fire(biz->basicBiz()->serverInfo);
        drainEvents();
        EXPECT_EQ(chart->chartTimeZoneMinutes(), zone.shows);
        EXPECT_EQ(state->chartTimeZoneMinutes(), zone.shows);
    }
    biz->basicBiz()->serverInfo.offsetMinutes = offsetBefore;

    // Closing: no listening, no registration, then no state object; quotes go on elsewhere.
    QPointer<PlaceOrdersObserver> closed = state;
    const QString tag = ticket->observerTag();
    ticket->clear();
    EXPECT_EQ(closed->listenerCount(), 0);
    EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
    drainEvents();
    ASSERT_FALSE(closed) << "the registry deleted the state object";
    ticket.reset();

    LocalSettings::instance().setLastTradedSize(TradedSize{2 * lotSize(), 2});
    TradeDetailDataManager again(symbol);
    EXPECT_FALSE(again.stateObject()->paneSymbolModel(0)) << "a fresh state: no prices before a symbol list";
    EXPECT_EQ(again.stateObject()->listenerCount(), 6);
    for (const auto &item :
         again.stateObject()->dataModel.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, std::nullopt))
        if (item->type == PlaceOrdersItemType::quantity) {
            EXPECT_EQ(item->content, QStringLiteral("2"));
        }
    again.clear();
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, TicketStateE2E, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("own") : "mt" + std::to_string(info.param);
                         });

} // namespace
