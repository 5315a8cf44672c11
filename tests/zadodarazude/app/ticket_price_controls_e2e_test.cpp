// The ticket's price controls in the signed-in terminal on the simulated demo market over TLS:
// the stop-loss estimate and the margin tip valued by the account's own pools, following the
// live quotes the main window's chart panel announces, with the section's buttons judged
// against the live bid and ask.
#include "support/live_quote.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/order_estimate_figures.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/text_runs_line.h"
#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"
#include "state/app_configs.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/symbol.h>

#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

const QString kSymbol = QStringLiteral("EUR/USD");  // a symbol the main window's chart shows

// Every test here starts a simulated server of its own and signs in afresh, while the terminal is
// one instance shared by the process. What a test changes in it therefore has to be undone in
// TearDown, which gtest runs even after a failed SetUp.
class TicketPriceControlsE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 6;
        options.quoteIntervalMs = 100;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        // The configuration is shared by the process, so the kind is set before the sign-in page
        // opens rather than taken from whatever ran earlier.
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server))) << "the main window did not open";
        // The test derives its stop price from the symbol's bid, so a quote must have arrived
        // before the body starts.
        ASSERT_TRUE(testsupport::awaitLiveQuote(kSymbol)) << "no live quote of EUR/USD";
        // Forgets earlier presses, so that the first click of the test is not held back as a
        // repeat.
        SystemUtils::resetDebounce();
    }
    void TearDown() override
    {
        SystemUtils::resetDebounce();
        // An EXPECT, not an ASSERT: the events are drained even when the sign-out fails. The
        // server member is destroyed only after TearDown, so it is still there for the sign-out.
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
    }
    // Null when the open session has no main data manager; the caller must check before connecting
    // to it.
    static MainDataModel *chartModel()
    {
        MainDataManager *manager = AppContext::current()->sessionScope().open().mainDataManager();
        return manager ? manager->dataModel() : nullptr;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
};

// The section and the tip are built by hand in a window of their own, but on the signed-in session
// and its pools. The chart model's signal drives them, and the expected texts are worked out from
// the same pools.
TEST_F(TicketPriceControlsE2E, EstimatesAndTipFollowLiveQuotes)
{
    PlaceOrdersSession *session = PlaceOrdersSession::filled();
    ASSERT_TRUE(session);
    ams::RavlenAMS *pools = OrderEstimateFigures::pools(session);
    const mds::SymbolPtr symbol = session->symbolByName(kSymbol);
    ASSERT_TRUE(pools && symbol);
    const QString account = session->current().account;
    ASSERT_TRUE(pools->getAccountInfo(account)) << "the demo account has no figures in the pools";
    MainDataModel *chart = chartModel();
    ASSERT_TRUE(chart);

    // The widgets keep pointers to these models and the callback writes to a local, so all of them
    // are declared before the window: locals go in reverse order, and the window takes its child
    // widgets with it first.
    PlaceOrdersItemModel sl(PlaceOrdersItemType::sl);
    PlaceOrdersItemModel tp(PlaceOrdersItemType::tp);
    PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
    quantity.content = QStringLiteral("1");
    std::optional<PlaceOrderButtonDisableType> disabled;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    column->addWidget(other);
    OrderSlTpDoneWidget::Options options;
    options.symbolName = kSymbol;
    options.slModel = &sl;
    options.tpModel = &tp;
    options.quantityModel = &quantity;
    options.behaviorType = BehaviorType::marketEnter;
    options.onButtonDisableChanged = [&](PlaceOrderButtonDisableType type) { disabled = type; };
    auto *section = new OrderSlTpDoneWidget(std::move(options), session, &window);
    column->addWidget(section);
    OrderMarginValueTip::Options tipOptions;
    tipOptions.symbolName = kSymbol;
    tipOptions.quantityModel = &quantity;
    tipOptions.initialMargin = 1;
    tipOptions.lotSize = int(symbol->lotSize);
    tipOptions.orderType = mds::OrderType::market;
    auto *tip = new OrderMarginValueTip(std::move(tipOptions), session, &window);
    column->addWidget(tip);
    // The widgets are the receivers, so these connections end with them; the chart model belongs
    // to the session and outlives the test's window.
    QObject::connect(chart, &MainDataModel::chartPanelMarketDataUpdated, section,
                     &OrderSlTpDoneWidget::marketDataUpdated);
    QObject::connect(chart, &MainDataModel::chartPanelMarketDataUpdated, tip, &OrderMarginValueTip::refresh);
    window.resize(360, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drainEvents();

    // A stop loss well below the market, typed: it fits a buy, so the sell button goes off.
    StepperOperateRowWidget *row = section->stopLossRow();
    QTest::mouseClick(row->checkBox(), Qt::LeftButton, {}, row->checkBox()->rect().center());
    const int decimals = symbol->priceDecimals;
    // One percent under the bid: a bid of 1.10000 gives a stop of 1.08900, far enough away that
    // small quote moves do not cross it.
    const double stop = symbol->bid * 0.99;
    QLineEdit *field = row->stepper()->field();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, QString::number(stop, 'f', decimals));
    // Losing the focus ends the edit of the price field, as a click elsewhere would.
    other->setFocus(Qt::MouseFocusReason);
    drainEvents();
    EXPECT_EQ(disabled, PlaceOrderButtonDisableType::left);
    EXPECT_EQ(section->tpSlSide(), mds::OrderSide::buy);
    ASSERT_TRUE(section->stopLossEstimate()->isVisible());
    const QString currency = OrderEstimateFigures::accountCurrency(session);
    EXPECT_EQ(section->accountCurrency(), currency);

    // The texts as the pools value the order at the quote of the moment.
    const auto expectedLoss = [&] {
        // One lot, matching the "1" in the quantity model; the two must change together.
        const double quantityUnits = OrderEstimateFigures::quantityOf(1, *symbol);
        // The stop is read back from the model, not from the unrounded local, because the field
        // was given a price cut to the symbol's decimals.
        return translate(QStringLiteral("est_loss")) + QStringLiteral(" ≈ ")
               + OrderEstimateFigures::figureText(pools->getProfitForOrder(
                   account, *symbol, mds::OrderSide::buy, sl.doubleValue(), std::nullopt, quantityUnits, 0))
               + QLatin1Char(' ') + currency;
    };
    // A buy stopped out below the market loses money, hence the minus sign straight after the "≈".
    EXPECT_TRUE(section->estimateText(true).startsWith(translate(QStringLiteral("est_loss")) + QStringLiteral(" ≈ -")))
        << section->estimateText(true).toStdString();
    EXPECT_TRUE(section->estimateText(true).endsWith(QLatin1Char(' ') + currency));

    // Live quotes move the figures; after each announced quote they are the pools' figures of
    // that quote.
    const QString firstLoss = section->estimateText(true);
    const QString firstValue = tip->valueLabel(true)->text();
    // Both texts must differ from their first values at the same moment; a price that returns to
    // its start only prolongs the wait.
    ASSERT_TRUE(spinUntil([&] {
        return section->estimateText(true) != firstLoss && tip->valueLabel(true)->text() != firstValue;
    }, 20000)) << "the estimates did not follow the quotes";
    int checked = 0;
    // Declared after the counter and the window, so it is destroyed before them and the lambda can
    // never run on dead locals.
    QObject context;
    QObject::connect(chart, &MainDataModel::chartPanelMarketDataUpdated, &context, [&] {
        // Runs after the section's and the tip's own slots, connected first.
        EXPECT_EQ(section->estimateText(true), expectedLoss());
        // The tip values the order at the middle of the quote: bid 1.1000 and ask 1.1002 give
        // 1.1001.
        EXPECT_DOUBLE_EQ(tip->figures().price, (symbol->bid + symbol->ask) / 2);
        ++checked;
    });
    // Without a minimum count the test could pass with the comparisons never run.
    ASSERT_TRUE(spinUntil([&] { return checked >= 3; }, 20000));
    EXPECT_EQ(disabled, PlaceOrderButtonDisableType::left);
    // A "nan" text would also differ from the first value and satisfy the wait above, so it is
    // ruled out here.
    EXPECT_FALSE(tip->valueLabel(true)->text().contains(QStringLiteral("nan")));
}

} // namespace
