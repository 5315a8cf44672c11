/*
 * Covers the shared dialogs from their arithmetic to their clicks. The geometry cases check sizes
 * and places with plain numbers, without a window. The fixture then opens real alerts and list
 * sheets in a 1000 by 700 window with an overlay host, sends mouse input through the window, and
 * checks callbacks, positions and the number of open dialogs. Pending events are run after
 * opening, closing and resizing, before the outcome is read. The last test needs no window: it
 * feeds quotes to a freshness tracker and checks when an order text gets a warning.
 */
#include "ui_test_support.h"

#include "support/spin.h"

#include <foundation/languages/message_tables.h>
#include <ui/alert_dialog.h>
#include <ui/dialog_util.h>
#include <ui/overlay_host.h>

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Under the 30 % black barrier its green of 160 falls to 112, a drop large enough to tell dimmed
// from plain.
const QColor kPageColour(0, 160, 0);

// One window and text size with the expected box; start and top are its upper left corner in the
// window. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct GeometryCase {
    const char *name;
    QSizeF window;
    QSizeF text;
    bool single;
    double width, height, start, top;
};

class MovableAlertGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(MovableAlertGeometryTest, SizesFromTheTextAndPlacesInTheWindow)
{
    const GeometryCase &c = GetParam();
    const auto g = MovableAlertGeometry::compute(c.window.width(), c.window.height(), c.text, c.single);
    EXPECT_DOUBLE_EQ(g.width, c.width);
    EXPECT_DOUBLE_EQ(g.height, c.height);
    EXPECT_DOUBLE_EQ(g.start, c.start);
    EXPECT_DOUBLE_EQ(g.top, c.top);
}

// In the first row the width is 300 + 178 = 478 and the height 40 + 89 = 129. The box is centred
// across, (1000 - 478) / 2 = 261, but sits 20 above the middle: (700 - 129) / 2 - 20 = 265.5. The
// tall text gets no such lift, as 15 is already the centred place for a height of 670. In a 20 px
// window the width ends at 0, not below.
INSTANTIATE_TEST_SUITE_P(
    SharedDialogs, MovableAlertGeometryTest,
    ::testing::Values(
        GeometryCase{"typical", {1000, 700}, {300, 40}, false, 478, 129, 261, 265.5},
        // Two buttons need 2 x 104 + 16 however short the text; a short text gets the 30 px box.
        GeometryCase{"narrowTextTwoButtons", {1000, 700}, {40, 10}, false, 224, 119, 388, 270.5},
        GeometryCase{"singleFollowsTheText", {1000, 700}, {100, 20}, true, 278, 119, 361, 270.5},
        // A text taller than the window scrolls inside a box that leaves the dialog H - 30 high.
        GeometryCase{"tallText", {1000, 700}, {300, 5000}, false, 478, 670, 261, 15},
        GeometryCase{"windowNarrowerThan30", {20, 700}, {0, 20}, false, 0, 119, 10, 270.5}),
    [](const auto &info) { return std::string(info.param.name); });

// A page of one colour fills the window, and the host lies over it. The tests look the open alert
// up anew each time instead of keeping a pointer, because a resize rebuilds its body.
class SharedDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new uitest::ColourPage(kPageColour, window.get()));
        host = new OverlayHost(window.get());
        window->show();
        testsupport::drainEvents();
    }
    void TearDown() override
    {
        window.reset();
        testsupport::drainEvents();
    }
    // Skips alerts whose dialog is closed or which are hidden, since a closed one can still be a
    // child of the window for a while. Null means that no alert is open.
    MovableAlertDialog *alert() const
    {
        const auto all = window->findChildren<MovableAlertDialog *>();
        for (MovableAlertDialog *a : all) {
            if (OverlayDialog::of(a) && OverlayDialog::of(a)->isOpen() && a->isVisible())
                return a;
        }
        return nullptr;
    }
    // In window coordinates, whatever the alert's direct parent is. Empty when no alert is open.
    QRect alertRect() const
    {
        MovableAlertDialog *a = alert();
        return a ? QRect(a->mapTo(window.get(), QPoint(0, 0)), a->size()) : QRect();
    }
    // Sent to the native window rather than to a widget, so that Qt itself finds the target and
    // keeps sending moves to the pressed widget. A move names no button of its own and only lists
    // those held down; a release lists what is still held, here nothing.
    void send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        const QPointF global = window->mapToGlobal(QPointF(at));
        QMouseEvent event(type, QPointF(at), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(window->windowHandle(), &event);
    }
    // The halfway move makes this a drag in steps, so a position that added up wrongly between
    // moves would show in the final place.
    void drag(QPoint from, QPoint to)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        testsupport::drainEvents();
    }
    QColor pixel(QPoint at) { return window->grab().toImage().pixelColor(at); }

    mds::ManualClock clock;
    std::unique_ptr<QWidget> window;
    OverlayHost *host = nullptr;
};

TEST_F(SharedDialogsTest, MovableAlertIsSizedFromItsTextDraggedAndKeptInReach)
{
    const QString message = QStringLiteral("Close all positions of EUR/USD now?");
    int oks = 0, cancels = 0;
    MovableAlertParams params;
    params.okCallBack = [&oks] { ++oks; };
    params.cancelCallBack = [&cancels] { ++cancels; };
    DialogUtilDesktop::openMovableAlertInfoDialog(window.get(), message, params);
    testsupport::drainEvents();
    ASSERT_TRUE(alert());
    // The text size depends on the font in use, so the expected box is computed from a fresh
    // measurement instead of fixed numbers.
    const QSizeF text = MovableAlertDialog::measure(message, Qt::AlignHCenter, MovableAlertGeometry::maxTextWidth(1000));
    const auto expected = MovableAlertGeometry::compute(1000, 700, text, false);
    QRect body = alertRect();
    // The size is rounded but the position is cut off: a top of 265.5 becomes 265. Using the same
    // rounding for both would be a pixel out.
    EXPECT_EQ(body.size(), QSize(qRound(expected.width), qRound(expected.height)));
    EXPECT_EQ(body.topLeft(), QPoint(int(expected.start), int(expected.top)));
    // The window is dimmed by black at 30 % outside the body; inside it the dialog colour shows.
    EXPECT_NEAR(pixel(QPoint(5, 5)).green(), 160 * 0.7, 2);
    EXPECT_NE(pixel(body.topLeft() + QPoint(4, 4)), pixel(QPoint(5, 5)));

    // A tap beside the body does nothing.
    uitest::clickAt(window.get(), QPoint(5, 5));
    testsupport::drainEvents();
    ASSERT_TRUE(alert());

    // Dragged by its top gap, it follows the pointer.
    drag(body.topLeft() + QPoint(10, 10), body.topLeft() + QPoint(10 + 200, 10 - 100));
    EXPECT_EQ(alertRect().topLeft(), body.topLeft() + QPoint(200, -100));
    // ...but never leaves the window.
    drag(alertRect().topLeft() + QPoint(10, 10), QPoint(990, 690));
    // bottomRight() is the last pixel inside a rectangle, so (999, 699) means flush with the
    // corner of a 1000 by 700 window.
    EXPECT_EQ(alertRect().bottomRight(), QPoint(999, 699));

    // A smaller window rebuilds the body at the newly computed place, fully reachable.
    window->resize(600, 400);
    testsupport::drainEvents();
    body = alertRect();
    const auto shrunk = MovableAlertGeometry::compute(600, 400, MovableAlertDialog::measure(
        message, Qt::AlignHCenter, MovableAlertGeometry::maxTextWidth(600)), false);
    // The place it was dragged to is given up: after the resize the alert stands where a new one
    // would open.
    EXPECT_EQ(body.topLeft(), QPoint(int(shrunk.start), int(shrunk.top)));
    EXPECT_TRUE(window->rect().contains(body));

    alert()->findChild<QPushButton *>(QStringLiteral("alertCancel"))->click();
    testsupport::drainEvents();
    EXPECT_FALSE(alert());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(oks, 0);
}

TEST_F(SharedDialogsTest, MovableAlertTaskCompletesWhenClosedOrAtOnceWhenNotShown)
{
    int oks = 0;
    MovableAlertParams hidden;
    // With the alert switched off, the task is ready on return and the OK callback still runs, as
    // if the user had agreed.
    hidden.showAlert = false;
    hidden.okCallBack = [&oks] { ++oks; };
    auto skipped = DialogUtilDesktop::showMovableAlertInfoDialog(window.get(), QStringLiteral("m"), hidden);
    EXPECT_TRUE(skipped.isReady());
    EXPECT_EQ(oks, 1);
    EXPECT_FALSE(alert());

    MovableAlertParams single;
    single.onlySingle = true;
    single.okCallBack = [&oks] { ++oks; };
    auto shown = DialogUtilDesktop::showMovableAlertInfoDialog(window.get(), QStringLiteral("Saved."), single);
    testsupport::drainEvents();
    ASSERT_TRUE(alert());
    // The task must stay open as long as the alert does.
    EXPECT_FALSE(shown.isReady());
    EXPECT_FALSE(alert()->findChild<QPushButton *>(QStringLiteral("alertCancel")));
    EXPECT_EQ(alert()->findChild<QPushButton *>(QStringLiteral("alertOk"))->text(), QStringLiteral("OK"))
        << "English button texts are upper-cased";
    alert()->findChild<QPushButton *>(QStringLiteral("alertOk"))->click();
    // Completion may need a turn of the event loop, so this waits up to two seconds instead of
    // checking straight after the click.
    testsupport::spinUntil([&] { return shown.isReady(); }, 2000);
    EXPECT_TRUE(shown.isReady());
    // Both parts share the counter: one call from the alert that was not shown and one from the
    // click.
    EXPECT_EQ(oks, 2);
}

TEST_F(SharedDialogsTest, StaticAlertShowsTheMessageNeverTheTitle)
{
    int confirmed = 0;
    const QString title = QStringLiteral("Hidden title");
    OverlayDialog *dialog = DialogUtilDesktop::showStaticAlertInfoDialog(
        window.get(), QStringLiteral("Delete the saved sign-in?"), [&confirmed] { ++confirmed; }, title);
    ASSERT_TRUE(dialog);
    testsupport::drainEvents();
    auto *body = dialog->findChild<CustomAlertDialogDesktop *>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title(), title);
    // The title is kept in the body and can be read from it, but no visible label may contain it.
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(title));
    EXPECT_EQ(body->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), QStringLiteral("Delete the saved sign-in?"));

    // A tap on the barrier closes it without confirming.
    uitest::clickAt(window.get(), QPoint(5, 5));
    testsupport::drainEvents();
    EXPECT_EQ(host->dialogCount(), 0);
    EXPECT_EQ(confirmed, 0);

    dialog = DialogUtilDesktop::showStaticAlertInfoDialog(window.get(), QStringLiteral("Again?"), [&confirmed] { ++confirmed; },
                                                          title);
    testsupport::drainEvents();
    // Opened again because the tap closed the first one. This time OK confirms exactly once and
    // also closes the dialog.
    dialog->findChild<QPushButton *>(QStringLiteral("alertOk"))->click();
    testsupport::drainEvents();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(host->dialogCount(), 0);
}

TEST_F(SharedDialogsTest, BottomListSheetHeightsAndChoices)
{
    // The figures fit 47 for each row and 0.5 between rows: 3 × 47 + 2 × 0.5 = 142. The sheet is
    // 54.5 higher than its list.
    EXPECT_DOUBLE_EQ(CustomBottomDialog::listHeight(3), 142);
    EXPECT_DOUBLE_EQ(CustomBottomDialog::sheetHeight(3), 196.5);
    EXPECT_DOUBLE_EQ(CustomBottomDialog::listHeight(1), 47);

    // The sheet's rows start 44 + 196.5 above the window's bottom edge.
    struct Case {
        const char *name;
        QPoint where;
        std::optional<QString> result;
    };
    // The first click is at y = 700 - 44 - 196 + 47 + 20 = 527. Rows start at 459.5 and the second
    // at 507, so it lands 20 px inside "Sell". The second is at 636, in the cancel part, and the
    // last is far above the sheet.
    const Case cases[] = {
        {"secondRow", QPoint(500, 700 - 44 - 196 + 47 + 20), QStringLiteral("Sell")},
        {"cancel", QPoint(500, 700 - 44 - 20), std::nullopt},
        {"above", QPoint(500, 100), std::nullopt},
    };
    for (const Case &c : cases) {
        // The outer optional tells whether the callback ran, the inner one whether a row was
        // chosen. Cancelling must still call back, with no choice, so the two must not be merged.
        std::optional<std::optional<QString>> result;
        CustomBottomDialog::openCustomBottomListDialog(
            window.get(), {QStringLiteral("Buy"), QStringLiteral("Sell"), QStringLiteral("Close")},
            [&result](std::optional<QString> choice) { result = choice; });
        testsupport::drainEvents();
        uitest::clickAt(window.get(), c.where);
        testsupport::drainEvents();
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, c.result) << c.name;
        EXPECT_EQ(host->dialogCount(), 0) << c.name;
    }
}

TEST(QuoteFreshnessDialogTest, WarnsOnlyWhenTheEditionSwitchesItOn)
{
    mds::ManualClock clock;
    mds::QuoteFreshnessTracker off(&clock, [] { return false; });
    // With the check switched off nothing needs confirming, not even a symbol never quoted or an
    // empty name.
    EXPECT_FALSE(DialogUtil::requiresQuoteFreshnessConfirm(QStringLiteral("EUR/USD"), off));
    EXPECT_FALSE(DialogUtil::requiresQuoteFreshnessConfirm(QString(), off));
    EXPECT_EQ(DialogUtil::orderContentWithQuoteFreshnessWarning(QStringLiteral("Buy 1 lot?"), true, off),
              QStringLiteral("Buy 1 lot?"));

    mds::QuoteFreshnessTracker on(&clock, [] { return true; });
    mds::MarketData quote;
    quote.symbol = std::make_shared<mds::Symbol>();
    quote.symbol->code = QStringLiteral("EUR/USD");
    // The quote arrives at the clock's starting time, and the age of EUR/USD counts from here.
    on.onMarketData(quote);
    EXPECT_FALSE(DialogUtil::requiresQuoteFreshnessConfirm(QStringLiteral("EUR/USD"), on));
    EXPECT_TRUE(DialogUtil::requiresQuoteFreshnessConfirm(QStringLiteral("GBP/USD"), on)) << "never quoted";
    EXPECT_TRUE(DialogUtil::requiresQuoteFreshnessConfirm(QString(), on)) << "an empty name";
    EXPECT_FALSE(DialogUtil::requiresAnyQuoteFreshnessConfirm({QStringLiteral("EUR/USD")}, on));
    // One stale or unknown symbol is enough, even beside a fresh one.
    EXPECT_TRUE(DialogUtil::requiresAnyQuoteFreshnessConfirm({QStringLiteral("EUR/USD"), QStringLiteral("GBP/USD")}, on));
    // Exactly 15000 ms already counts as stale, so the limit itself belongs to the stale side.
    clock.advance(15000);
    EXPECT_TRUE(DialogUtil::requiresQuoteFreshnessConfirm(QStringLiteral("EUR/USD"), on)) << "15 s without a quote";
    EXPECT_EQ(DialogUtil::orderContentWithQuoteFreshnessWarning(QStringLiteral("Buy 1 lot?"), true, on),
              translate(QStringLiteral("quote_stale_warning")) + QStringLiteral("\n\nBuy 1 lot?"));
    // The quote is still stale here, but with false as second argument the text comes back
    // unchanged.
    EXPECT_EQ(DialogUtil::orderContentWithQuoteFreshnessWarning(QStringLiteral("Buy 1 lot?"), false, on),
              QStringLiteral("Buy 1 lot?"));
}

} // namespace
