// The order ticket as the terminal opens it, signed in through the sign-in form to the simulated
// demo market of each server kind over TLS: its tabs and heights, what a press on its live
// prices sends and shows, the symbol change and the back office's symbol setting, the loading
// overlay while an order is out, and the place-order command's checks behind its buttons.
#include "support/expanded_row.h"
#include "support/live_quote.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/order_entry_screen.h"
#include "business/place_orders/data/place_order_view_height_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/symbol_settings_data_manager.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/order_limit_stop_button.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/order_symbol_selector_widget.h"
#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/place_orders/widgets/place_order_limit_stop_widget.h"
#include "business/place_orders/widgets/place_order_market_widget.h"
#include "business/place_orders/widgets/place_order_threshold_widget.h"
#include "business/place_orders/widgets/place_orders_positioned_container.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "business/place_orders/widgets/tap_line.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/common_hover_button.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"
#include "ui/classic_style_shadow_border_widget.h"
#include "ui/view_model_registry.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/order_desk.h>
#include <simserver/sim_server.h>
#include <simserver/symbol_detail_routes.h>

#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

class OrderEntryPanelE2E : public ::testing::TestWithParam<int>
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
        signIn(kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin,
               kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword);
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        SettingsDataManager::instance().tradeByLot(true);
        ToastUtilsDesktop::hide();
        SystemUtils::resetDebounce();
    }

    void TearDown() override
    {
        server->holdAnswers({});
        server->holdPushes({});
        closeAll();
        PlaceOrdersMsgManager::stopOrderRequest();
        SettingsDataManager::instance().orderEntryConfirm.reset();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        ToastUtilsDesktop::hide();
        AppConfigs::instance().serverKind = 0;
    }

    void signIn(const QString &login, const QString &password)
    {
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        page = terminal.signIn(testsupport::hostOf(server), login, password);
        ASSERT_TRUE(page) << "the main window did not open after the sign-in";
        account = Session::instance().userInfo().account;
        symbol = server.market()->symbols().front().code;
        other = server.market()->symbols().at(1).code;
        ASSERT_TRUE(testsupport::awaitLiveQuote(symbol)) << "no live quote of " << symbol.toStdString();
    }

    // Opens order entry as the market watch and the title bar do; the panel it placed.
    PlaceOrderEntryWidget *open(const QString &name) const
    {
        const QList<PlaceOrderEntryWidget *> before = panels();
        OrderEntryScreen *screen = OrderEntryScreen::filled();
        if (!screen)
            return nullptr;
        screen->openOrderEntry(terminal.window(), name);
        drainEvents();
        for (PlaceOrderEntryWidget *panel : panels())
            if (!before.contains(panel)) {
                // Laid out: the panel opens centred once it knows the window's width.
                spinUntil([panel] { return panel->container()->draggable() != nullptr; }, 5000);
                return panel;
            }
        return nullptr;
    }
    QList<PlaceOrderEntryWidget *> panels() const
    {
        QList<PlaceOrderEntryWidget *> open;
        for (PlaceOrderEntryWidget *panel : terminal.window()->findChildren<PlaceOrderEntryWidget *>())
            if (OverlayDialog *dialog = OverlayDialog::of(panel); dialog && dialog->isOpen())
                open << panel;
        return open;
    }
    void closeAll() const
    {
        drainEvents();
        for (OverlayDialog *dialog : terminal.window()->findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        if (OverlayHost *host = OverlayHost::current())
            host->hideToast();
        drainEvents();
    }

    // Order requests the server has read: the own server's over REST and the socket, a bridge's
    // trade requests.
    int orderRequests() const
    {
        if (kind != 0)
            return int(server.bridge()->tradeRequests().size());
        return int(orders().size());
    }
    std::vector<Json> orders() const
    {
        std::vector<Json> sent;
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            sent.push_back(message.value("OrdReq", Json::object()));
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                sent.push_back(record.json.value("OrdReq", Json::object()));
        return sent;
    }
    int traded() const
    {
        return int(kind == 0 ? server->orderDesk().tickets(account).size() : server.bridge()->positions().size());
    }
    // The server traded the order and the terminal has read all it sent with it.
    bool tradeReported(int trades) const
    {
        if (!spinUntil([this, trades] { return traded() >= trades; }, 60000))
            return false;
        drainEvents();
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz && testsupport::socketRoundTrip(biz->comm(), 60000);
    }
    // Everything the terminal sent before now has been read by the server.
    static bool roundTrip()
    {
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz && testsupport::socketRoundTrip(biz->comm());
    }
    static void clickPrice(PlaceOrderMarketWidget *market, bool buy)
    {
        PlaceOrdersViewWidget *buttons = market->priceButtons();
        ASSERT_TRUE(buttons && buttons->leftButton() && buttons->rightButton());
        QWidget *price = buy ? buttons->rightButton() : buttons->leftButton();
        QTest::mouseClick(price, Qt::LeftButton, {}, QPoint(price->width() / 2, price->height() / 3));
        drainEvents();
    }
    MovableAlertDialog *openAlert() const
    {
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                return alert;
        return nullptr;
    }
    // Types a price into a ticket's stepper as the trader does.
    static void typePrice(StepperOperateRowWidget *row, double price, int decimals)
    {
        QLineEdit *field = row->stepper()->field();
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::number(price, 'f', decimals));
        drainEvents();
    }
    static void clickSide(OrderLimitStopButton *buttons, bool buy)
    {
        ASSERT_TRUE(buttons);
        QWidget *button = buy ? static_cast<QWidget *>(buttons->buyButton()) : buttons->sellButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
    }
    PlaceOrderLimitStopWidget *pendingPage(PlaceOrderEntryWidget *panel, OrderLimitStopType type) const
    {
        panel->selectTab(type == OrderLimitStopType::limit ? 1 : 2);
        drainEvents();
        return panel->limitStopPage(type);
    }
    // The working orders the server holds for the account: the own desk's, a bridge's pending.
    int working() const
    {
        return int(kind == 0 ? server->orderDesk().workingOrders(account).size()
                             : server.bridge()->pendingOrders().size());
    }
    const SymbolModel &row() const { return *symbolMap().find(symbol); }
    // A wire number that may come as text.
    static double numberOf(const Json &message, const char *key)
    {
        const Json value = message.value(key, Json());
        if (value.is_number())
            return value.get<double>();
        return value.is_string() ? QString::fromStdString(value.get<std::string>()).toDouble() : 0;
    }
    // Closes the open alert (not the ticket); its message.
    QString dismissAlert() const
    {
        MovableAlertDialog *alert = openAlert();
        if (!alert)
            return QString();
        const QString message = alert->message();
        OverlayDialog::of(alert)->done(0);
        drainEvents();
        return message;
    }

    static int ownHeight(int serverKind, bool market)
    {
        PlaceOrderViewHeightModel model(market ? mds::OrderType::market : mds::OrderType::limit);
        return model.height(serverKind);
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    QWidget *page = nullptr;
    int kind = 0;
    QString account;
    QString symbol;
    QString other;
};

// A press on each live price sends one order of that side for the ticket's symbol and size, and
// the report comes back as the notice; a bridge's ticket shows no slippage, options or margin tip.
TEST_P(OrderEntryPanelE2E, MarketPressesSendOneOrderEachAndShowTheNotice)
{
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel) << "no order entry opened";
    EXPECT_EQ(panel->symbol(), symbol);
    EXPECT_EQ(panel->tabCount(), 3);
    // Over a barrier that dims nothing; the panel's frame takes the market tab's height.
    OverlayDialog *dialog = OverlayDialog::of(panel);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->barrierColor().alpha(), 0);
    EXPECT_EQ(panel->container()->frame()->height(),
              panel->container()->contentHeight() + PlaceOrdersPositionedContainer::kChromeHeight);
    EXPECT_EQ(panel->container()->tabs().size(), 3);
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market);
    OrderLotAndSlippageWidget *lots = market->lotAndSlippage();
    ASSERT_TRUE(lots);
    // At start: the stop loss and take profit section open, the options closed, a valid size.
    EXPECT_EQ(panel->container()->contentHeight(), kind == 0 ? 147 + 35 + 25 + 254 : 147 + 204);
    if (kind == 0) {
        EXPECT_TRUE(lots->slippageRow());
        EXPECT_TRUE(market->options());
    } else {
        EXPECT_FALSE(lots->slippageRow());
        EXPECT_FALSE(market->options());
        EXPECT_FALSE(lots->marginTip() && lots->marginTip()->isVisible());
    }
    const PlaceOrdersItemModel *quantity = market->placeOrderMap().at(PlaceOrdersItemType::quantity).get();
    ASSERT_GT(quantity->doubleValue(), 0);

    // The ticket's own main-window model passes the live quotes of its symbol to the ticket.
    auto *manager = dynamic_cast<MainDataManager *>(panel->viewModel());
    ASSERT_TRUE(manager && manager->dataModel());
    int passes = 0;
    QObject context;
    QObject::connect(manager->dataModel(), &MainDataModel::chartPanelMarketDataUpdated, &context, [&] { ++passes; });
    EXPECT_TRUE(spinUntil([&] { return passes > 0; }, 10000)) << "no quote pass for the ticket's symbol";

    server->clearRecords();
    int trades = traded();
    for (const bool buy : {true, false}) {
        SCOPED_TRACE(buy ? "buy" : "sell");
        ToastUtilsDesktop::hide();
        SystemUtils::resetDebounce();
        const int before = orderRequests();
        clickPrice(market, buy);
        ASSERT_TRUE(tradeReported(++trades));
        ASSERT_TRUE(roundTrip());
        EXPECT_EQ(orderRequests(), before + 1);
        if (kind == 0) {
            const Json order = orders().back();
            EXPECT_EQ(order.value("sym", ""), symbol.toStdString());
            EXPECT_EQ(order.value("side", ""), buy ? "1" : "2");
            EXPECT_EQ(order.value("acct", ""), account.toStdString());
        } else {
            const Json trade = server.bridge()->tradeRequests().back().at("RequestInfo").at("trade");
            EXPECT_EQ(trade.value("cmd", -1), buy ? 0 : 1);
            EXPECT_EQ(QString::fromStdString(trade.value("symbol", std::string())), symbol);
        }
        ASSERT_TRUE(spinUntil([] { return !ToastUtilsDesktop::messages().isEmpty(); }, 10000))
            << "no notice of the fill";
        EXPECT_FALSE(OverlayHost::current()->loadingVisible());
    }
}

// Each pending page sends one order per press with its type and price: an order away from the
// market works on the server, one the quote crosses fills; each shows its notice.
TEST_P(OrderEntryPanelE2E, PendingPagesSendOneOrderEachThatWorksUntilCrossed)
{
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    for (const OrderLimitStopType type : {OrderLimitStopType::limit, OrderLimitStopType::stop}) {
        const bool limit = type == OrderLimitStopType::limit;
        SCOPED_TRACE(limit ? "limit" : "stop");
        // The page is built at once when its tab is chosen; the quotes go on while the events
        // after it are drained.
        const double midBefore = (row().bid() + row().ask()) / 2;
        PlaceOrderLimitStopWidget *pending = pendingPage(panel, type);
        ASSERT_TRUE(pending && pending->priceRow() && pending->orderButtons());
        // Started at the mid of the quote of the moment.
        const double midAfter = (row().bid() + row().ask()) / 2;
        const double tick = 2 * std::pow(10.0, -row().dec);
        EXPECT_TRUE(std::abs(pending->price() - midBefore) <= tick || std::abs(pending->price() - midAfter) <= tick)
            << pending->price() << " is the mid of neither " << midBefore << " nor " << midAfter;
        const double pip = std::pow(10.0, -row().pip);
        struct Press {
            bool buy;
            bool crosses;
        };
        // A buy limit under the market and a buy stop over it work; a sell limit under the bid
        // and a sell stop over it are crossed by the next quote.
        for (const Press press : {Press{true, false}, Press{false, true}}) {
            SCOPED_TRACE(press.buy ? "buy" : "sell");
            const double price = limit ? (press.buy ? row().bid() - 100 * pip : row().bid() - 50 * pip)
                                       : (press.buy ? row().ask() + 100 * pip : row().bid() + 50 * pip);
            typePrice(pending->priceRow(), price, row().dec);
            const double sent = pending->price();
            ASSERT_GT(sent, 0);
            ToastUtilsDesktop::hide();
            SystemUtils::resetDebounce();
            server->clearRecords();
            const int before = orderRequests();
            const int workingBefore = working();
            const int tradesBefore = traded();
            clickSide(pending->orderButtons(), press.buy);
            ASSERT_TRUE(spinUntil([&] { return orderRequests() == before + 1; }, 20000)) << "no order sent";
            if (kind == 0) {
                const Json order = orders().back();
                EXPECT_EQ(order.value("type", ""), limit ? "2" : "3");
                EXPECT_EQ(order.value("side", ""), press.buy ? "1" : "2");
                EXPECT_NEAR(numberOf(order, limit ? "px" : "stopPx"), sent, 1e-9);
            } else {
                const Json trade = server.bridge()->tradeRequests().back().at("RequestInfo").at("trade");
                EXPECT_EQ(trade.value("cmd", -1), (limit ? 2 : 4) + (press.buy ? 0 : 1));
                EXPECT_NEAR(numberOf(trade, "price"), sent, 1e-9);
            }
            ASSERT_TRUE(spinUntil([] { return !ToastUtilsDesktop::messages().isEmpty(); }, 20000)) << "no notice";
            if (press.crosses)
                EXPECT_TRUE(spinUntil([&] { return traded() > tradesBefore; }, 30000)) << "a crossed order did not fill";
            else
                EXPECT_TRUE(spinUntil([&] { return working() == workingBefore + 1; }, 20000)) << "the order does not work";
            ASSERT_TRUE(roundTrip());
            EXPECT_EQ(orderRequests(), before + 1) << "one press, one order";
        }
    }
}

// While a pending order is out, presses on the pending pages and the keyboard send nothing; a
// refused pending order shows its notice, and the next press sends again.
TEST_P(OrderEntryPanelE2E, PendingOrderOutBlocksPressesAndARefusalLetsTheNextSend)
{
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    PlaceOrderLimitStopWidget *stop = pendingPage(panel, OrderLimitStopType::stop);
    PlaceOrderLimitStopWidget *limit = pendingPage(panel, OrderLimitStopType::limit);
    ASSERT_TRUE(limit && stop && limit->priceRow());
    const double pip = std::pow(10.0, -row().pip);
    typePrice(limit->priceRow(), row().bid() - 100 * pip, row().dec);

    if (kind == 0)
        server->orderDesk().refuseOrders(114002, QStringLiteral("Not enough margin."));
    else
        server.bridge()->refuseTrades(134, QStringLiteral("Not enough money"));
    server->clearRecords();
    ToastUtilsDesktop::hide();
    SystemUtils::resetDebounce();
    const bool ownDesk = kind == 0;
    const auto isOrder = [](const simserver::RestRecord &record) {
        return record.json.is_object() && record.json.value("MT", std::string()) == "OrdReq";
    };
    const auto isReport = [](const Json &message) { return message.value("MT", std::string()) == "ExecRp"; };
    if (ownDesk) {
        server->holdAnswers(isOrder);
        server->holdPushes(isReport);
    }
    clickSide(limit->orderButtons(), true);
    ASSERT_TRUE(spinUntil([&] { return orderRequests() == 1; }, 20000));
    OverlayHost *host = OverlayHost::current();
    ASSERT_TRUE(host);
    if (ownDesk) {
        // Held: every press meanwhile, on either page and by key, sends nothing.
        EXPECT_TRUE(host->loadingVisible());
        SystemUtils::resetDebounce();
        QWindow *handle = terminal.window()->windowHandle();
        for (CommonHoverButton *button : {limit->orderButtons()->sellButton(), limit->orderButtons()->buyButton()})
            QTest::mouseClick(handle, Qt::LeftButton, {},
                              button->mapTo(terminal.window(), button->rect().center()));
        QTest::keyClick(handle, Qt::Key_Space);
        QTest::keyClick(handle, Qt::Key_Return);
        drainEvents();
        ASSERT_TRUE(roundTrip());
        EXPECT_EQ(orderRequests(), 1) << "a press under the overlay sent an order";
        server->holdAnswers({});
        server->holdPushes({});
        server->releaseHeldAnswers();
        server->releaseHeldPushes();
        EXPECT_TRUE(spinUntil(
            [] {
                for (const QString &line : ToastUtilsDesktop::messages())
                    if (line.contains(QLatin1String("Reject")))
                        return true;
                return false;
            },
            20000))
            << "no notice of the refusal: " << ToastUtilsDesktop::messages().join('|').toStdString();
    } else {
        // A bridge refuses the request itself: its reason comes as the order's alert.
        ASSERT_TRUE(spinUntil([&] { return openAlert() != nullptr; }, 20000)) << "no word of the refusal";
        EXPECT_EQ(dismissAlert(), QStringLiteral("Not enough money"));
    }
    ASSERT_TRUE(spinUntil([&] { return !host->loadingVisible(); }, 20000));
    EXPECT_EQ(orderRequests(), 1);

    if (kind == 0)
        server->orderDesk().acceptOrders();
    else
        server.bridge()->acceptTrades();
    const int workingBefore = working();
    SystemUtils::resetDebounce();
    clickSide(limit->orderButtons(), true);
    ASSERT_TRUE(spinUntil([&] { return orderRequests() == 2; }, 20000)) << "the next press sent nothing";
    EXPECT_TRUE(spinUntil([&] { return working() == workingBefore + 1; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, OrderEntryPanelE2E, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("own") : "mt" + std::to_string(info.param);
                         });

// The platform's own server only: its back office and the account switch.
class OrderEntryPanelOwnE2E : public OrderEntryPanelE2E
{
};

// While an order is out, nothing the user does reaches the ticket, the market watch's one-click
// prices or the keyboard; after the report the next press sends again. A panel closed while its
// order is out leaves the overlay to its own timer.
TEST_P(OrderEntryPanelOwnE2E, LoadingOverlayBlocksUntilTheReport)
{
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market);
    const auto isOrder = [](const simserver::RestRecord &record) {
        return record.json.is_object() && record.json.value("MT", std::string()) == "OrdReq";
    };
    const auto isReport = [](const Json &message) { return message.value("MT", std::string()) == "ExecRp"; };
    server->clearRecords();
    server->holdAnswers(isOrder);
    server->holdPushes(isReport);
    clickPrice(market, true);
    ASSERT_TRUE(spinUntil([&] { return orderRequests() == 1; }, 20000));
    OverlayHost *host = OverlayHost::current();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->loadingVisible());

    // Presses on the ticket, on a one-click price of the market watch and keys: none sends.
    SystemUtils::resetDebounce();
    QWindow *handle = terminal.window()->windowHandle();
    const QPoint sell = market->priceButtons()->leftButton()->mapTo(terminal.window(),
                                                                  market->priceButtons()->leftButton()->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, {}, sell);
    if (MarketWatchSymbolDetailCell *row = testsupport::awaitExpandedRow(page, 3000))
        if (PlaceOrdersViewWidget *oneClick = row->priceButtons(); oneClick && oneClick->rightButton()) {
            QWidget *buy = oneClick->rightButton();
            QTest::mouseClick(handle, Qt::LeftButton, {}, buy->mapTo(terminal.window(), buy->rect().center()));
        }
    QTest::keyClick(handle, Qt::Key_Space);
    QTest::keyClick(handle, Qt::Key_Return);
    drainEvents();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 1) << "a press under the overlay sent an order";

    server->holdAnswers({});
    server->holdPushes({});
    EXPECT_EQ(server->releaseHeldAnswers(), 1);
    EXPECT_GE(server->releaseHeldPushes(), 1);
    ASSERT_TRUE(spinUntil([&] { return !host->loadingVisible(); }, 20000)) << "the report did not end the overlay";

    // The next press sends again.
    SystemUtils::resetDebounce();
    clickPrice(market, false);
    ASSERT_TRUE(spinUntil([&] { return orderRequests() == 2; }, 20000));
    ASSERT_TRUE(spinUntil([&] { return !host->loadingVisible(); }, 20000));

    // Closed while the order is out: the overlay stays until its timer or the report ends it.
    server->holdAnswers(isOrder);
    server->holdPushes(isReport);
    SystemUtils::resetDebounce();
    clickPrice(market, true);
    ASSERT_TRUE(spinUntil([&] { return orderRequests() == 3; }, 20000));
    EXPECT_TRUE(host->loadingVisible());
    QPointer<PlaceOrderEntryWidget> closed(panel);
    QTest::mouseClick(panel->container()->closeButton(), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(spinUntil([&] { return closed.isNull(); }, 5000)) << "the close icon left the panel";
    EXPECT_TRUE(host->loadingVisible()) << "closing the panel ended the overlay of its order";
    ASSERT_TRUE(spinUntil([&] { return !host->loadingVisible(); }, 20000)) << "the overlay's timer did not end it";
}

// The symbol setting's margin and lot size are 0 until the back office answers, a reply whose
// "data" is no object changes nothing, and a panel closed while its request runs takes nothing
// from a later answer. A symbol change tells the pages once; the same or an empty name does
// nothing; a panel opened for another symbol starts anew.
TEST_P(OrderEntryPanelOwnE2E, SymbolChangeAndTheSymbolSetting)
{
    simserver::SymbolDetailRoutes routes(*server);
    // Never answered: the panel shows 0 while its request runs, and closes with it running.
    routes.setSettingsBody(std::nullopt);
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(spinUntil([&] { return routes.settingsRequests() == 1; }, 20000)) << "no setting asked for";
    EXPECT_TRUE(panel->symbolSettings()->isRequesting());
    EXPECT_EQ(panel->initialMargin(), 0);
    EXPECT_EQ(panel->lotSize(), 0);
    closeAll();

    // A reply whose data is a list: ignored.
    routes.setSettingsBody(simserver::SimServer::backOfficeReply(0, {}, Json::array({1, 2})));
    panel = open(symbol);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(spinUntil([&] { return routes.settingsRequests() == 2 && !panel->symbolSettings()->isRequesting(); },
                          20000));
    drainEvents();
    EXPECT_FALSE(panel->symbolSettings()->model());
    EXPECT_EQ(panel->lotSize(), 0);
    closeAll();

    routes.setSettingsBody(simserver::SimServer::backOfficeReply(0, {}, simserver::SymbolDetailRoutes::demoSettings(symbol)));
    // A reply that comes after the account changed is the other account's: dropped.
    const auto isSetting = [](const simserver::RestRecord &record) {
        return record.path.endsWith(QLatin1String(simserver::SymbolDetailRoutes::kSettingsPath));
    };
    server->holdAnswers(isSetting);
    panel = open(symbol);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20000));
    Session::instance().userInfo().account = QStringLiteral("someone-else");
    server->holdAnswers({});
    EXPECT_EQ(server->releaseHeldAnswers(), 1);
    ASSERT_TRUE(spinUntil([&] { return !panel->symbolSettings()->isRequesting(); }, 20000));
    drainEvents();
    Session::instance().userInfo().account = account;
    EXPECT_FALSE(panel->symbolSettings()->model());
    closeAll();

    panel = open(symbol);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(spinUntil([&] { return panel->symbolSettings()->model().has_value(); }, 20000))
        << "no symbol setting arrived";
    // The simulated back office's setting: "InitialMargin" 1.0 and "Lot_Size" 100,000.
    EXPECT_DOUBLE_EQ(panel->initialMargin(), 1.0);
    EXPECT_EQ(panel->lotSize(), 100000);

    int changes = 0;
    QObject context;
    mds::EventBus::Subscription events = mds::businessEventBus().subscribe<QString>(&context, [&](const QString &e) {
        changes += e == QLatin1String("kPlaceOrderSymbolChange");
    });
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market && market->symbolSelector());
    struct Case {
        const char *name;
        QString to;
        int fired;
    };
    const Case cases[] = {{"the same name", symbol, 0}, {"an empty name", QString(), 0}, {"another symbol", other, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changes = 0;
        server->clearRecords();
        panel->onSymbolChanged(c.to);
        if (c.fired) {
            // Until the new symbol's setting arrives the pages get 0.
            EXPECT_EQ(panel->initialMargin(), 0);
            EXPECT_EQ(panel->lotSize(), 0);
        }
        drainEvents();
        EXPECT_EQ(changes, c.fired);
    }
    EXPECT_EQ(panel->symbol(), other);
    EXPECT_EQ(market->symbolSelector()->symbolName(), other);
    EXPECT_EQ(market->shownSymbol(), other);
    ASSERT_TRUE(spinUntil([&] { return panel->lotSize() == 100000; }, 20000)) << "the panel kept 0";
    // Back to the first symbol: its setting comes from the cache at once, nothing is asked.
    const int asked = routes.settingsRequests();
    panel->onSymbolChanged(symbol);
    EXPECT_EQ(panel->lotSize(), 100000);
    drainEvents();
    EXPECT_EQ(routes.settingsRequests(), asked);
    panel->onSymbolChanged(other);
    EXPECT_EQ(panel->lotSize(), 100000);
    EXPECT_EQ(market->lotAndSlippage()->marginTip() != nullptr, true);

    // Closed: the ticket's model leaves the registry. A panel opened afterwards for another
    // symbol has its own view model and pages, and asks for that symbol's setting anew.
    TradeDetailDataManager *first = panel->viewModel();
    const QString tag = first->observerTag();
    ASSERT_TRUE(ViewModelRegistry::instance().contains(tag));
    closeAll();
    EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
    const int askedBefore = routes.settingsRequests();
    const QString third = server.market()->symbols().at(2).code;
    PlaceOrderEntryWidget *again = open(third);
    ASSERT_TRUE(again);
    EXPECT_NE(again->viewModel(), first);
    EXPECT_EQ(again->symbol(), third);
    EXPECT_EQ(again->marketPage()->shownSymbol(), third);
    EXPECT_EQ(again->marketPage()->symbolSelector()->symbolName(), third);
    ASSERT_TRUE(spinUntil([&] { return again->lotSize() == 100000; }, 20000));
    EXPECT_EQ(routes.settingsRequests(), askedBefore + 1);
}

// A symbol the market watch does not have: its price buttons show nothing and a press sends
// nothing, naming the missing symbol.
TEST_P(OrderEntryPanelOwnE2E, UnknownSymbolSendsNothing)
{
    PlaceOrderEntryWidget *panel = open(QStringLiteral("NOPE/XYZ"));
    ASSERT_TRUE(panel);
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market && market->priceModel());
    EXPECT_FALSE(market->priceModel()->symbol);
    server->clearRecords();
    clickPrice(market, true);
    drainEvents();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 0);
}

// The question before the order holds the session it was asked under: a "yes" after the
// account changed sends nothing.
TEST_P(OrderEntryPanelOwnE2E, YesAfterTheAccountChangedSendsNothing)
{
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    server->clearRecords();
    clickPrice(panel->marketPage(), true);
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question) << "no confirmation";
    Session::instance().userInfo().account = QStringLiteral("someone-else");
    QPushButton *yes = question->findChild<QPushButton *>(QStringLiteral("alertOk"));
    ASSERT_TRUE(yes);
    yes->click();
    drainEvents();
    Session::instance().userInfo().account = account;
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 0);
    EXPECT_FALSE(OverlayHost::current()->loadingVisible());
}

// A quote gone quiet puts the question with its warning before the ticket's market order, even
// with confirmations off; "no" sends nothing.
TEST_P(OrderEntryPanelOwnE2E, StaleQuoteAsksBeforeTheMarketOrder)
{
    mds::QuoteFreshnessTracker &tracker = mds::QuoteFreshnessTracker::instance();
    ASSERT_TRUE(tracker.warningEnabled()) << "the edition's stale-quote warning is off";
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    server->setQuotesStopped(symbol, true);
    ASSERT_TRUE(roundTrip());
    // No quote known since: as stale as a symbol can be.
    tracker.clear();
    server->clearRecords();
    clickPrice(panel->marketPage(), true);
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question) << "no question before a stale quote's order";
    EXPECT_TRUE(question->message().startsWith(translate(QStringLiteral("quote_stale_warning"))))
        << question->message().toStdString();
    QPushButton *no = question->findChild<QPushButton *>(QStringLiteral("alertCancel"));
    ASSERT_TRUE(no);
    no->click();
    drainEvents();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 0);
    server->setQuotesStopped(symbol, false);
}

// In position execution mode: four tabs; a tab's choice sets the data model's behaviour and
// order type, also when its page exists already; the pages are kept; the panel takes each tab's
// height.
TEST_P(OrderEntryPanelOwnE2E, PositionModeTabsAndHeights)
{
    ASSERT_TRUE(terminal.signOut());
    signIn(QStringLiteral("demo1003"), QStringLiteral("demo-pass-1003"));
    ASSERT_EQ(Session::instance().executionMode(), mds::ExecutionMode::position);
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->tabCount(), 4);
    EXPECT_EQ(panel->titles(), QStringList({QStringLiteral("behavior_type_market"), QStringLiteral("behavior_type_limit"),
                                            QStringLiteral("behavior_type_stop"),
                                            QStringLiteral("behavior_type_threshold")}));
    PlaceOrdersObserver *state = panel->viewModel()->stateObject();
    ASSERT_TRUE(state);
    struct Tab {
        int index;
        BehaviorType behavior;
        mds::OrderType type;
        int height;
    };
    const Tab tabs[] = {
        {1, BehaviorType::limitEnter, mds::OrderType::limit, 147 + 35 + 50 + 320},
        {3, BehaviorType::threshold, mds::OrderType::threshold, 147 + 35 + 375},
        {0, BehaviorType::marketEnter, mds::OrderType::market, 147 + 35 + 25 + 254},
        {2, BehaviorType::stopEnter, mds::OrderType::stop, 147 + 35 + 50 + 320},
        {1, BehaviorType::limitEnter, mds::OrderType::limit, 147 + 35 + 50 + 320},
    };
    QList<QWidget *> built(4, nullptr);
    built[0] = panel->page(0);
    for (const Tab &t : tabs) {
        SCOPED_TRACE(t.index);
        QTest::mouseClick(panel->container()->tabs().at(t.index), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(panel->selectedIndex(), t.index);
        EXPECT_EQ(state->dataModel.behaviorType(), t.behavior);
        EXPECT_EQ(state->dataModel.orderType, t.type);
        EXPECT_EQ(panel->container()->contentHeight(), t.height);
        ASSERT_TRUE(panel->page(t.index));
        if (built[t.index])
            EXPECT_EQ(panel->page(t.index), built[t.index]) << "the page was built again";
        built[t.index] = panel->page(t.index);
    }
}

// On a position-mode server the threshold page's buy sends the upper bound as its price; bounds
// the wrong way round are refused by the command and nothing is sent.
TEST_P(OrderEntryPanelOwnE2E, ThresholdSendsTheUpperBoundAndRefusesCrossedBounds)
{
    ASSERT_TRUE(terminal.signOut());
    signIn(QStringLiteral("demo1003"), QStringLiteral("demo-pass-1003"));
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    panel->selectTab(3);
    drainEvents();
    PlaceOrderThresholdWidget *threshold = panel->thresholdPage();
    ASSERT_TRUE(threshold && threshold->upperRow() && threshold->lowerRow() && threshold->orderButtons());
    const double pip = std::pow(10.0, -row().pip);
    const int dec = row().dec;
    const auto upperNumber = [&] { return threshold->item(PlaceOrdersItemType::upperBound)->doubleValue(); };

    // Wrong way round: the command's check, nothing sent.
    typePrice(threshold->upperRow(), row().bid() - 20 * pip, dec);
    typePrice(threshold->lowerRow(), row().ask() + 20 * pip, dec);
    server->clearRecords();
    ToastUtilsDesktop::hide();
    SystemUtils::resetDebounce();
    clickSide(threshold->orderButtons(), true);
    ASSERT_TRUE(spinUntil([&] { return openAlert() != nullptr; }, 5000)) << "no word of the crossed bounds";
    EXPECT_EQ(dismissAlert(), translate(QStringLiteral("invalid_upper_or_lower_bound")));
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 0);

    typePrice(threshold->upperRow(), row().ask() + 30 * pip, dec);
    typePrice(threshold->lowerRow(), row().bid() - 30 * pip, dec);
    const double upper = upperNumber();
    ToastUtilsDesktop::hide();
    SystemUtils::resetDebounce();
    clickSide(threshold->orderButtons(), true);
    ASSERT_TRUE(spinUntil([&] { return orderRequests() == 1; }, 20000))
        << "no threshold order sent: " << dismissAlert().toStdString() << " upper "
        << threshold->item(PlaceOrdersItemType::upperBound)->content.value_or("-").toStdString() << " lower "
        << threshold->item(PlaceOrdersItemType::lowerBound)->content.value_or("-").toStdString();
    const Json order = orders().back();
    EXPECT_EQ(order.value("type", ""), "U");
    EXPECT_EQ(order.value("side", ""), "1");
    EXPECT_NEAR(numberOf(order, "px"), upper, 1e-9);
    ASSERT_TRUE(spinUntil([] { return !ToastUtilsDesktop::messages().isEmpty(); }, 20000)) << "no notice";
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 1);
}

// A server that guards against marketable orders: a marketable side cannot be pressed, and a
// limit that turns marketable while its question is open is held back at "yes".
TEST_P(OrderEntryPanelOwnE2E, GuardHoldsBackMarketableOrdersAlsoAtTheYes)
{
    ASSERT_TRUE(terminal.signOut());
    signIn(QStringLiteral("demo1004"), QStringLiteral("demo-pass-1004"));
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
    ASSERT_TRUE(Session::instance().guardMarketableOrder);
    PlaceOrderEntryWidget *panel = open(symbol);
    ASSERT_TRUE(panel);
    PlaceOrderLimitStopWidget *limit = pendingPage(panel, OrderLimitStopType::limit);
    ASSERT_TRUE(limit && limit->priceRow());
    const double pip = std::pow(10.0, -row().pip);
    const int dec = row().dec;

    // A buy limit over the ask: the buy side is off and a press sends nothing.
    typePrice(limit->priceRow(), row().ask() + 100 * pip, dec);
    EXPECT_EQ(limit->shownDisableType(), PlaceOrderButtonDisableType::right);
    EXPECT_FALSE(limit->orderButtons()->buyButton()->isEnabled());
    server->clearRecords();
    SystemUtils::resetDebounce();
    limit->placeLimitOrStopOrderAction(mds::OrderSide::buy);
    drainEvents();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 0);

    // A buy limit under the market, with the question on; the quote falls under it meanwhile.
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    const double price = row().bid() - 100 * pip;
    typePrice(limit->priceRow(), price, dec);
    EXPECT_EQ(limit->shownDisableType(), PlaceOrderButtonDisableType::left) << "a sell limit under the bid";
    SystemUtils::resetDebounce();
    clickSide(limit->orderButtons(), true);
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question) << "no confirmation";
    server->setQuotesStopped(symbol, true);
    ASSERT_TRUE(roundTrip());
    mds::SymbolPtr core = testsupport::Terminal::serviceClient()->symbolDict()->findSymByName(symbol);
    ASSERT_TRUE(core);
    core->bid = price - 30 * pip;
    core->ask = price - 20 * pip;
    ToastUtilsDesktop::hide();
    QPushButton *yes = question->findChild<QPushButton *>(QStringLiteral("alertOk"));
    ASSERT_TRUE(yes);
    yes->click();
    drainEvents();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(orderRequests(), 0) << "a limit marketable at the yes was sent";
    ASSERT_TRUE(spinUntil([&] { return openAlert() != nullptr; }, 5000)) << "held back without a word";
    EXPECT_EQ(dismissAlert(), InputTipUtils::errorTipText(QStringLiteral("limit_price"), false));
    EXPECT_FALSE(OverlayHost::current()->loadingVisible());
    server->setQuotesStopped(symbol, false);
}

INSTANTIATE_TEST_SUITE_P(OwnServer, OrderEntryPanelOwnE2E, ::testing::Values(0),
                         [](const ::testing::TestParamInfo<int> &) { return std::string("own"); });

} // namespace
