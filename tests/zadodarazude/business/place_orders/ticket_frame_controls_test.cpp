/*
 * Drives the sell and buy button pair and the draggable order panel through real widgets, and
 * checks callbacks, geometry and grabbed pixels. Options are filled in before a widget is built,
 * their callbacks record taps, tab changes and closes in local lists or counters, and events are
 * drained before results are read. The panel's flash runs on a manual clock, so its timing is
 * checked to the millisecond without waiting.
 */
#include "business/place_orders/widgets/order_limit_stop_button.h"
#include "business/place_orders/widgets/place_orders_positioned_container.h"
#include "business/place_orders/widgets/tap_line.h"
#include "foundation/languages/message_tables.h"
#include "ui/classic_style_shadow_border_widget.h"
#include "ui/common_hover_button.h"
#include "ui/position_changeable_by_dragging_widget.h"

#include "support/spin.h"

#include <ravlen_mds/util/clock.h>

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using mds::OrderSide;
using Disable = PlaceOrderButtonDisableType;

namespace {

// Sums the differences of the three colour channels and leaves alpha out: 0 for equal colours, 765
// for black against white. A limit of 6 thus covers all three channels together.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(OrderLimitStopButton, EachDisableTypeLeavesItsButtonsActive)
{
    struct Case {
        Disable type;
        bool sell;
        bool buy;
    };
    // The flags after each type tell whether the sell and the buy button still report a tap. The
    // last two types expect the same here: neither button reports one.
    const Case cases[] = {{Disable::na, true, true},
                          {Disable::left, false, true},
                          {Disable::right, true, false},
                          {Disable::all, false, false},
                          {Disable::noClickAndHover, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        std::vector<OrderSide> taps;
        QWidget window;
        window.resize(390, 60);
        auto *column = new QVBoxLayout(&window);
        OrderLimitStopButton::Options options;
        options.disableType = c.type;
        options.limitStopType = OrderLimitStopType::stop;
        options.onSideTap = [&taps](OrderSide side) { taps.push_back(side); };
        auto *buttons = new OrderLimitStopButton(options, &window);
        column->addWidget(buttons);
        window.show();
        testsupport::drainEvents();
        // Sell is clicked before buy, so the recorded taps come in the order in which the expected
        // list is built below. The size must hold for disabled buttons as well.
        for (CommonHoverButton *button : {buttons->sellButton(), buttons->buyButton()}) {
            EXPECT_EQ(button->size(), QSize(183, 46));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        std::vector<OrderSide> expected;
        if (c.sell)
            expected.push_back(OrderSide::sell);
        if (c.buy)
            expected.push_back(OrderSide::buy);
        EXPECT_EQ(taps, expected);
        // QRect::right() is the last column inside the rectangle, hence the extra 1: with sell at
        // x 0 and 183 wide, right() is 182, and buy at 191 gives 191 - 182 - 1 = 8.
        EXPECT_EQ(buttons->buyButton()->x() - buttons->sellButton()->geometry().right() - 1, 8);
        // Both sides go through the translation keys, so the check holds whatever language is
        // loaded.
        EXPECT_EQ(buttons->sellButton()->text(), translate(QStringLiteral("sell_stop")));
        EXPECT_EQ(buttons->buyButton()->text(), translate(QStringLiteral("buy_stop")));
    }
    EXPECT_EQ(orderLimitStopCode(OrderLimitStopType::threshold), QStringLiteral("threshold"));
    EXPECT_EQ(orderLimitStopSellTitle(OrderLimitStopType::limit), QStringLiteral("sell_limit"));
    EXPECT_EQ(orderLimitStopBuyTitle(OrderLimitStopType::threshold), QStringLiteral("buy_threshold"));
}

// The disabled half is drawn at 30 % over what lies under it and takes no hover colour.
TEST(OrderLimitStopButton, DisabledHalfIsDrawnAtThirtyPercentAndIgnoresHover)
{
    const QColor under(255, 0, 255);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, under);
    window.setPalette(palette);
    window.resize(390, 60);
    auto *column = new QVBoxLayout(&window);
    OrderLimitStopButton::Options options;
    options.disableType = Disable::left;
    auto *buttons = new OrderLimitStopButton(options, &window);
    column->addWidget(buttons);
    window.show();
    testsupport::drainEvents();

    CommonHoverButton *sell = buttons->sellButton();
    CommonHoverButton *buy = buttons->buyButton();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(sell, &enter);
    const QColor sellBg = sell->backgroundColor();
    const QImage image = window.grab().toImage();
    // The picture is of the whole window, so the points are mapped from button to window
    // coordinates. They match its pixels only at a device pixel ratio of 1.
    const QPoint inSell = sell->mapTo(&window, QPoint(6, 6));
    const QPoint inBuy = buy->mapTo(&window, QPoint(6, 6));
    // Mixes each channel by hand: a button channel of 100 over 255 gives 30 + 178.5, cut to 208.
    // The cut and the rounding of the painter are why the comparison below allows a small
    // distance.
    const QColor expected(int(0.3 * sellBg.red() + 0.7 * under.red()), int(0.3 * sellBg.green() + 0.7 * under.green()),
                          int(0.3 * sellBg.blue() + 0.7 * under.blue()));
    EXPECT_LE(distance(image.pixelColor(inSell), expected), 6) << image.pixelColor(inSell).name().toStdString();
    EXPECT_LE(distance(image.pixelColor(inBuy), buy->backgroundColor()), 3) << "the active half fully opaque";
    EXPECT_FALSE(sell->isHovered() && sell->backgroundColor() != sellBg);
}

namespace {

// A window 1000 wide with the panel over it, as the overlay host lays it.
struct Panel
{
    explicit Panel(int contentHeight = 300)
    {
        // Installed before the container exists, so that nothing in it can start on another clock.
        clock.install();
        window.resize(1000, 700);
        PlaceOrdersPositionedContainer::Options options;
        options.titles = {QStringLiteral("Market"), QStringLiteral("Limit")};
        options.pages = {new QLabel(QStringLiteral("market page")), new QLabel(QStringLiteral("limit page"))};
        options.contentHeight = contentHeight;
        options.onTabChanged = [this](int index) { tabs.push_back(index); };
        options.onClose = [this] { ++closes; };
        container = new PlaceOrdersPositionedContainer(options, &window);
        // The window has no layout, so the container is stretched over it by hand; the area around
        // the panel must belong to it for outside taps to arrive.
        container->setGeometry(window.rect());
        window.show();
        testsupport::drainEvents();
    }
    QRect panelRect() const
    {
        // The tests also use this rectangle as window coordinates when they pick pixels, which
        // works because the container starts at the window's origin.
        return container->draggable()->childRect();
    }
    void pressAt(QPoint point) const
    {
        // Both events go straight to the draggable layer, even for a point on the panel, so it is
        // the position that tells an inside press from an outside one.
        QTest::mousePress(container->draggable(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(container->draggable(), Qt::LeftButton, {}, point);
    }

    // Declared before the window and so destroyed after it, which keeps the clock alive for as
    // long as the container.
    mds::ManualClock clock;
    QWidget window;
    PlaceOrdersPositionedContainer *container = nullptr;
    std::vector<int> tabs;
    int closes = 0;
};

} // namespace

TEST(PlaceOrdersPositionedContainer, OpensCentredAtContentHeightPlusChrome)
{
    Panel panel(300);
    // Must stop the test here, since panelRect() goes through this pointer.
    ASSERT_NE(panel.container->draggable(), nullptr);
    EXPECT_EQ(panel.container->startOffset(), 300.0);
    // Centred across only: (1000 - 400) / 2 = 300, while the top is at 56 and not at the middle
    // position of 169. The height is the 300 of content plus 62 of chrome.
    EXPECT_EQ(panel.panelRect(), QRect(300, 56, 400, 362));
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        panel.window.setLayoutDirection(direction);
        testsupport::drainEvents();
        EXPECT_EQ(panel.container->frame()->geometry().left(), 300) << "the start edge at 300 either way";
    }
    // The picture: the frame is painted where the panel stands, and nothing left of it.
    const QImage image = panel.window.grab().toImage();
    // Column 302 lies just inside the left edge at 300 and 290 just outside; row 200 crosses the
    // panel, which spans 56 to 417.
    EXPECT_NE(image.pixelColor(302, 200), image.pixelColor(290, 200));
    EXPECT_EQ(image.pixelColor(290, 200), image.pixelColor(10, 200));
}

TEST(PlaceOrdersPositionedContainer, DragsOnlyWithinTheWindow)
{
    Panel panel;
    QWidget *frame = panel.container->frame();
    const QPoint grip(200, 20);
    QTest::mousePress(frame, Qt::LeftButton, {}, grip);
    // A move has no button of its own but reports the left one as held, as in a real drag. The
    // target lies 2000 pixels beyond the grip both ways, far outside the window.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(2000, 2000)), frame->mapToGlobal(QPointF(grip + QPoint(2000, 2000))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &move);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, grip);
    testsupport::drainEvents();
    // The limits are the window less the panel: 1000 - 400 = 600 across and 700 - 362 = 338 down.
    EXPECT_EQ(panel.panelRect(), QRect(600, 700 - 362, 400, 362)) << "stopped at the window's far corner";
    panel.container->draggable()->dragBy(QPointF(-5000, -5000));
    EXPECT_EQ(panel.panelRect().topLeft(), QPoint(0, 0));
}

TEST(PlaceOrdersPositionedContainer, TwoOutsideTapsTwentyMsApartGiveOneFiftyMsFlash)
{
    Panel panel;
    const QImage before = panel.window.grab().toImage();
    // Both tap points, this one and (900, 600) below, miss the panel, which covers x 300 to 699
    // and y 56 to 417.
    panel.pressAt(QPoint(100, 100));
    EXPECT_TRUE(panel.container->isFlashing());
    EXPECT_TRUE(panel.container->frame()->highlighted());
    // The picture: the frame takes the primary colour, opaque, while it flashes.
    const QImage lit = panel.window.grab().toImage();
    // Two pixels in from the left edge at mid-height, on the border that changes colour and clear
    // of the page.
    const QPoint onFrame(panel.panelRect().left() + 2, panel.panelRect().center().y());
    EXPECT_LE(distance(lit.pixelColor(onFrame), panel.container->frame()->frameColor()), 6)
        << lit.pixelColor(onFrame).name().toStdString();
    EXPECT_NE(lit.pixelColor(onFrame), before.pixelColor(onFrame));
    panel.clock.advance(20);
    panel.pressAt(QPoint(900, 600));
    EXPECT_TRUE(panel.container->isFlashing());
    // Now 49 ms after the first tap. Had the second tap at 20 ms restarted the flash, it would
    // last until 70 ms and the check at 50 ms would fail.
    panel.clock.advance(29);
    EXPECT_TRUE(panel.container->isFlashing()) << "the second tap neither restarts nor ends the flash";
    panel.clock.advance(1);
    EXPECT_FALSE(panel.container->isFlashing()) << "50 ms after the first tap";
    EXPECT_FALSE(panel.container->frame()->highlighted());
    EXPECT_EQ(panel.window.grab().toImage().pixelColor(onFrame), before.pixelColor(onFrame));
    panel.clock.advance(100);
    EXPECT_FALSE(panel.container->isFlashing()) << "no second flash";

    panel.pressAt(panel.panelRect().center());
    EXPECT_FALSE(panel.container->isFlashing()) << "a press on the panel is no outside tap";
}

TEST(PlaceOrdersPositionedContainer, TabsSwitchPagesAndTheCloseIconCloses)
{
    Panel panel;
    // Guards the at(1) calls below, which need a second tab.
    ASSERT_EQ(panel.container->tabs().size(), 2);
    QTest::mouseClick(panel.container->tabs().at(1), Qt::LeftButton);
    EXPECT_EQ(panel.container->currentIndex(), 1);
    EXPECT_EQ(panel.tabs, std::vector<int>({1}));
    QTest::mouseClick(panel.container->tabs().at(1), Qt::LeftButton);
    EXPECT_EQ(panel.tabs, std::vector<int>({1})) << "the tab shown already: no change reported";
    QTest::mouseClick(panel.container->closeButton(), Qt::LeftButton);
    EXPECT_EQ(panel.closes, 1);
    // The close icon sits on the panel, so clicking it must not count as an outside tap.
    EXPECT_FALSE(panel.container->isFlashing());
}
