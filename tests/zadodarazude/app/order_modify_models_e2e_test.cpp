// The order and ticket modify models in the real terminal, signed in through the sign-in form to
// the simulated demo market over TLS (the own server, the MetaTrader 4 and 5 bridges): a working
// limit order edited on its page and by a dragged line, a ticket's new stop loss and its removal,
// each seen where the server keeps them; refused edits and a "yes" given after the account
// changed send nothing.
#include "support/signed_in_orders.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_operate_data_manager.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/ticket_operate_data_manager.h"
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

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

using T = PlaceOrdersItemType;
using OT = mds::OrderType;

using Server = testsupport::OrderServer;

class OrderModifyE2E : public testsupport::SignedInOrders
{
};

std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// A limit order edited on its page: the server works it at the new price with the new stop loss
// and the pools and a notice follow; then a dragged line moves it again without the page.
TEST_P(OrderModifyE2E, AModifiedLimitOrderShowsOnTheServer)
{
    const mds::Order order = placeLimit();
    ASSERT_FALSE(order.clOrdId.isEmpty());
    const int noticesBefore = int(ToastUtilsDesktop::messages().size());
    const double price = rounded(order.px - 5 * step());
    const double sl = rounded(order.px - 30 * step());
    OrderOperateDataManager model(nullptr, order, OrderOperateDataManager::kModule, code, OT::limit);
    const PlaceOrdersItemList items = itemsOf(model, BehaviorType::orderModify, OT::limit);
    EXPECT_EQ(itemsOf(model, BehaviorType::orderModify, OT::limit).front()->content, QStringLiteral("1"));
    setItem(items, T::limitPrice, text(price));
    setItem(items, T::sl, text(sl));
    std::optional<PlaceOrdersCallBackModel> heard;
    EXPECT_TRUE(model.modifyAction([&](const PlaceOrdersCallBackModel &m) { heard = m; }));
    ASSERT_TRUE(spinUntil([&] { return heard.has_value(); }, 10000));
    EXPECT_TRUE(heard->ok()) << (heard->result ? heard->result->message.toStdString() : "none");
    ASSERT_TRUE(spinUntil([&] { return serverLimitPrice() && std::abs(*serverLimitPrice() - price) < 1e-9; }, 10000))
        << "the server works it at " << serverLimitPrice().value_or(-1);
    EXPECT_NEAR(serverLimitSl().value_or(-1), sl, 1e-9);
    // The own server's replaced order and the bridges' changed records reach the pools, and the
    // own server's execution report its notice.
    EXPECT_TRUE(spinUntil([&] { return pooledLimit() && std::abs(pooledLimit()->px - price) < 1e-9; }, 10000));
    EXPECT_NEAR(pooledLimit() ? pooledLimit()->sl : -1, sl, 1e-9);
    if (kind == 0) {
        EXPECT_TRUE(spinUntil([&] { return int(ToastUtilsDesktop::messages().size()) > noticesBefore; }, 10000))
            << "no notice of the modify";
    }
    EXPECT_EQ(modifyRequests(), 1);
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
    model.clear();

    // The dragged line: the pooled order with its price changed, sent as it is.
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    ASSERT_TRUE(pooledLimit());
    mds::Order dragged = *pooledLimit();
    const double linePrice = rounded(price - 5 * step());
    dragged.px = linePrice;
    EXPECT_TRUE(OrderOperateDataManager::modifyOrder(dragged, {}, std::nullopt, {}));
    EXPECT_TRUE(spinUntil([&] { return serverLimitPrice() && std::abs(*serverLimitPrice() - linePrice) < 1e-9; }, 10000))
        << "the server works it at " << serverLimitPrice().value_or(-1);
    EXPECT_EQ(modifyRequests(), 2);
}

// Edits the checks refuse reach nothing: the first broken rule is shown and the server reads no
// modify request.
TEST_P(OrderModifyE2E, RefusedEditsSendNothing)
{
    const mds::Order order = placeLimit();
    struct Row {
        const char *name;
        std::vector<std::pair<T, QString>> contents;
        QString shown;
    };
    const std::vector<Row> rows = {
        {"size 0 and a limit price of 0", {{T::quantity, QStringLiteral("0")}, {T::limitPrice, QStringLiteral("0")}},
         InputTipUtils::errorTipText(QStringLiteral("lot_size"))},
        {"a limit price that is no number", {{T::limitPrice, QStringLiteral("1e3")}},
         InputTipUtils::errorTipText(QStringLiteral("limit_price"))},
        {"a stop loss above a buy limit", {{T::sl, text(order.px + 5 * step())}}, tr("invalid_sl_or_tp")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OrderOperateDataManager model(nullptr, order, OrderOperateDataManager::kModule, code, OT::limit);
        const PlaceOrdersItemList items = itemsOf(model, BehaviorType::orderModify, OT::limit);
        for (const auto &[type, content] : row.contents)
            setItem(items, type, content);
        EXPECT_FALSE(model.modifyAction());
        EXPECT_EQ(joined(alerts()), joined({row.shown}));
        closeAll();
        model.clear();
    }
    settle();
    EXPECT_EQ(modifyRequests(), 0);
    EXPECT_NEAR(serverLimitPrice().value_or(-1), order.px, 1e-9);
}

// With the confirmation on, a "yes" given after the account changed sends nothing and says so; a
// "yes" under the same session sends.
TEST_P(OrderModifyE2E, AYesAfterAnAccountSwitchSendsNothing)
{
    const mds::Order order = placeLimit();
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    const double price = rounded(order.px - 5 * step());
    OrderOperateDataManager model(nullptr, order, OrderOperateDataManager::kModule, code, OT::limit);
    setItem(itemsOf(model, BehaviorType::orderModify, OT::limit), T::limitPrice, text(price));
    EXPECT_TRUE(model.modifyAction());
    ASSERT_TRUE(openAlert());
    Session::instance().userInfo().account = QStringLiteral("someone-else");
    press("alertOk");
    const QStringList shown = alerts();
    Session::instance().userInfo().account = account;
    EXPECT_EQ(joined(shown), joined({tr("order_session_changed")}));
    EXPECT_FALSE(OverlayHost::current()->loadingVisible());
    closeAll();
    settle();
    EXPECT_EQ(modifyRequests(), 0);

    EXPECT_TRUE(model.modifyAction());
    press("alertOk");
    EXPECT_TRUE(spinUntil([&] { return serverLimitPrice() && std::abs(*serverLimitPrice() - price) < 1e-9; }, 10000));
    EXPECT_EQ(modifyRequests(), 1);
    model.clear();
}

// An order that left the pools while its page was open: nothing is sent and the trader is told.
TEST_P(OrderModifyE2E, AnOrderThatLeftThePoolsSendsNothing)
{
    const mds::Order order = placeLimit();
    OrderOperateDataManager model(nullptr, order, OrderOperateDataManager::kModule, code, OT::limit);
    const ams::OrderResult cancelled = QCoro::waitFor(pools()->cancelOrder(order));
    ASSERT_TRUE(cancelled && cancelled->ok);
    ASSERT_TRUE(spinUntil([&] { return !pooledLimit(); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    closeAll();
    std::optional<PlaceOrdersCallBackModel> heard;
    EXPECT_TRUE(model.modifyAction([&](const PlaceOrdersCallBackModel &m) { heard = m; }));
    ASSERT_TRUE(spinUntil([&] { return heard.has_value(); }, 10000));
    EXPECT_FALSE(heard->ok());
    EXPECT_EQ(heard->result ? heard->result->message : QString(), QStringLiteral("Order does not exist"));
    EXPECT_FALSE(alerts().isEmpty() && !(OverlayHost::current() && OverlayHost::current()->toastVisible()))
        << "the trader was not told";
    settle();
    EXPECT_EQ(modifyRequests(), 0);
    model.clear();
}

// A ticket's new stop loss on its page, then both levels set to 0, each seen on the server; the
// bridges' refusal of a modify is shown.
TEST_P(OrderModifyE2E, ATicketsNewStopLossShowsOnTheServer)
{
    const std::shared_ptr<mds::Ticket> ticket = openTicket();
    ASSERT_TRUE(ticket);
    const QString id = ticket->tktId;
    const double sl = rounded(symbolOf(code)->bid - 60 * step());
    TicketOperateDataManager model(nullptr, *ticket, TicketOperateDataManager::kModule, code, BehaviorType::ticketModify);
    const PlaceOrdersItemList items = itemsOf(model, BehaviorType::ticketModify, std::nullopt);
    setItem(items, T::sl, text(sl));
    std::optional<PlaceOrdersCallBackModel> heard;
    EXPECT_TRUE(model.ticketModifyAction([&](const PlaceOrdersCallBackModel &m) { heard = m; }));
    ASSERT_TRUE(spinUntil([&] { return heard.has_value(); }, 10000));
    EXPECT_TRUE(heard->ok()) << (heard->result ? heard->result->message.toStdString() : "none");
    EXPECT_TRUE(spinUntil([&] { return serverTicketSl(id) && std::abs(*serverTicketSl(id) - sl) < 1e-9; }, 10000))
        << "the server holds " << serverTicketSl(id).value_or(-1);
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
    if (kind == 0) {
        // The closing order names the signed-in account of the check.
        QStringList accounts;
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                accounts << QString::fromStdString(record.json.value("OrdReq", Json::object()).value("acct", std::string()));
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            accounts << QString::fromStdString(message.value("OrdReq", Json::object()).value("acct", std::string()));
        EXPECT_EQ(joined(accounts), account.toStdString());
    }
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    settle();

    // Both to 0 removes the stop loss.
    const mds::Ticket *held = pools()->positionPool().getTicket(account, id);
    ASSERT_TRUE(held);
    heard.reset();
    EXPECT_TRUE(TicketOperateDataManager::modifyTicket(*held, [&](const PlaceOrdersCallBackModel &m) { heard = m; },
                                                       {}, 0, 0));
    ASSERT_TRUE(spinUntil([&] { return heard.has_value(); }, 10000));
    EXPECT_TRUE(heard->ok()) << (heard->result ? heard->result->message.toStdString() : "none");
    EXPECT_TRUE(spinUntil([&] { return serverTicketSl(id) == 0.0; }, 10000))
        << "the server holds " << serverTicketSl(id).value_or(-1);
    model.clear();

    if (!server.bridge())
        return;
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    closeAll();
    server.bridge()->refuseTradesOfType(71, 133, QStringLiteral("trade disabled"));
    const mds::Ticket *again = pools()->positionPool().getTicket(account, id);
    ASSERT_TRUE(again);
    const int noticesBefore = int(ToastUtilsDesktop::messages().size());
    EXPECT_TRUE(TicketOperateDataManager::modifyTicket(*again, {}, {}, sl, 0));
    EXPECT_TRUE(spinUntil([&] {
        for (int i = noticesBefore; i < ToastUtilsDesktop::messages().size(); ++i)
            if (ToastUtilsDesktop::messages().at(i).contains(QLatin1String("trade disabled")))
                return true;
        return !alerts().isEmpty();
    }, 10000)) << joined(ToastUtilsDesktop::messages().mid(noticesBefore));
    settle();
    EXPECT_EQ(serverTicketSl(id), 0.0) << "a refused modify changed the ticket";
    server.bridge()->acceptTrades();
}

// A ticket closed while its modify page was open: nothing is sent and the trader is told.
TEST_P(OrderModifyE2E, ATicketThatLeftThePoolsSendsNothing)
{
    const std::shared_ptr<mds::Ticket> ticket = openTicket();
    ASSERT_TRUE(ticket);
    const mds::Ticket copy = *ticket;
    TicketOperateDataManager model(nullptr, copy, TicketOperateDataManager::kModule, code, BehaviorType::ticketModify);
    const ams::OrderResult closed = QCoro::waitFor(pools()->closeTicket(account, copy.tktId, QString()));
    ASSERT_TRUE(closed && closed->ok);
    ASSERT_TRUE(spinUntil([&] { return !pools()->positionPool().getTicket(account, copy.tktId); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    settle();
    server->clearRecords();
    bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;
    closeAll();
    setItem(itemsOf(model, BehaviorType::ticketModify, std::nullopt), T::sl,
            text(rounded(symbolOf(code)->bid - 60 * step())));
    std::optional<PlaceOrdersCallBackModel> heard;
    EXPECT_TRUE(model.ticketModifyAction([&](const PlaceOrdersCallBackModel &m) { heard = m; }));
    ASSERT_TRUE(spinUntil([&] { return heard.has_value(); }, 10000));
    EXPECT_FALSE(heard->ok());
    EXPECT_EQ(heard->result ? heard->result->message : QString(), QStringLiteral("Ticket does not exist"));
    EXPECT_FALSE(alerts().isEmpty() && !(OverlayHost::current() && OverlayHost::current()->toastVisible()))
        << "the trader was not told";
    settle();
    EXPECT_EQ(modifyRequests(), 0);
    int orderRequests = int(server->receivedOfType(QStringLiteral("OrdReq")).size());
    for (const simserver::RestRecord &record : server->restRequests())
        orderRequests += record.json.is_object() && record.json.value("MT", "") == "OrdReq";
    EXPECT_EQ(orderRequests, server.bridge() ? int(server.bridge()->tradeRequests().size() - bridgeBase) : 0);
    model.clear();
}

INSTANTIATE_TEST_SUITE_P(Servers, OrderModifyE2E,
                         ::testing::Values(Server{"own", 0, "DEMO1001", "demo-pass-1001"}, Server{"mt4", 4, "", ""},
                                           Server{"mt5", 5, "", ""}),
                         [](const ::testing::TestParamInfo<Server> &info) { return std::string(info.param.name); });

} // namespace
