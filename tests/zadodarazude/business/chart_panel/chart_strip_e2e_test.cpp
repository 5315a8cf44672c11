// The buy/sell strip over the signed-in main window's chart, against the simulated server over
// TLS: one press, one market order of the size shown, asked first when the account wants it.
#include "support/main_chart_aside.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/chart_panel/chart_panel_widget.h"
#include "business/chart_panel/chart_place_order_widget.h"
#include "business/main/main_data_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/place_orders_price.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/one_click_order.h"
#include "foundation/storage/sp_utils.h"
#include "state/app_configs.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// The side of an order as the server got it: "buy" or "sell"; the own server writes "side" 1 or
// 2, a bridge "cmd" 0 or 1 (in the order or its trade record).
std::string sideOf(const Json &order)
{
    if (!order.is_object())
        return {};
    if (order.contains("side") && order["side"].is_string())
        return order["side"] == "1" ? "buy" : order["side"] == "2" ? "sell" : "";
    if (order.contains("cmd") && order["cmd"].is_number_integer())
        return order["cmd"].get<int>() % 2 == 0 ? "buy" : "sell";
    for (const auto &[key, value] : order.items())
        if (const std::string found = sideOf(value); !found.empty())
            return found;
    return {};
}

class ChartStripE2E : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.serverKind = GetParam();
        options.demoMarket = simserver::DemoMarketConfig{};
        options.quoteIntervalMs = 50;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const bool signedIn = GetParam() == 0 ? terminal.signIn(testsupport::hostOf(server)) != nullptr
                                              : terminal.signIn(testsupport::hostOf(server), simserver::MtMode::kLogin,
                                                                simserver::MtMode::kPassword)
                                                    != nullptr;
        ASSERT_TRUE(signedIn) << "the main window did not open after the sign-in";
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
    }
    void TearDown() override
    {
        if (QWidget *window = terminal.window())
            for (OverlayDialog *dialog : window->findChildren<OverlayDialog *>())
                if (dialog->isOpen())
                    dialog->done(0);
        QCoro::waitFor(SpUtils::instance().setBool(SettingsDataManager::kSuppressOrderConfirm, false));
        SettingsDataManager::instance().clear();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        ToastUtilsDesktop::hide();
        AppConfigs::instance().serverKind = 0;
    }

    // The strip of the first pane once the account's settings show the buttons and both prices
    // are in.
    ChartPlaceOrderWidget *stripWithPrices()
    {
        panel = terminal.window()->findChild<ChartPanelWidget *>();
        MainDataModel *model = testsupport::mainChartModel();
        if (!panel || !model)
            return nullptr;
        model->showBsBtnBySettings.set(true);
        // On a bridge the panes a stored layout brings back with symbols the bridge does not
        // list leave the page soon after the sign-in: the first pane is taken as it is then.
        ChartPlaceOrderWidget *strip = nullptr;
        spinUntil([&] {
            if (model->charts.multiChart.empty())
                return false;
            paneIndex = model->charts.multiChart.begin()->first;
            strip = panel->strip(paneIndex);
            // A live quote of the symbol: order entry asks first about a price that may be stale.
            return strip && strip->keptWidth() && strip->sizeEditor()
                   && !mds::QuoteFreshnessTracker::instance().isPossiblyStale(strip->symbolModel()->name());
        }, 30000);
        return strip && strip->keptWidth() ? strip : nullptr;
    }

    std::vector<Json> ordersAtServer() const
    {
        std::vector<Json> orders;
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            orders.push_back(message);
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                orders.push_back(record.json);
        return orders;
    }
    static bool serverRoundTrip()
    {
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz && testsupport::socketRoundTrip(biz->comm());
    }
    MovableAlertDialog *openQuestion() const
    {
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog::of(alert) && OverlayDialog::of(alert)->isOpen())
                return alert;
        return nullptr;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    ChartPanelWidget *panel = nullptr;
    int paneIndex = 0;
};

// Two buy presses in a row send one market buy; its width was fixed by the longer price.
TEST_P(ChartStripE2E, ABuyPressSendsOneMarketOrderOfTheSizeShown)
{
    ChartPlaceOrderWidget *strip = stripWithPrices();
    ASSERT_TRUE(strip) << "no strip with live prices over the first pane";
    const QString sell = strip->symbolModel()->bidPrice.priceText();
    const QString buy = strip->symbolModel()->askPrice.priceText();
    EXPECT_NEAR(*strip->keptWidth(), 2 * std::max(PlaceOrdersButtonMixed::priceTextWidth(sell),
                                                  PlaceOrdersButtonMixed::priceTextWidth(buy)), 1e-9);
    EXPECT_EQ(strip->width(), int(std::ceil(*strip->keptWidth())));
    EXPECT_TRUE(strip->isVisible());
    ASSERT_GT(strip->sizeModel()->inputRealVolume(), 0);

    const int before = OneClickOrder::sent;
    PlaceOrdersButtonWidget *buyButton = strip->buttons()->rightButton();
    const QPoint middle(buyButton->width() / 2, buyButton->height() * 2 / 3);
    QTest::mouseClick(buyButton, Qt::LeftButton, {}, middle);
    QTest::mouseClick(buyButton, Qt::LeftButton, {}, middle);
    drainEvents();
    EXPECT_EQ(OneClickOrder::sent, before + 1);
    ASSERT_TRUE(spinUntil([&] { return !ordersAtServer().empty(); }, 10000));
    ASSERT_TRUE(serverRoundTrip());
    const std::vector<Json> orders = ordersAtServer();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(sideOf(orders.front()), "buy") << orders.front().dump();
}

// "order_entry_confirm" "1" asks first even on a computer that suppresses the confirmations of
// order entry; agreeing sends the order.
TEST_P(ChartStripE2E, TheAccountsConfirmationIsAskedEvenOnASuppressingDevice)
{
    ChartPlaceOrderWidget *strip = stripWithPrices();
    ASSERT_TRUE(strip) << "no strip with live prices over the first pane";
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setBool(SettingsDataManager::kSuppressOrderConfirm, true)));
    SettingsDataManager::instance().clear();
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    ASSERT_TRUE(SettingsDataManager::instance().suppressOrderConfirmOnThisDevice());
    strip = panel->strip(paneIndex);
    ASSERT_TRUE(strip);

    PlaceOrdersButtonWidget *sellButton = strip->buttons()->leftButton();
    QTest::mouseClick(sellButton, Qt::LeftButton, {}, QPoint(sellButton->width() / 2, sellButton->height() * 2 / 3));
    ASSERT_TRUE(serverRoundTrip());
    EXPECT_TRUE(ordersAtServer().empty());
    MovableAlertDialog *question = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (question = openQuestion()) != nullptr; }, 5000)) << "no confirmation";
    OverlayDialog::of(question)->done(1);
    ASSERT_TRUE(spinUntil([&] { return !ordersAtServer().empty(); }, 10000));
    ASSERT_TRUE(serverRoundTrip());
    ASSERT_EQ(ordersAtServer().size(), 1u);
    EXPECT_EQ(sideOf(ordersAtServer().front()), "sell") << ordersAtServer().front().dump();
}

INSTANTIATE_TEST_SUITE_P(ChartPanel, ChartStripE2E, ::testing::Values(0, 5),
                         [](const auto &info) { return info.param == 0 ? std::string("ownServer") : std::string("bridge5"); });

} // namespace
