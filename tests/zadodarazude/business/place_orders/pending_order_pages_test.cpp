// The order ticket's limit, stop and threshold tabs without a server: the price and bounds
// reset, the marketable-order guard over the quote and the entered price, and what the pages
// do with input that is no price.
#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/order_limit_stop_button.h"
#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/place_orders/widgets/place_order_limit_stop_widget.h"
#include "business/place_orders/widgets/place_order_threshold_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "state/app_configs.h"
#include "ui/common_hover_button.h"

#include "support/spin.h"
#include "zadodarazude/business/place_orders/ticket_controls_support.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Disable = PlaceOrderButtonDisableType;
using Type = mds::OrderType;

// The mid is (bid + ask) / 2 printed at the symbol's decimals, so on a half step the stored double
// decides and not the decimal figure. 1.25 and 1.26 give 1.255, which is stored slightly below the
// half and becomes 1.25 at two decimals.
TEST(PlaceOrderLimitStopWidget, MidIsRoundedToThePriceDecimals)
{
    struct Case {
        double bid, ask;
        int decimals;
        const char *mid;
    };
    // Half steps round as the double they are: 100.0025 is stored just below the half, 150.1025
    // (below) just above it.
    const Case cases[] = {
        {1.10000, 1.10020, 5, "1.10010"}, {100.001, 100.004, 2, "100.00"}, {1.10001, 1.10002, 5, "1.10001"},
        {150.101, 150.102, 3, "150.101"},  {99.995, 99.996, 2, "100.00"},  {0.00001, 0.00002, 5, "0.00002"},
        {1.25, 1.26, 2, "1.25"},           {107.5, 107.6, 0, "108"},        {0, 0, 5, "0.00000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mid);
        const QString mid = PlaceOrderLimitStopWidget::midText(c.bid, c.ask, c.decimals);
        // The first check recomputes the text from the formula, the second pins the literal, so a
        // mistake common to code and formula would still show.
        EXPECT_EQ(mid, QString::asprintf("%.*f", c.decimals, (c.bid + c.ask) / 2)) << "not the fixed-point rounding";
        EXPECT_EQ(mid, QLatin1String(c.mid));
    }
}

// decide() joins two opinions: what the stop loss and take profit section has already turned off,
// and what the guard forbids at this price. Left stands for the sell button, right for buy. The
// guard can only turn more off, never turn something back on.
TEST(PlaceOrderLimitStopWidget, GuardTable)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->bid = 1.1000;
    symbol->ask = 1.1002;
    struct Case {
        const char *name;
        Type type;
        double price;
        // The section's own answer, which passes through unchanged when the guard is off.
        Disable base;
        // hasSymbol and pools matter only with the guard on; a missing one then turns both buttons
        // off, because the price cannot be judged.
        bool guard, hasSymbol, pools;
        Disable expected;
    };
    // A buy limit must be below the ask and a sell limit above the bid; a buy stop must be above
    // the ask and a sell stop below the bid. Equality counts as forbidden. With 1.1000 / 1.1002, a
    // limit at 1.1001 passes for both sides, while a stop at 1.1001 passes for neither.
    const Case cases[] = {
        {"guard off follows the section", Type::limit, 2.0, Disable::left, false, true, true, Disable::left},
        {"guard off, no pools, no symbol", Type::stop, 0, Disable::na, false, false, false, Disable::na},
        {"limit inside the spread", Type::limit, 1.1001, Disable::na, true, true, true, Disable::na},
        {"buy limit at the ask", Type::limit, 1.1002, Disable::na, true, true, true, Disable::right},
        {"buy limit above the ask", Type::limit, 1.2000, Disable::na, true, true, true, Disable::right},
        {"sell limit at the bid", Type::limit, 1.1000, Disable::na, true, true, true, Disable::left},
        {"sell limit below the bid", Type::limit, 1.0000, Disable::na, true, true, true, Disable::left},
        {"stop at the mid", Type::stop, 1.1001, Disable::na, true, true, true, Disable::all},
        {"buy stop at the ask", Type::stop, 1.1002, Disable::na, true, true, true, Disable::all},
        {"buy stop above the ask", Type::stop, 1.1003, Disable::na, true, true, true, Disable::left},
        {"sell stop below the bid", Type::stop, 1.0999, Disable::na, true, true, true, Disable::right},
        {"sell stop at the bid", Type::stop, 1.1000, Disable::na, true, true, true, Disable::all},
        {"price 0", Type::limit, 0, Disable::na, true, true, true, Disable::all},
        {"price nan", Type::limit, std::numeric_limits<double>::quiet_NaN(), Disable::na, true, true, true,
         Disable::all},
        {"no pools", Type::limit, 1.1001, Disable::na, true, true, false, Disable::all},
        {"no symbol", Type::limit, 1.1001, Disable::na, true, false, true, Disable::all},
        {"section disables sell, guard buy", Type::limit, 1.2000, Disable::left, true, true, true, Disable::all},
        {"section disables buy, guard allows both", Type::limit, 1.1001, Disable::right, true, true, true,
         Disable::right},
        {"section disables both", Type::limit, 1.1001, Disable::all, true, true, true, Disable::all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The symbol is passed as a plain pointer, null standing for an unknown one.
        EXPECT_EQ(PlaceOrderLimitStopWidget::decide(c.base, c.guard, c.hasSymbol ? symbol.get() : nullptr, c.pools,
                                                    c.type, c.price),
                  c.expected);
    }
    // A quote of equal sides leaves no room for a limit on either side.
    symbol->bid = symbol->ask = 1.1001;
    // 1.1001 is neither below the ask nor above the bid when both are 1.1001, so both sides go
    // off.
    EXPECT_EQ(PlaceOrderLimitStopWidget::decide(Disable::na, true, symbol.get(), true, Type::limit, 1.1001),
              Disable::all);
}

TEST(PlaceOrderThresholdWidget, BoundsAreAnIncrementOfPipsOutsideTheQuote)
{
    struct Case {
        double bid, ask;
        // pip is the decimal place of one pip, so 4 means 0.0001 and 0 means 1; increment is the
        // distance in pips.
        int dec, pip, increment;
        const char *upper, *lower;
    };
    // The upper bound is the ask plus the distance, the lower the bid minus it: 1.10020 + 2 ×
    // 0.0001 = 1.10040 and 1.10000 − 0.0002 = 1.09980. An increment of 0 counts as one pip, giving
    // 1.10030 and 1.09990. The texts keep the symbol's decimals, so 2401.0 + 3 reads 2404.0.
    const Case cases[] = {
        {1.10000, 1.10020, 5, 4, 2, "1.10040", "1.09980"}, {1.10000, 1.10020, 5, 4, 0, "1.10030", "1.09990"},
        {150.100, 150.120, 3, 2, 1, "150.130", "150.090"}, {2400.5, 2401.0, 1, 0, 3, "2404.0", "2397.5"},
        {0.65432, 0.65441, 5, 5, 10, "0.65451", "0.65422"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.upper);
        const auto [upper, lower] = PlaceOrderThresholdWidget::boundTexts(c.bid, c.ask, c.dec, c.pip, c.increment);
        EXPECT_EQ(upper, QLatin1String(c.upper));
        EXPECT_EQ(lower, QLatin1String(c.lower));
    }
}

// Hosts a whole order entry panel on a Desk, without a server. A test first sets the desk up, then
// calls make(), picks a tab and types or changes quotes. The desk supplies the first symbol; the
// yen symbol exists only here and serves as the target of a symbol change.
class PendingOrderPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server kind is process-wide and make() overwrites it, so it is saved here and
        // restored in TearDown.
        kindBefore = AppConfigs::instance().serverKind;
        window.resize(900, 1000);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        // A second symbol with other decimals, to change to.
        yen = std::make_shared<mds::Symbol>();
        yen->code = kYen;
        yen->priceDecimals = 3;
        yen->pip = 2;
        // The row is built from the symbol but is quoted separately afterwards, see quoteYen().
        yenRow = SymbolModel::fromSym(yen);
        quoteYen(150.101, 150.104);
        // Makes the yen row findable by name; a name that was never entered, such as NOPE/XYZ,
        // stands for a symbol without a row.
        symbolMap().set(kYen, yenRow);
    }
    void TearDown() override
    {
        // The panel holds a pointer to the desk, so it goes while the desk still exists. In a test
        // that never called make() the pointer is null and this does nothing.
        delete panel;
        AppConfigs::instance().serverKind = kindBefore;
    }
    // Sets the symbol and its market watch row together, so the pages get the same prices
    // whichever of the two they read.
    void quoteYen(double bid, double ask)
    {
        yen->bid = bid;
        yen->ask = ask;
        yenRow->setBid(bid);
        yenRow->setAsk(ask);
    }
    // Call it after the desk is configured: the server kind is set before the panel is
    // constructed, and the panel reads the desk from then on.
    PlaceOrderEntryWidget *make(int serverKind = 0)
    {
        AppConfigs::instance().serverKind = serverKind;
        PlaceOrderEntryWidget::Options options;
        options.symbolName = ticketcontrols::Desk::kSymbol;
        panel = new PlaceOrderEntryWidget(std::move(options), &desk);
        window.layout()->addWidget(panel);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        testsupport::drainEvents();
        return panel;
    }
    // Selects the tab, 1 for limit and 2 for stop, and leaves it shown. A page fetched earlier
    // stays valid when the other tab is selected, so a test can hold both.
    PlaceOrderLimitStopWidget *limitStop(OrderLimitStopType type)
    {
        panel->selectTab(type == OrderLimitStopType::limit ? 1 : 2);
        testsupport::drainEvents();
        return panel->limitStopPage(type);
    }
    // The focus stays in the field afterwards, so a price read after this call was taken over
    // during typing and not on leaving the field.
    static void typePrice(StepperOperateRowWidget *row, const QString &text)
    {
        QLineEdit *field = row->stepper()->field();
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        testsupport::drainEvents();
    }

    static inline const QString kYen = QStringLiteral("USD/JPY");
    ticketcontrols::Desk desk;
    mds::SymbolPtr yen;
    SymbolModelPtr yenRow;
    QWidget window;
    // Set by make() and deleted in TearDown; null until then.
    PlaceOrderEntryWidget *panel = nullptr;
    int kindBefore = 0;
};

// Both pages start at the mid and go back there on a symbol change, the page not shown too; a
// symbol without a market watch row keeps the prices.
TEST_F(PendingOrderPagesTest, PriceResetsToTheMidOnStartAndOnEverySymbolChange)
{
    make();
    PlaceOrderLimitStopWidget *limit = limitStop(OrderLimitStopType::limit);
    // Selected second, so the stop page is the one on screen from here on.
    PlaceOrderLimitStopWidget *stop = limitStop(OrderLimitStopType::stop);
    ASSERT_TRUE(limit && stop && limit->priceRow() && stop->priceRow());
    for (PlaceOrderLimitStopWidget *page : {limit, stop}) {
        // The mid of the desk's 1.1000 and 1.1002 at five decimals.
        EXPECT_EQ(page->priceItem()->content, QStringLiteral("1.10010"));
        EXPECT_DOUBLE_EQ(page->price(), 1.1001);
    }
    // Moves the limit page off the mid, so that the reset below can be told from a price that was
    // simply never changed.
    typePrice(limit->priceRow(), QStringLiteral("1.0950"));
    EXPECT_DOUBLE_EQ(limit->price(), 1.095);

    panel->onSymbolChanged(kYen);  // the stop page is shown, the limit page not
    testsupport::drainEvents();
    for (PlaceOrderLimitStopWidget *page : {limit, stop}) {
        // The yen quote 150.101 / 150.104 has its mid at 150.1025, shown at the yen's three
        // decimals.
        EXPECT_EQ(page->priceItem()->content, QStringLiteral("150.103")) << "150.1025 rounds as the double it is";
        EXPECT_DOUBLE_EQ(page->price(), 150.103);
        EXPECT_EQ(page->priceRow()->stepper()->field()->text(), QStringLiteral("150.103"));
    }

    // Without a row there is no quote to take a mid from, so the former symbol's price stays in
    // the item and in price().
    panel->onSymbolChanged(QStringLiteral("NOPE/XYZ"));
    testsupport::drainEvents();
    for (PlaceOrderLimitStopWidget *page : {limit, stop}) {
        EXPECT_EQ(page->priceItem()->content, QStringLiteral("150.103"));
        EXPECT_DOUBLE_EQ(page->price(), 150.103);
        EXPECT_EQ(page->effectiveDisableType(), Disable::na) << "the guard is off";
    }
}

// With the guard on the buttons follow the quote and the price; a press decides on the quote of
// its moment, so a quote that moved since the last paint has the last word.
TEST_F(PendingOrderPagesTest, GuardFollowsQuoteAndPriceAndThePressDecidesAgain)
{
    // Set before make(), so the very first state of the buttons already comes from the guard.
    desk.guard = true;
    make();
    PlaceOrderLimitStopWidget *stop = limitStop(OrderLimitStopType::stop);
    ASSERT_TRUE(stop && stop->orderButtons());
    EXPECT_EQ(stop->shownDisableType(), Disable::all) << "the mid is inside the quote";
    EXPECT_FALSE(stop->orderButtons()->buyButton()->isEnabled());
    // 1.1010 is above the ask of 1.1002, which suits a buy stop; a sell stop would have to be
    // below the bid of 1.1000.
    typePrice(stop->priceRow(), QStringLiteral("1.1010"));
    EXPECT_EQ(stop->shownDisableType(), Disable::left) << "a buy stop above the ask, a sell stop above the bid";
    EXPECT_TRUE(stop->orderButtons()->buyButton()->isEnabled());
    EXPECT_FALSE(stop->orderButtons()->sellButton()->isEnabled());

    PlaceOrderLimitStopWidget *limit = limitStop(OrderLimitStopType::limit);
    ASSERT_TRUE(limit);
    // The same mid that blocks both stops is fine for both limits: below the ask for a buy, above
    // the bid for a sell.
    EXPECT_EQ(limit->shownDisableType(), Disable::na);
    typePrice(limit->priceRow(), QStringLiteral("1.0990"));
    EXPECT_EQ(limit->shownDisableType(), Disable::left) << "a sell limit below the bid";

    // The quote falls under the limit with no paint in between: the press finds it marketable.
    desk.quote(1.0980, 1.0985);
    // shownDisableType() is what was last put on the buttons, effectiveDisableType() is worked out
    // at the call. With 1.0980 / 1.0985 the limit of 1.0990 is above the ask, so buy is now the
    // forbidden side and sell is allowed again.
    EXPECT_EQ(limit->shownDisableType(), Disable::left);
    EXPECT_EQ(limit->effectiveDisableType(), Disable::right);
    // The update brings the shown state in line with the effective one.
    panel->marketDataUpdated();
    EXPECT_EQ(limit->shownDisableType(), Disable::right);
    EXPECT_FALSE(limit->orderButtons()->buyButton()->isEnabled());

    desk.signedIn = false;  // no client, no pools
    // Nothing was repainted here either: the client is looked up again at each call.
    EXPECT_EQ(limit->effectiveDisableType(), Disable::all);
    desk.signedIn = true;
    panel->onSymbolChanged(QStringLiteral("NOPE/XYZ"));
    testsupport::drainEvents();
    // The opposite of the unguarded case, where an unknown symbol leaves both buttons on.
    EXPECT_EQ(limit->effectiveDisableType(), Disable::all) << "no symbol anywhere";
    EXPECT_EQ(limit->shownDisableType(), Disable::all);
}

// "0", empty, "nan" and "1e3" are no price: 0, and the guard lets neither side through.
TEST_F(PendingOrderPagesTest, TextThatIsNoPriceIsUnset)
{
    desk.guard = true;
    make();
    PlaceOrderLimitStopWidget *limit = limitStop(OrderLimitStopType::limit);
    ASSERT_TRUE(limit);
    for (const char *text : {"0", "", "nan", "1e3"}) {
        SCOPED_TRACE(text);
        // Written straight to the item, so that nothing the input field might filter out gets in
        // the way.
        limit->priceItem()->content = QString::fromLatin1(text);
        EXPECT_EQ(limit->priceItem()->doubleValue(), 0);
        EXPECT_EQ(PlaceOrderLimitStopWidget::decide(Disable::na, true, desk.symbol.get(), true, Type::limit,
                                                    limit->priceItem()->doubleValue()),
                  Disable::all);
    }
}

// The bounds keep what the ticket opened with until the symbol changes, then sit a price
// increment of pips outside the new quote; a symbol without a row leaves them. Both buttons
// stay on whatever the stop loss and take profit hold.
TEST_F(PendingOrderPagesTest, ThresholdBoundsResetOnSymbolChangeOnly)
{
    desk.mode = mds::ExecutionMode::position;
    // Two pips; for the yen, whose pip is the second decimal, that is 0.02.
    desk.increment = 2;
    make();
    panel->selectTab(3);
    testsupport::drainEvents();
    PlaceOrderThresholdWidget *threshold = panel->thresholdPage();
    ASSERT_TRUE(threshold && threshold->upperRow() && threshold->lowerRow() && threshold->orderButtons());
    PlaceOrdersItemModel *upper = threshold->item(PlaceOrdersItemType::upperBound);
    PlaceOrdersItemModel *lower = threshold->item(PlaceOrdersItemType::lowerBound);
    ASSERT_TRUE(upper && lower);
    // item() gives null for a type the page does not carry in this set-up.
    EXPECT_FALSE(threshold->item(PlaceOrdersItemType::slippage));
    // Values no reset would produce, so any reset shows up.
    upper->content = QStringLiteral("1.2");
    lower->content = QStringLiteral("1.0");
    desk.quote(1.1000, 1.1002);
    panel->marketDataUpdated();
    EXPECT_EQ(upper->content, QStringLiteral("1.2")) << "a quote does not reset the bounds";

    panel->onSymbolChanged(kYen);
    testsupport::drainEvents();
    // From 150.101 / 150.104: 150.104 + 0.02 = 150.124 above and 150.101 − 0.02 = 150.081 below.
    EXPECT_EQ(upper->content, QStringLiteral("150.124"));
    EXPECT_EQ(lower->content, QStringLiteral("150.081"));
    // The field has to follow the item, or the user would see the old bound while the new one is
    // used.
    EXPECT_EQ(threshold->upperRow()->stepper()->field()->text(), QStringLiteral("150.124"));

    panel->onSymbolChanged(QStringLiteral("NOPE/XYZ"));
    testsupport::drainEvents();
    EXPECT_EQ(upper->content, QStringLiteral("150.124"));
    EXPECT_EQ(lower->content, QStringLiteral("150.081"));
    // Unlike the limit and stop pages, this one leaves both buttons on even for a symbol without a
    // row.
    EXPECT_TRUE(threshold->orderButtons()->buyButton()->isEnabled());
    EXPECT_TRUE(threshold->orderButtons()->sellButton()->isEnabled());
}

// The confirmation's second look: a limit or stop that turned marketable is held back where the
// guard is on; other orders and an unguarded session pass.
TEST_F(PendingOrderPagesTest, ConfirmGateDecidesOnTheQuoteOfTheYes)
{
    // No panel is needed: the check takes the order and the desk and reads the quote when it is
    // called. The one order is altered step by step, so each expectation depends on the lines
    // above it.
    CheckedOrder order;
    order.orderType = Type::limit;
    order.side = mds::OrderSide::buy;
    order.symbol = desk.symbol;
    order.symbolName = ticketcontrols::Desk::kSymbol;
    // Inside the spread of 1.1000 / 1.1002, so it is not marketable at first.
    order.options.limitPrice = 1.1001;
    EXPECT_TRUE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk)) << "guard off";
    desk.guard = true;
    EXPECT_TRUE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk));
    desk.quote(1.0990, 1.1000);
    EXPECT_FALSE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk)) << "the ask fell under the limit";
    order.side = mds::OrderSide::sell;
    // The same price suits a sell, since 1.1001 is above the new bid of 1.0990.
    EXPECT_TRUE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk));
    order.orderType = Type::stop;
    // A stop order is judged by stopPrice, not by the limit price still set. A sell stop must be
    // below the bid, and 1.0995 is above 1.0990.
    order.options.stopPrice = 1.0995;
    EXPECT_FALSE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk)) << "a sell stop above the bid";
    order.orderType = Type::market;
    EXPECT_TRUE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk));
    // A market ticket's order sent as a limit for its slippage is no pending ticket's.
    order.orderType = Type::limit;
    order.side = mds::OrderSide::buy;
    order.options.limitPrice = 1.2000;
    // Refused first, to show that only the form's order type set next makes the difference: 1.2000
    // is far above the ask of 1.1000.
    EXPECT_FALSE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk));
    order.options.formOrderType = Type::market;
    EXPECT_TRUE(PlaceOrderLimitStopWidget::allowedAtConfirm(order, &desk));
}

} // namespace
