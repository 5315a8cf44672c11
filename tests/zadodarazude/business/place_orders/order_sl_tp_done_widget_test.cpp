/*
 * Drives the stop loss and take profit section of an order ticket through real clicks and key
 * presses, and checks which side it infers, which buttons it turns off and what it estimates. Each
 * test builds a Desk, which supplies the quote, the account and the client, and then a Ticket,
 * which hosts the section in a window and records its callbacks. Input goes through the section's
 * rows into the ticket's item models; the answers come back in the recorded vectors and through
 * the section's getters. Changes made directly to a model or to the desk reach the section only
 * when a test calls refresh() or marketDataUpdated() or types again. The desk must outlive the
 * ticket, so it is declared first.
 */
#include "ticket_controls_support.h"

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/text_runs_line.h"
#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"

#include "support/spin.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

using mds::OrderSide;
using ticketcontrols::Desk;
using Disable = PlaceOrderButtonDisableType;

namespace {

// A ticket around the section: its items and what the section told it.
struct Ticket
{
    // The section gets pointers to this object's items and callbacks that capture this, so a
    // Ticket must stay where it was built and not be copied or moved.
    explicit Ticket(Desk &desk, std::optional<BehaviorType> behavior = BehaviorType::marketEnter,
                    std::optional<OrderSide> fixedSide = std::nullopt, bool limitPage = false)
    {
        // Half a lot, which at 100,000 units a lot is the 50,000 units behind the estimates in
        // these tests.
        quantity.content = QStringLiteral("0.5");
        OrderSlTpDoneWidget::Options options;
        options.symbolName = Desk::kSymbol;
        options.slModel = &sl;
        options.tpModel = &tp;
        options.quantityModel = &quantity;
        // A null limit price item marks a page that judges against the quote; only a limit page
        // passes one.
        options.limitPriceModel = limitPage ? &limit : nullptr;
        options.behaviorType = behavior;
        options.fixedSide = fixedSide;
        options.showIfDoneHeader = true;
        options.onExpandChanged = [this](bool expanded) { expands.push_back(expanded); };
        options.onButtonDisableChanged = [this](Disable type) { disables.push_back(type); };
        options.onSlTpChanged = [this](double s, double t) { values.push_back({s, t}); };
        options.onSideChanged = [this](OrderSide side) { sides.push_back(side); };
        auto *column = new QVBoxLayout(&window);
        // A second place for the focus: enter() moves it here to leave the field it typed in.
        other = new QLineEdit(&window);
        column->addWidget(other);
        section = new OrderSlTpDoneWidget(std::move(options), &desk, &window);
        column->addWidget(section);
        window.show();
        window.activateWindow();
        // Key presses and focus changes depend on an active window, so nothing is typed before
        // this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        testsupport::drainEvents();
    }
    StepperOperateRowWidget *row(bool stopLoss) const
    {
        // Null while the section is folded, so tick() and enter() may be used only while it is
        // unfolded.
        return stopLoss ? section->stopLossRow() : section->takeProfitRow();
    }
    // A toggle: a second call unticks the row again.
    void tick(bool stopLoss)
    {
        QWidget *box = row(stopLoss)->checkBox();
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    }
    // Ticks the row when needed and types the value.
    void enter(bool stopLoss, const QString &value)
    {
        if (!row(stopLoss)->isSelected())
            tick(stopLoss);
        QLineEdit *field = row(stopLoss)->stepper()->field();
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        // With everything selected, one Backspace empties the field, so the keys that follow
        // replace the old value instead of adding to it.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, value);
        // Leaving the field ends the edit, and draining the events lets the callbacks arrive
        // before the caller checks them.
        other->setFocus(Qt::MouseFocusReason);
        testsupport::drainEvents();
    }

    PlaceOrdersItemModel sl{PlaceOrdersItemType::sl};
    PlaceOrdersItemModel tp{PlaceOrdersItemType::tp};
    PlaceOrdersItemModel quantity{PlaceOrdersItemType::quantity};
    PlaceOrdersItemModel limit{PlaceOrdersItemType::limitPrice};
    // Declared after the items, so it is destroyed before them and takes the section along while
    // the items it points to still exist.
    QWidget window;
    QLineEdit *other = nullptr;
    OrderSlTpDoneWidget *section = nullptr;
    std::vector<bool> expands;
    std::vector<Disable> disables;
    // Pairs of stop loss and take profit, with 0.0 for one that is not set.
    std::vector<std::pair<double, double>> values;
    std::vector<OrderSide> sides;
};

} // namespace

// Typed values decide the side and the buttons the ticket keeps (bid 1.1000, ask 1.1002).
TEST(OrderSlTpDoneWidget, TypedValuesDecideSideAndButtons)
{
    Desk desk;
    Ticket ticket(desk);
    // The section reports a button state while it is being built, before any input, so back() is
    // valid from here on.
    ASSERT_FALSE(ticket.disables.empty());
    EXPECT_EQ(ticket.disables.back(), Disable::na);

    // A stop loss of 1.099 lies below the bid of 1.1000 and so fits a buy; the left button, sell,
    // goes off.
    ticket.enter(true, QStringLiteral("1.099"));
    EXPECT_EQ(ticket.sides.back(), OrderSide::buy);
    EXPECT_EQ(ticket.disables.back(), Disable::left);
    EXPECT_EQ(ticket.values.back(), std::make_pair(1.099, 0.0));

    // 1.101 lies above the ask of 1.1002, where only a sell can have its stop, so buy on the right
    // goes off instead.
    ticket.enter(true, QStringLiteral("1.101"));
    EXPECT_EQ(ticket.sides.back(), OrderSide::sell);
    EXPECT_EQ(ticket.disables.back(), Disable::right);

    // 1.1001 lies inside the spread: not below the bid as a buy needs, not above the ask as a sell
    // needs.
    ticket.enter(true, QStringLiteral("1.1001"));
    EXPECT_EQ(ticket.sides.back(), OrderSide::na);
    EXPECT_EQ(ticket.disables.back(), Disable::all);

    // Both set but fitting neither: both off, the side told last stays.
    ticket.enter(true, QStringLiteral("1.099"));
    ticket.tick(false);
    // Counted after the tick, so only side reports caused by the typing would change the number.
    const std::size_t told = ticket.sides.size();
    // The stop at 1.099 fits a buy, but a take profit of 1.1001 is not above the ask of 1.1002,
    // and a sell is ruled out by the stop.
    ticket.enter(false, QStringLiteral("1.1001"));
    EXPECT_EQ(ticket.disables.back(), Disable::all);
    EXPECT_EQ(ticket.sides.size(), told);
    EXPECT_EQ(ticket.section->tpSlSide(), OrderSide::buy);

    // Unticking both clears them: nothing disabled.
    ticket.tick(true);
    // The unticked rows count as 0.0 although both had values typed, and with nothing left to
    // judge both buttons come back.
    ticket.tick(false);
    EXPECT_EQ(ticket.values.back(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(ticket.disables.back(), Disable::na);
}

// The estimate: quantity = lots × lot size, valued by the pools from the live quote at two
// decimals with the currency, and followed per quote on the market page.
TEST(OrderSlTpDoneWidget, EstimatesFollowTheQuoteOnTheMarketPage)
{
    Desk desk;
    Ticket ticket(desk);
    // No value yet, so there is no figure to show.
    EXPECT_FALSE(ticket.section->stopLossEstimate()->isVisible());
    ticket.enter(true, QStringLiteral("1.099"));
    ASSERT_TRUE(ticket.section->stopLossEstimate()->isVisible());
    // 0.5 lots of 100,000 bought at the ask 1.1002, stopped at 1.0990.
    EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ -60.00 USD"));
    EXPECT_EQ(ticket.section->estimateTrend(true), -1);
    ticket.enter(false, QStringLiteral("1.11"));
    // (1.1100 − 1.1002) × 50,000 = 490.00.
    EXPECT_EQ(ticket.section->estimateText(false), QStringLiteral("Est. profit ≈ 490.00 USD"));
    EXPECT_EQ(ticket.section->estimateTrend(false), 1);

    desk.quote(1.1010, 1.1012);
    // The desk only stores the new quote; this call makes the section value it. From the ask of
    // 1.1012, the stop gives −0.0022 × 50,000 = −110.00 and the take profit 0.0088 × 50,000 =
    // 440.00.
    ticket.section->marketDataUpdated();
    EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ -110.00 USD"));
    EXPECT_EQ(ticket.section->estimateText(false), QStringLiteral("Est. profit ≈ 440.00 USD"));

    // Thousands grouped.
    ticket.quantity.content = QStringLiteral("100");
    // Writing to the item does not notify the section, so it has to be told. 100 lots are
    // 10,000,000 units, and −0.0022 times that is −22,000.00.
    ticket.section->refresh();
    EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ -22,000.00 USD"));

    // The estimate's colour is painted: the falling colour in the loss figure.
    testsupport::drainEvents();
    const QImage image = ticket.section->grab().toImage();
    ticketcontrols::saveShot(image, QStringLiteral("sl_tp_section"));
    const QColor down = QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::trendDown]);
    QWidget *figure = ticket.section->stopLossEstimate();
    // The figure's rectangle in the section's coordinates, so that only its own pixels are
    // searched and not another element of the same colour.
    const QRect area(figure->mapTo(ticket.section, QPoint(0, 0)), figure->size());
    int matching = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor p = image.pixelColor(x, y); std::abs(p.red() - down.red()) + std::abs(p.green() - down.green())
                                                             + std::abs(p.blue() - down.blue())
                                                         < 40)
                ++matching;  // glyph cores keep the colour, their edges blend
    EXPECT_GT(matching, 0);

    // Another interface language: the texts in place change with it.
    MessageTables::instance().add(QStringLiteral("de_DE"), {{"if_done", "Wenn ausgeführt"},
                                                           {"stop_loss", "Stop-Loss"},
                                                           {"take_profit", "Take-Profit"},
                                                           {"est_loss", "Geschätzter Verlust"},
                                                           {"est_profit", "Geschätzter Gewinn"}});
    // Only the words change: the figure keeps its comma grouping, its decimal point and its value.
    MessageTables::instance().setLocale(QStringLiteral("de_DE"));
    testsupport::drainEvents();
    EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Geschätzter Verlust ≈ -22,000.00 USD"));
    EXPECT_EQ(ticket.section->stopLossRow()->titleLabel()->text(), QStringLiteral("Stop-Loss"));
}

// A limit page judges the values against its limit price, whatever the quote; its estimates
// follow the page's own rebuilds, not the chart's quotes.
TEST(OrderSlTpDoneWidget, LimitPageJudgesAgainstItsPrice)
{
    Desk desk;
    Ticket ticket(desk, BehaviorType::limitEnter, std::nullopt, true);
    ticket.limit.content = QStringLiteral("1.2");
    // Against the limit price of 1.2 a stop at 1.199 is below and fits a buy; against the quote of
    // 1.1000 / 1.1002 it would have read as a sell.
    ticket.enter(true, QStringLiteral("1.199"));
    EXPECT_EQ(ticket.sides.back(), OrderSide::buy);
    EXPECT_EQ(ticket.disables.back(), Disable::left);
    // (1.199 − 1.2) × 50,000 = −50.00, so the entry price is the limit and not the ask.
    EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ -50.00 USD"));
    ticket.limit.content = QStringLiteral("1.198");
    // A quote update does not pick up the lowered limit price, so the buttons stay as they were.
    // Only refresh() judges again, and 1.199 is then above 1.198 and fits a sell.
    ticket.section->marketDataUpdated();
    EXPECT_EQ(ticket.disables.back(), Disable::left);
    ticket.section->refresh();
    EXPECT_EQ(ticket.sides.back(), OrderSide::sell);
    EXPECT_EQ(ticket.disables.back(), Disable::right);
}

// Modifying a buy ticket: values fitting a sell leave no button, values fitting a buy keep buy.
TEST(OrderSlTpDoneWidget, FixedSideTurnsTheOtherButtonOff)
{
    Desk desk;
    Ticket ticket(desk, BehaviorType::ticketModify, OrderSide::buy);
    // The fixed side alone turns sell off, before any value is entered.
    EXPECT_EQ(ticket.disables.back(), Disable::left);
    ticket.enter(true, QStringLiteral("1.101"));
    // Two reasons add up: the buy ticket turns sell off, and a stop at 1.101, above the ask, turns
    // buy off.
    EXPECT_EQ(ticket.disables.back(), Disable::all);
    EXPECT_EQ(ticket.sides.back(), OrderSide::sell);
    // onSideChanged reports what the values fit, while tpSlSide() keeps to the ticket's own side.
    EXPECT_EQ(ticket.section->tpSlSide(), OrderSide::buy);
    ticket.enter(true, QStringLiteral("1.099"));
    EXPECT_EQ(ticket.disables.back(), Disable::left);
}

// Folding drops the rows: ticked values live on in the items, a value an unticked row
// remembered is gone.
TEST(OrderSlTpDoneWidget, FoldingKeepsTickedValuesOnly)
{
    Desk desk;
    Ticket ticket(desk);
    ticket.enter(true, QStringLiteral("1.099"));
    ticket.enter(false, QStringLiteral("1.11"));
    ticket.tick(false);
    // Unticking empties the item at once; the typed 1.11 can then be remembered only by the row.
    EXPECT_FALSE(ticket.tp.content.has_value());
    QTest::mouseClick(ticket.section->header(), Qt::LeftButton);
    EXPECT_EQ(ticket.expands, std::vector<bool>{false});
    // The rows are really gone and not just hidden, so pointers to them or their fields must be
    // fetched again after unfolding.
    EXPECT_EQ(ticket.section->stopLossRow(), nullptr);
    EXPECT_FALSE(ticket.section->stopLossEstimate()->isVisible());
    QTest::mouseClick(ticket.section->header(), Qt::LeftButton);
    EXPECT_EQ(ticket.expands, (std::vector<bool>{false, true}));
    ASSERT_NE(ticket.section->stopLossRow(), nullptr);
    // The new row starts ticked because its item still holds 1.099.
    EXPECT_TRUE(ticket.section->stopLossRow()->isSelected());
    EXPECT_EQ(ticket.section->stopLossRow()->stepper()->field()->text(), QStringLiteral("1.099"));
    // Ticked again, the rebuilt take profit row offers nothing, since the row that knew 1.11 no
    // longer exists.
    ticket.tick(false);
    EXPECT_FALSE(ticket.tp.content.has_value());
    EXPECT_EQ(ticket.section->takeProfitRow()->stepper()->field()->text(), QString());
}

// Without an account, a client or a symbol the figures read 0.00 in dollars, never "nan"; a
// form without a behaviour shows no estimate.
TEST(OrderSlTpDoneWidget, FallbacksWithoutAccountClientOrSymbol)
{
    {
        Desk desk(false);
        Ticket ticket(desk);
        ticket.enter(true, QStringLiteral("1.099"));
        EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ 0.00 USD"));
        // A figure of zero counts as neither a gain nor a loss.
        EXPECT_EQ(ticket.section->estimateTrend(true), 0);
    }
    {
        Desk desk;
        // Set before the ticket is built, so the section starts without a client and has to fall
        // back on dollars.
        desk.signedIn = false;
        Ticket ticket(desk);
        EXPECT_EQ(ticket.section->accountCurrency(), QStringLiteral("USD"));
        ticket.enter(true, QStringLiteral("1.099"));
        EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ 0.00 USD"));
    }
    {
        // No symbol: both references are 0, so a stop loss alone reads as a sell.
        Desk desk;
        desk.knowsSymbol = false;
        Ticket ticket(desk);
        ticket.enter(true, QStringLiteral("1.099"));
        // 1.099 is above a reference of 0, which is the rule for a sell's stop.
        EXPECT_EQ(ticket.sides.back(), OrderSide::sell);
        EXPECT_EQ(ticket.section->estimateText(true), QStringLiteral("Est. loss ≈ 0.00 USD"));
    }
    {
        Desk desk;
        // Neither value may get into the text, whatever figure is shown instead.
        desk.symbol->bid = std::numeric_limits<double>::quiet_NaN();
        desk.symbol->ask = std::numeric_limits<double>::infinity();
        Ticket ticket(desk);
        ticket.enter(true, QStringLiteral("1.099"));
        EXPECT_FALSE(ticket.section->estimateText(true).contains(QStringLiteral("nan")));
        EXPECT_FALSE(ticket.section->estimateText(true).contains(QStringLiteral("inf")));
    }
    {
        Desk desk;
        Ticket ticket(desk, std::nullopt);
        ticket.enter(true, QStringLiteral("1.099"));
        EXPECT_FALSE(ticket.section->stopLossEstimate()->isVisible());
        // Only the estimate depends on the behaviour; the judgement still runs, and 1.099 below
        // the bid turns sell off.
        EXPECT_EQ(ticket.disables.back(), Disable::left);
    }
}
