/*
 * Exercises the symbol name at the top of an order ticket: pressing it opens a searchable list in
 * a popup layer, and picking a row reports the symbol and closes the list. Line builds the
 * selector in a window with an overlay host, supplies the names and records the callbacks. The
 * tests press through tap(), which also handles the pending events, and then read the selector's
 * popup, list and icons. Those pointers become null when the list closes, so they are fetched
 * again after each opening.
 */
#include "business/place_orders/widgets/order_symbol_selector_widget.h"
#include "business/place_orders/widgets/tap_line.h"
#include "business/place_orders/widgets/ticket_popup_layer.h"
#include "state/app_images.h"
#include "ui/custom_images.h"
#include "ui/list_search_widget.h"
#include "ui/overlay_host.h"

#include "support/spin.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A ticket's top line in a window with an overlay host; the market watch holds EUR/USD in two
// groups.
struct Line
{
    explicit Line(bool canSelect = true, Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        window.resize(800, 600);
        window.setLayoutDirection(direction);
        host = new OverlayHost(&window);
        auto *row = new QHBoxLayout(&window);
        // The wide side margins leave the name line clear of the window's edges, so the list can
        // line up with either end of it.
        row->setContentsMargins(200, 40, 200, 0);
        OrderSymbolSelectorWidget::Options options;
        options.symbolName = QStringLiteral("EUR/USD");
        options.canSelect = canSelect;
        options.onSymbolChanged = [this](const QString &name) { chosen.push_back(name); };
        // Five names with EUR/USD twice, standing for a symbol that is in two groups.
        options.symbolNames = [] {
            return QStringList{QStringLiteral("EUR/USD"), QStringLiteral("USD/JPY"), QStringLiteral("XAU/USD"),
                               QStringLiteral("EUR/USD"), QStringLiteral("US30")};
        };
        options.onOpenSettings = [this] { ++settings; };
        selector = new OrderSymbolSelectorWidget(options, &window);
        row->addWidget(selector, 0, Qt::AlignTop);
        window.show();
        testsupport::drainEvents();
    }
    void tap(QWidget *widget) const
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, widget->height() / 2));
        testsupport::drainEvents();
    }

    // Owns the host and the selector as its children; the raw pointers below are valid as long as
    // it exists.
    QWidget window;
    OverlayHost *host = nullptr;
    OrderSymbolSelectorWidget *selector = nullptr;
    std::vector<QString> chosen;
    int settings = 0;
};

} // namespace

TEST(OrderSymbolSelectorWidget, ListsEachSymbolOnceAtTheNameLinesStartEdge)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        Line line(true, direction);
        line.tap(line.selector->nameLine());
        ListSearchWidget *list = line.selector->symbolList();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(line.selector->isOpen());
        // Five names go in and the repeated one is dropped, which leaves four rows.
        EXPECT_EQ(list->model().rowCount(), 4) << "EUR/USD of both groups once";
        EXPECT_EQ(list->size(), QSize(126, 240));
        // Mapped into the window's coordinates so that it can be compared with the list's
        // geometry.
        const QRect nameLine(line.selector->nameLine()->mapTo(&line.window, QPoint(0, 0)),
                             line.selector->nameLine()->size());
        const QRect at = list->geometry();
        EXPECT_EQ(at.top(), nameLine.top() + 24);
        // The start edge is the left one in a left-to-right layout and the right one when
        // mirrored, so the opposite edge is compared there.
        if (direction == Qt::LeftToRight)
            EXPECT_EQ(at.left(), nameLine.left());
        else
            EXPECT_EQ(at.right(), nameLine.right());
        // Typing filters at once, without a click into the field first.
        EXPECT_TRUE(list->searchField()->hasFocus());
    }
}

TEST(OrderSymbolSelectorWidget, OpensOnceClosesOutsideAndReportsAChoice)
{
    Line line;
    line.tap(line.selector->nameLine());
    // Kept to compare identity: a list closed and opened again would be a different layer.
    TicketPopupLayer *first = line.selector->popup();
    ASSERT_NE(first, nullptr);
    // Both ways in are tried while the list is open, the direct call and another press on the
    // name.
    line.selector->openSymbols();
    line.tap(line.selector->nameLine());
    EXPECT_EQ(line.selector->popup(), first) << "a second press shows no second list";
    EXPECT_EQ(line.window.findChildren<ListSearchWidget *>().size(), 1);

    // The list is 240 high and opens just under the window's top line, so y 500 is well below it
    // and hits the bare layer.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(700, 500));
    testsupport::drainEvents();
    EXPECT_EQ(line.selector->popup(), nullptr) << "a tap outside closes";
    EXPECT_FALSE(line.selector->isOpen());
    EXPECT_TRUE(line.chosen.empty());

    line.tap(line.selector->nameLine());
    ListSearchWidget *list = line.selector->symbolList();
    ASSERT_NE(list, nullptr);
    QListView *view = list->list();
    // Row 0 is EUR/USD, so row 1 of the reduced list is USD/JPY. The rectangle is in the
    // viewport's coordinates, which is why the click goes to the viewport.
    const QRect row = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    testsupport::drainEvents();
    EXPECT_EQ(line.chosen, std::vector<QString>({QStringLiteral("USD/JPY")}));
    EXPECT_EQ(line.selector->popup(), nullptr) << "a choice closes the list";
}

TEST(OrderSymbolSelectorWidget, FixedSymbolIgnoresTapsButSettingsStillOpen)
{
    Line line(false);
    line.tap(line.selector->nameLine());
    // The direct call must be refused as well, not only the press.
    line.selector->openSymbols();
    EXPECT_EQ(line.selector->popup(), nullptr);
    EXPECT_FALSE(line.selector->isOpen());
    EXPECT_EQ(line.selector->dropdown()->path(), DesktopImages::commonDropdownDisable());
    EXPECT_TRUE(line.selector->settingsImage()->hasImage());
    // Hover is simulated with sent events, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(line.selector->settingsIcon(), &enter);
    EXPECT_EQ(line.selector->settingsImage()->path(), DesktopImages::placeOrderSetting()) << "hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(line.selector->settingsIcon(), &leave);
    EXPECT_EQ(line.selector->settingsImage()->path(), DesktopImages::marketSetup());
    line.tap(line.selector->settingsIcon());
    EXPECT_EQ(line.settings, 1);

    // The same checks with selection allowed show that the dropdown picture follows canSelect
    // while the settings icon works either way.
    Line selectable;
    EXPECT_EQ(selectable.selector->dropdown()->path(), DesktopImages::commonDropdown());
    selectable.tap(selectable.selector->settingsIcon());
    EXPECT_EQ(selectable.settings, 1);
    EXPECT_EQ(selectable.selector->popup(), nullptr) << "the settings icon opens no list";
}

TEST(OrderSymbolSelectorWidget, DistinctNamesKeepTheFirstPlace)
{
    // B, A, B, C, A becomes B, A, C: each name stays where it first appeared, and nothing is
    // sorted.
    EXPECT_EQ(OrderSymbolSelectorWidget::distinctNames({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B"),
                                                        QStringLiteral("C"), QStringLiteral("A")}),
              QStringList({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_TRUE(OrderSymbolSelectorWidget::distinctNames({}).isEmpty());
}
