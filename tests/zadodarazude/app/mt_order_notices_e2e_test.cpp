// The MetaTrader bridges' order notices in the real terminal, signed in through the sign-in form
// to the simulated bridge of each version: a ticket and a pending order opened through the pools'
// order calls, as the books send them; the bridge refuses their close, modify and delete on its
// sockets, confirms their changes, and acknowledges a close.
#include "support/await_task.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/place_orders/order_common_function.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>


#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

const QString kRefusal = QStringLiteral("Not enough money");

class MtOrderNoticesE2E : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.serverKind = GetParam();
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 5;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), simserver::MtMode::kLogin,
                                    simserver::MtMode::kPassword))
            << "the main window did not open after the sign-in";
        account = Session::instance().userInfo().account;
        biz = testsupport::Terminal::serviceClient();
        ASSERT_TRUE(biz);
        ASSERT_TRUE(spinUntil([this] { return biz->symbolDict()->findSymByName(simserver::MtMode::kSymbol) != nullptr; }, 60000));
        symbol = biz->symbolDict()->findSymByName(simserver::MtMode::kSymbol);
        ToastUtilsDesktop::hide();
    }

    void TearDown() override
    {
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        ToastUtilsDesktop::hide();
        AppConfigs::instance().serverKind = 0;
    }

    ams::RavlenAMS &pools() const { return *dynamic_cast<ams::RavlenAMS *>(biz->ams()); }

    // Sends an order call and waits for its answer and for everything the bridge sent with it.
    bool send(QCoro::Task<ams::OrderResult> call)
    {
        const std::optional<ams::OrderResult> result = testsupport::awaitTask(std::move(call), 60000);
        if (!result || !result->has_value() || !(*result)->ok)
            return false;
        drainEvents();
        return testsupport::socketRoundTrip(biz->comm(), 60000);
    }

    // A bought lot of EURUSD, held by the pools; its ticket number.
    QString openTicket()
    {
        if (!send(pools().placeMarketOrder(account, account, mds::OrderSide::buy, symbol, mds::TimeInForce::GTC,
                                           100000, 0, 0, 0, mds::ExecInst::PartialFill)))
            return {};
        if (server.bridge()->positions().size() != 1)
            return {};
        const QString id = QString::number(server.bridge()->positions().begin()->first);
        return spinUntil([&] { return pools().positionPool().getTicket(account, id) != nullptr; }, 60000) ? id
                                                                                                          : QString();
    }

    // A buy limit of one lot far below the market, held by the pools; its order number.
    QString openLimit()
    {
        if (!send(pools().placeLimitOrder(account, account, mds::OrderSide::buy, symbol, mds::TimeInForce::GTC, 100000,
                                          1.0, 0, 0, mds::ExecInst::PartialFill)))
            return {};
        if (server.bridge()->pendingOrders().size() != 1)
            return {};
        const QString id = QString::number(server.bridge()->pendingOrders().begin()->first);
        return spinUntil([&] { return pools().orderPool().getOrder(account, id).has_value(); }, 60000) ? id
                                                                                                        : QString();
    }

    // The notice lines, oldest first, without their times.
    static QStringList lines()
    {
        QStringList found;
        for (const QString &line : ToastUtilsDesktop::messages())
            found.prepend(line.mid(line.indexOf(QStringLiteral("  ")) + 2));
        return found;
    }

    // Waits for a notice that begins so; all of them that do.
    static QStringList awaitLines(const QString &start)
    {
        const auto matching = [&] {
            QStringList found;
            for (const QString &line : lines())
                if (line.startsWith(start))
                    found << line;
            return found;
        };
        spinUntil([&] { return !matching().isEmpty(); }, 30000);
        drainEvents();
        return matching();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    mds::RavlenClientBiz *biz = nullptr;
    QString account;
    mds::SymbolPtr symbol;
};

} // namespace

// The bridge takes a close, a modify and a delete and then refuses each on the sockets: each says
// so once, from what the pools hold, and the ticket and order stay.
TEST_P(MtOrderNoticesE2E, RefusedClosesModifiesAndDeletesSayWhy)
{
    const QString ticket = openTicket();
    ASSERT_FALSE(ticket.isEmpty()) << "the bridge did not open the trade";
    const QString order = openLimit();
    ASSERT_FALSE(order.isEmpty()) << "the bridge did not place the order";
    simserver::MtMode *bridge = server.bridge();
    for (int type : {70, 71, 72})
        bridge->refuseTradesOfType(type, 134, kRefusal);
    ToastUtilsDesktop::hide();

    ASSERT_TRUE(send(pools().closeTicket(account, ticket, QStringLiteral("close"))));
    QStringList shown = awaitLines(QStringLiteral("Ticket#") + ticket + QStringLiteral(" Failed Close "));
    ASSERT_EQ(shown.size(), 1) << lines().join('|').toStdString();
    // The lots are what the close request asked for, read back from its volume in the bridge's
    // units (hundredths of a lot on MetaTrader 4, ten-thousandths on 5); the figure after them
    // the ticket's size.
    EXPECT_EQ(shown.front(),
              QStringLiteral("Ticket#%1 Failed Close 1 lot 100,000 EURUSD SL:0.00 TP:0.00 on GTC Not enough money")
                  .arg(ticket));

    ASSERT_TRUE(send(pools().modifyTicket(account, ticket, 1.0, 0)));
    shown = awaitLines(QStringLiteral("Ticket#") + ticket + QStringLiteral(" Failed Modify SL/TP "));
    ASSERT_EQ(shown.size(), 1) << lines().join('|').toStdString();
    EXPECT_EQ(shown.front(), QStringLiteral("Ticket#%1 Failed Modify SL/TP Buy 1 lot 100,000 EURUSD SL:0.00 TP:0.00 "
                                            "-> SL:1.00000 TP:0.00 on GTC Not enough money")
                                 .arg(ticket));

    mds::Order changed = *pools().orderPool().getOrder(account, order);
    changed.px = 1.01;
    ASSERT_TRUE(send(pools().modifyOrder(changed)));
    shown = awaitLines(QStringLiteral("Order#") + order + QStringLiteral(" Failed Modify "));
    ASSERT_EQ(shown.size(), 1) << lines().join('|').toStdString();
    EXPECT_EQ(shown.front(), QStringLiteral("Order#%1 Failed Modify Buy Limit EURUSD -> Price:1.01000 SL:0.00 "
                                            "TP:0.00 Not enough money")
                                 .arg(order));

    ASSERT_TRUE(send(pools().cancelOrder(*pools().orderPool().getOrder(account, order))));
    shown = awaitLines(QStringLiteral("Order#") + order + QStringLiteral(" Failed Cancel "));
    ASSERT_EQ(shown, QStringList{QStringLiteral("Order#%1 Failed Cancel Buy Limit EURUSD Not enough money").arg(order)})
        << lines().join('|').toStdString();

    // Nothing was done: the bridge and the pools hold both still.
    EXPECT_EQ(bridge->positions().size(), 1u);
    EXPECT_EQ(bridge->pendingOrders().size(), 1u);
    EXPECT_TRUE(pools().positionPool().getTicket(account, ticket));
    EXPECT_TRUE(pools().orderPool().getOrder(account, order));
}

// The bridge's confirmations of a changed order, a ticket's new stop loss and a cancelled order,
// handed to the notices as the order and ticket books hand them; MetaTrader 4, which sends none,
// has the terminal make them. MetaTrader 4 also acknowledges a close: its notice comes once,
// before the close's own.
TEST_P(MtOrderNoticesE2E, ConfirmedChangesAndAnAcknowledgedCloseSaySo)
{
    const bool mt4 = GetParam() == 4;
    const QString ticket = openTicket();
    ASSERT_FALSE(ticket.isEmpty()) << "the bridge did not open the trade";
    const QString order = openLimit();
    ASSERT_FALSE(order.isEmpty()) << "the bridge did not place the order";
    QList<qint64> confirmed;
    const mds::EventBus::Subscription books = mds::businessEventBus().subscribe<mds::ReqConfirmInfo>(
        nullptr, [&](const mds::ReqConfirmInfo &info) {
            confirmed << info.trade.type.value_or(-1);
            const QString number = info.trade.order ? QString::number(*info.trade.order) : QString();
            OrderCommonFunction::mtMsgOrderCancel(info);
            if (info.trade.type == 203)
                if (const std::optional<mds::Order> held = pools().orderPool().getOrder(account, number))
                    OrderCommonFunction::mtMsgOrderModify(info, *held, held->symbolCode);
            if (info.trade.type == 202)
                if (const mds::Ticket *held = pools().positionPool().getTicket(account, number))
                    OrderCommonFunction::mtMsgTicketModify(info, held->symbolCode, *held);
        });
    ToastUtilsDesktop::hide();
    // The bridge's own records carry its expiry; those the terminal makes, none.
    const QString tif = mt4 ? QString() : QStringLiteral(" on GTC");

    mds::Order changed = *pools().orderPool().getOrder(account, order);
    changed.px = 1.01;
    ASSERT_TRUE(send(pools().modifyOrder(changed)));
    QStringList shown = awaitLines(QStringLiteral("Order#") + order + QStringLiteral(" Replace "));
    ASSERT_EQ(shown, QStringList{QStringLiteral("Order#%1 Replace Buy 1 lot 100,000 EURUSD at 1.01000 Limit").arg(order)
                                 + tif})
        << lines().join('|').toStdString();

    ASSERT_TRUE(send(pools().modifyTicket(account, ticket, 1.0, 0)));
    shown = awaitLines(QStringLiteral("Ticket#") + ticket + QStringLiteral(" Modify SL/TP "));
    ASSERT_FALSE(shown.isEmpty()) << lines().join('|').toStdString();
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("Ticket#%1 Modify SL/TP Buy 1 lot 100,000 EURUSD SL:").arg(ticket)))
        << shown.last().toStdString();
    EXPECT_TRUE(shown.last().endsWith(QStringLiteral(" -> SL:1.00000 TP:0.00") + tif)) << shown.last().toStdString();

    ASSERT_TRUE(send(pools().cancelOrder(*pools().orderPool().getOrder(account, order))));
    shown = awaitLines(QStringLiteral("Order#") + order + QStringLiteral(" Cancel "));
    ASSERT_EQ(shown, QStringList{QStringLiteral("Order#%1 Cancel Buy 1 lot 100,000 EURUSD at 1.01000 Limit").arg(order)
                                 + tif})
        << lines().join('|').toStdString();
    EXPECT_TRUE(confirmed.contains(202) && confirmed.contains(203) && confirmed.contains(204))
        << confirmed.size();

    if (!mt4)
        return;
    ToastUtilsDesktop::hide();
    ASSERT_TRUE(send(pools().closeTicket(account, ticket, QStringLiteral("close"))));
    shown = awaitLines(QStringLiteral("Ticket#") + ticket + QStringLiteral(" Close "));
    ASSERT_EQ(shown, QStringList{QStringLiteral("Ticket#%1 Close 1 lot 100,000 EURUSD SL:1.00000 TP:0.00 on GTC")
                                     .arg(ticket)})
        << lines().join('|').toStdString();
    EXPECT_TRUE(server.bridge()->positions().empty());
    // The close's notice is the first the close brought (the bridge's record of the deletion
    // itself speaks through no other notice).
    const QStringList all = lines();
    EXPECT_TRUE(all.front().startsWith(QStringLiteral("Ticket#") + ticket + QStringLiteral(" Close ")))
        << all.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bridges, MtOrderNoticesE2E, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "MetaTrader" + std::to_string(info.param);
                         });
