// The fixture of the order tests that run in the real terminal against the simulated demo market
// over TLS: signed in through the sign-in form to the server kind of the parameter, a working
// limit order or an open ticket placed straight through the pools, and what the server keeps and
// read of them. The dialogs a test leaves open are closed around each test.
#pragma once

#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/place_orders_view_model.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace testsupport {

struct OrderServer {
    const char *name;
    int kind;
    const char *login;  // the own server's; a bridge signs in with its fixed test login
    const char *password;
};

class SignedInOrders : public ::testing::TestWithParam<OrderServer>
{
protected:
    using T = PlaceOrdersItemType;
    using OT = mds::OrderType;

    void SetUp() override { signIn(4); }

    // Signs in through the sign-in form to a demo market of `symbols` symbols of the parameter's
    // server kind, with the order confirmation off and sizes in lots.
    void signIn(int symbols)
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = GetParam().kind;
        SimServerOptions options;
        options.serverKind = kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = symbols;
        options.quoteIntervalMs = 100;
        server = startSimServer(options);
        ASSERT_TRUE(server);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(GetParam().login) : simserver::MtMode::kLogin;
        const QString password = kind == 0 ? QString::fromLatin1(GetParam().password) : simserver::MtMode::kPassword;
        ASSERT_TRUE(terminal.signIn(hostOf(server), login, password))
            << "the main window did not open after the sign-in";
        account = Session::instance().userInfo().account;
        ASSERT_TRUE(pools());
        code = server.market()->symbols().front().code;
        ASSERT_TRUE(spinUntil([&] { return symbolOf(code) && symbolOf(code)->bid > 0; }, 20000));
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        SettingsDataManager::instance().tradeByLot(true);
        closeAll();
    }

    void TearDown() override
    {
        closeAll();
        PlaceOrdersMsgManager::stopOrderRequest();
        SettingsDataManager::instance().orderEntryConfirm.reset();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        AppConfigs::instance().serverKind = 0;
    }

    ams::RavlenAMS *pools() const
    {
        mds::RavlenClientBiz *biz = Terminal::serviceClient();
        return biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
    }
    mds::SymbolPtr symbolOf(const QString &name) const
    {
        mds::RavlenClientBiz *biz = Terminal::serviceClient();
        return biz ? biz->symbolDict()->findSymByName(name) : nullptr;
    }
    double lot() const { return OrderCommonFunction::handlingLotSize(symbolOf(code)->lotSize); }
    int decimals() const { return symbolOf(code)->priceDecimals; }
    // A step of the test's prices: a thousandth of the bid, so that a few of them keep a resting
    // order well away from the demo market's moves.
    double step() const { return symbolOf(code)->bid / 1000; }
    double rounded(double price) const { return std::round(price * std::pow(10, decimals())) / std::pow(10, decimals()); }
    QString text(double price) const { return QString::number(price, 'f', decimals()); }

    std::optional<mds::Order> pooledLimit() const
    {
        for (const mds::Order &order : pools()->orderPool().getAccountOrders(account))
            if ((order.symbol ? order.symbol->code : order.symbolCode) == code && order.type == OT::limit)
                return order;
        return std::nullopt;
    }
    // Places a buy limit fifty steps under the bid and waits for it in the pools.
    mds::Order placeLimit()
    {
        const double price = rounded(symbolOf(code)->bid - 50 * step());
        const ams::OrderResult placed = QCoro::waitFor(pools()->placeLimitOrder(
            account, account, mds::OrderSide::buy, symbolOf(code), mds::TimeInForce::GTC, lot(), price, 0, 0,
            mds::ExecInst::PartialFill));
        EXPECT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "none");
        EXPECT_TRUE(spinUntil([&] { return pooledLimit().has_value(); }, 10000)) << "the limit order never reached the pools";
        EXPECT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
        settle();
        server->clearRecords();
        bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;
        ToastUtilsDesktop::hide();
        return pooledLimit().value_or(mds::Order{});
    }
    std::shared_ptr<mds::Ticket> openTicket()
    {
        const ams::OrderResult placed = QCoro::waitFor(pools()->placeMarketOrder(
            account, account, mds::OrderSide::buy, symbolOf(code), mds::TimeInForce::IOC, lot(), 0, 0, 0,
            mds::ExecInst::PartialFill));
        EXPECT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "none");
        std::shared_ptr<mds::Ticket> found;
        EXPECT_TRUE(spinUntil([&] {
            for (const auto &t : pools()->positionPool().getAllTickets(account).value_or(std::vector<std::shared_ptr<mds::Ticket>>()))
                if (t->symbolCode == code && t->openQty > 0)
                    found = t;
            return found != nullptr;
        }, 10000));
        EXPECT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
        settle();
        server->clearRecords();
        bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;
        ToastUtilsDesktop::hide();
        return found;
    }

    // The modify requests the server read: cancel-replaces on the own server, type 71 on a bridge.
    int modifyRequests() const
    {
        int count = 0;
        if (server.bridge()) {
            const std::vector<Json> &requests = server.bridge()->tradeRequests();
            for (size_t i = bridgeBase; i < requests.size(); ++i)
                count += requests[i].value("RequestInfo", Json::object()).value("trade", Json::object()).value("type", -1) == 71;
            return count;
        }
        for (const simserver::RestRecord &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", "") == "OrdCxlRepReq";
        return count + int(server->receivedOfType(QStringLiteral("OrdCxlRepReq")).size());
    }
    // The price of the working limit order where the server keeps it; none when it has none.
    std::optional<double> serverLimitPrice() const
    {
        if (server.bridge()) {
            for (const auto &[ticket, record] : server.bridge()->pendingOrders())
                return record.value("open_price", 0.0);
            return std::nullopt;
        }
        for (const Json &order : server->orderDesk().workingOrders(account))
            if (order.value("ordType", std::string()) == "2")
                return order.value("px", 0.0);
        return std::nullopt;
    }
    std::optional<double> serverLimitSl() const
    {
        if (server.bridge()) {
            for (const auto &[ticket, record] : server.bridge()->pendingOrders())
                return record.value("sl", 0.0);
            return std::nullopt;
        }
        for (const Json &order : server->orderDesk().workingOrders(account))
            if (order.value("ordType", std::string()) == "2")
                return order.value("sl", 0.0);
        return std::nullopt;
    }
    // The ticket's stop loss where the server keeps it.
    std::optional<double> serverTicketSl(const QString &ticketId) const
    {
        if (server.bridge()) {
            for (const auto &[ticket, record] : server.bridge()->positions())
                if (QString::number(ticket) == ticketId)
                    return record.value("sl", 0.0);
            return std::nullopt;
        }
        // The own server keeps a ticket's levels as its closing threshold order: the stop loss is
        // its price.
        bool open = false;
        for (const Json &row : server->orderDesk().tickets(account))
            open = open || QString::fromStdString(row.value("tktId", std::string())) == ticketId;
        if (!open)
            return std::nullopt;
        for (const Json &order : server->orderDesk().workingOrders(account))
            if (order.value("tktType", std::string()) == "1" && order.value("ordType", std::string()) == "U"
                && QString::fromStdString(order.value("tktId", std::string())) == ticketId)
                return order.value("px", 0.0);
        return 0.0;
    }

    // Waits until everything sent has been answered and nothing more comes.
    void settle() const
    {
        spinUntil([] { return false; }, settleMs);
        drainEvents();
    }
    MovableAlertDialog *openAlert() const
    {
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                return alert;
        return nullptr;
    }
    QStringList alerts() const
    {
        drainEvents();
        QStringList texts;
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                texts << alert->message();
        return texts;
    }
    void press(const char *button) const
    {
        MovableAlertDialog *alert = openAlert();
        ASSERT_TRUE(alert);
        QPushButton *answer = alert->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_TRUE(answer) << button;
        answer->click();
        drainEvents();
    }
    void closeAll() const
    {
        drainEvents();
        if (!terminal.window())
            return;
        for (OverlayDialog *dialog : terminal.window()->findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        if (OverlayHost *host = OverlayHost::current())
            host->hideToast();
        ToastUtilsDesktop::hide();
        drainEvents();
    }
    static void setItem(const PlaceOrdersItemList &items, T type, const QString &content)
    {
        for (const auto &item : items)
            if (item->type == type)
                item->content = content;
    }
    static PlaceOrdersItemList itemsOf(const PlaceOrdersViewModel &model, BehaviorType behavior, std::optional<OT> type)
    {
        return model.stateObject()->dataModel.getItemsByBehaviorAndOrderType(behavior, type);
    }
    static QString tr(const char *key) { return translate(QString::fromLatin1(key)); }

    Terminal &terminal = Terminal::instance();
    SimulatedServer server;
    int kind = 0;
    size_t bridgeBase = 0;
    QString account;
    QString code;
    int settleMs = 600;
};

} // namespace testsupport
