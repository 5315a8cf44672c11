// Controls of the signed-in main window as a newcomer meets them, in the real terminal signed in
// through the sign-in form against the simulated server: the expanded market watch row's one-click
// confirmation and size checks, its size editor, its low and high texts, the title bar's trading
// lock, the window at its own size and the diagnostics page over the About box.
#include "support/expanded_row.h"
#include "support/live_quote.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/diagnostics/j7_diag_page.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/market_watch_screen/one_click_order.h"
#include "business/place_orders/place_orders_command.h"
#include "business/settings/about_view_model.h"
#include "business/settings/widgets/settings_about_widget.h"
#include "foundation/languages/message_tables.h"
#include "state/session.h"
#include "ui/alert_dialog.h"
#include "ui/desktop_controls.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "ui/ui_utils.h"
#include "state/settings_data_manager.h"

#include <simserver/sim_server.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

class MainWindowControlsE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        ASSERT_TRUE(terminal.openSignInPage());
        page = terminal.signIn(testsupport::hostOf(*server));
        ASSERT_TRUE(page) << "the main window did not open after the sign-in";
        window = terminal.window();
    }

    void TearDown() override
    {
        closeDialogs();
        SettingsDataManager::instance().orderEntryConfirm.reset();
        Session::instance().setIsEnabledTrading(true);
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
    }

    MarketWatchSymbolDetailCell *expandedRow() const { return testsupport::awaitExpandedRow(page); }

    // The one confirmation open over the window, or null.
    MovableAlertDialog *openAlert() const
    {
        MovableAlertDialog *open = nullptr;
        for (MovableAlertDialog *alert : window->findChildren<MovableAlertDialog *>())
            if (OverlayDialog::of(alert) && OverlayDialog::of(alert)->isOpen())
                open = alert;
        return open;
    }

    void closeDialogs()
    {
        if (!window)
            return;
        for (OverlayDialog *dialog : window->findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        drainEvents();
    }

    // Types a size into the row's editor as the user does.
    static void typeSize(MarketWatchSymbolDetailCell *row, const QString &size)
    {
        auto *editor = row->findChild<LotsEditorCommonWidget *>();
        ASSERT_TRUE(editor);
        QLineEdit *field = editor->field();
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, size);
        drainEvents();
    }

    // The price buttons: buy at the end, sell at the start.
    static void clickPrice(MarketWatchSymbolDetailCell *row, bool buy)
    {
        ASSERT_TRUE(testsupport::awaitLiveQuote(row->model()->name())) << "no live quote of the row's symbol";
        PlaceOrdersViewWidget *buttons = row->priceButtons();
        ASSERT_TRUE(buttons && buttons->rightButton() && buttons->leftButton());
        QWidget *button = buy ? static_cast<QWidget *>(buttons->rightButton()) : buttons->leftButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 3));
        drainEvents();
    }
    static void clickBuy(MarketWatchSymbolDetailCell *row) { clickPrice(row, true); }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    QWidget *page = nullptr;
    QWidget *window = nullptr;
};

TEST_F(MainWindowControlsE2E, OneClickConfirmationIsTheCommandsAndRefusesWhatTheEditorRefuses)
{
    MarketWatchSymbolDetailCell *row = expandedRow();
    ASSERT_TRUE(row) << "no expanded market watch row";
    LotsQtyEditorDataModel *editor = row->editorData();
    ASSERT_TRUE(editor->isLots) << "the terminal starts trading by lots";
    SettingsDataManager::instance().orderEntryConfirm.reset();

    typeSize(row, QStringLiteral("1"));
    ASSERT_EQ(editor->inputValue, 1.0);
    clickBuy(row);
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question) << "the confirmation is shown";
    // The place-order command's question: the lots, then the units they are.
    const QString asked = buildConfirmMessage(true, mds::OrderType::market, mds::OrderSide::buy,
                                              row->model()->name(), 0, 0, editor->inputRealVolume(), 1, 0, 0);
    EXPECT_EQ(question->message(), asked);
    EXPECT_TRUE(question->message().contains(QStringLiteral("1 Lot "))) << question->message().toStdString();
    EXPECT_FALSE(question->message().contains(QStringLiteral("100000"))) << question->message().toStdString();
    closeDialogs();

    // Above the maximum: the editor's own message, and nothing to confirm.
    ASSERT_GT(editor->maxLots, 0) << "the symbol has a maximum";
    const int before = OneClickOrder::sent;
    typeSize(row, QString::number(editor->maxLots * 10, 'f', 0));
    ASSERT_TRUE(editor->inputMoreThanMax()) << "typed " << editor->inputValue.value_or(-1);
    const QString tooMuch = editor->moreThanMaxInputTip().value_or(QString());
    // The other side: the one-click guard holds a side of a symbol for 500 ms, not the row.
    clickPrice(row, false);
    EXPECT_FALSE(openAlert()) << "a refused size asks nothing";
    OverlayHost *overlay = OverlayHost::of(row);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->toastText(), UIUtils::_toastMsgDeal(tooMuch));
    EXPECT_EQ(OneClickOrder::sent, before);
}

TEST_F(MainWindowControlsE2E, TheTradingLockFollowsTradingSwitchedBackOnFromTheDialog)
{
    TopTitleBarWidget *bar = terminal.titleBar();
    ASSERT_TRUE(bar);
    const QString open = bar->lockButton()->image();
    // The lock switches trading off.
    QTest::mouseClick(bar->lockButton(), Qt::LeftButton);
    drainEvents();
    ASSERT_FALSE(Session::instance().isEnabledTrading());
    const QString locked = bar->lockButton()->image();
    ASSERT_NE(locked, open);

    // A one-click order asks to switch trading back on; agreeing does, and the lock shows it.
    MarketWatchSymbolDetailCell *row = expandedRow();
    ASSERT_TRUE(row);
    clickBuy(row);
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), translate(QStringLiteral("user_disabled_trading")));
    OverlayDialog::of(question)->done(1);
    drainEvents();
    EXPECT_TRUE(Session::instance().isEnabledTrading());
    EXPECT_EQ(bar->lockButton()->image(), open) << "the lock still shows trading off";
}

// Right after the sign-in the expanded row's low and high come in after the row was laid out.
TEST_F(MainWindowControlsE2E, TheLowAndHighTextsAreDrawnWholeRightAfterTheSignIn)
{
    // The expanded row can be built again while events run, taking its labels with it: they are
    // held guarded and found afresh after every wait.
    QPointer<QLabel> low;
    QPointer<QLabel> high;
    const auto findLabels = [&] {
        MarketWatchSymbolDetailCell *row = expandedRow();
        low = row ? row->findChild<QLabel *>(QStringLiteral("expandedLow")) : nullptr;
        high = row ? row->findChild<QLabel *>(QStringLiteral("expandedHigh")) : nullptr;
        return low && high;
    };
    const auto textsIn = [&] { return low && high && low->text().length() > 3 && high->text().length() > 3; };
    ASSERT_TRUE(findLabels()) << "no expanded market watch row with its low and high";
    // The texts in, then the layout pass they cause; a row built again meanwhile starts over.
    for (int pass = 0;; ++pass) {
        ASSERT_LT(pass, 5) << "the expanded row is built again on every pass";
        ASSERT_TRUE(spinUntil([&] { return findLabels() && textsIn(); }, 10000))
            << (low ? low->text().toStdString() : std::string("no low"));
        const QPointer<QLabel> lowBefore = low;
        const QPointer<QLabel> highBefore = high;
        drainEvents();
        if (findLabels() && low == lowBefore && high == highBefore && textsIn())
            break;
    }
    for (QLabel *label : {low.data(), high.data()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(label->contentsRect().width(), needed) << label->text().toStdString() << " is cut";
        EXPECT_GE(high->geometry().left(), low->geometry().right()) << "the high overlaps the low";
    }
}

// The diagnostics page, opened by eight taps on the About box's version, covers the box and fits
// the window; it leads back to the main window, where the box is still open.
TEST_F(MainWindowControlsE2E, TheDiagnosticsPageCoversTheAboutBoxFitsTheWindowAndLeadsBack)
{
    window->resize(1280, 800);
    OverlayDialog *about = SettingsAboutWidget::open(window);
    ASSERT_TRUE(about);
    // The box builds its content again when the back office's about answer comes: the version
    // is tapped once that answer is in.
    QPointer<AppVersionLabel> version;
    ASSERT_TRUE(spinUntil(
        [&] {
            const QLabel *loading = about->findChild<QLabel *>(QStringLiteral("settings-about-loading"));
            version = about->findChild<AppVersionLabel *>();
            return loading && !loading->isVisible() && version && version->isVisible();
        },
        10000))
        << "the About box did not get its answer";
    for (int tap = 0; tap < 8; ++tap)
        QTest::mouseClick(version, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<J7DiagPage *>(terminal.topPage()) != nullptr; }));
    auto *diagnostics = qobject_cast<J7DiagPage *>(terminal.topPage());
    drainEvents();

    // What the trader sees in the middle of the window is the page, not the box.
    EXPECT_FALSE(about->isVisible()) << "the About box stays over the diagnostics page";
    EXPECT_FALSE(version && version->isVisible());
    const QWidget *middle = window->childAt(window->rect().center());
    EXPECT_TRUE(middle && diagnostics->isAncestorOf(middle))
        << "the middle shows " << (middle ? middle->metaObject()->className() : "nothing");

    // No wider than the window, at its own size and narrower: nothing scrolls sideways but the
    // one-row table, whose columns may, and every group of the session stands inside the page.
    QWidget *online = diagnostics->findChild<QWidget *>(QStringLiteral("onlineUser"));
    ASSERT_TRUE(online);
    QWidget *groups = diagnostics->findChild<QWidget *>(QStringLiteral("sessionGroups"));
    ASSERT_TRUE(groups && groups->isVisible()) << "no figures of the session";
    for (const int width : {1280, 1024}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        drainEvents();
        EXPECT_LE(diagnostics->width(), window->width());
        for (QScrollBar *bar : diagnostics->findChildren<QScrollBar *>())
            if (bar->orientation() == Qt::Horizontal && bar->isVisible())
                EXPECT_TRUE(online->isAncestorOf(bar))
                    << "a sideways bar in " << bar->parentWidget()->metaObject()->className();
        const QList<QFrame *> boxes = groups->findChildren<QFrame *>(Qt::FindDirectChildrenOnly);
        ASSERT_GE(boxes.size(), 4);
        for (const QFrame *box : boxes) {
            const QRect shown(box->mapTo(diagnostics, QPoint(0, 0)), box->size());
            EXPECT_GE(shown.left(), 0);
            EXPECT_LE(shown.right(), diagnostics->width() - 1) << "a group of the session runs off the page";
        }
    }
    window->resize(1280, 800);

    auto *back = diagnostics->findChild<QToolButton *>(QStringLiteral("back"));
    ASSERT_TRUE(back) << "no way back from the diagnostics page";
    ASSERT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return terminal.mainPage() != nullptr; }, 5000));
    EXPECT_EQ(terminal.mainPage(), page);
    drainEvents();
    EXPECT_TRUE(about->isVisible()) << "the About box, opened over the main window, comes back with it";
}

// At the terminal's own size the main window fits: no sideways bar anywhere, and the status bar's
// texts stand within its height.
TEST_F(MainWindowControlsE2E, AtItsOwnSizeTheMainWindowScrollsNothingSideways)
{
    window->resize(1280, 800);
    drainEvents();
    for (QScrollBar *bar : page->findChildren<QScrollBar *>())
        EXPECT_FALSE(bar->orientation() == Qt::Horizontal && bar->isVisible())
            << "a sideways bar in " << bar->parentWidget()->parentWidget()->metaObject()->className();
    auto *bar = page->findChild<BottomStatusBarWidget *>();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(bar->mapTo(window, QPoint(0, bar->height())).y(), window->height()) << "the bar is not at the bottom";
    for (QLabel *label : {bar->userLabel(), bar->cityTimeLabel(), bar->serverTimeLabel()}) {
        const QRect shown(label->mapTo(bar, QPoint(0, 0)), label->size());
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.bottom(), bar->height() - 1);
        // Centred in the bar's height, not pushed up.
        EXPECT_LE(std::abs(shown.center().y() - bar->height() / 2), 2);
        EXPECT_LE(label->mapTo(window, QPoint(label->width(), 0)).x(), window->width()) << "cut at the window's end";
    }
}

// The size editor of the expanded row shows the whole size, grouped by thousands, up to the ten
// digits it takes; typed or left.
TEST_F(MainWindowControlsE2E, TheSizeEditorShowsTheWholeSize)
{
    MarketWatchSymbolDetailCell *row = expandedRow();
    ASSERT_TRUE(row) << "no expanded market watch row";
    auto *editor = row->findChild<LotsEditorCommonWidget *>();
    ASSERT_TRUE(editor);
    QLineEdit *field = editor->field();
    // Where the field lays the caret at a place of its text, in the field.
    const auto caretAt = [field](int place) {
        field->setCursorPosition(place);
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() + 5;
    };
    struct Case {
        const char *typed;
        const char *shown;
    };
    for (const Case &c : {Case{"1", "1"}, Case{"99999", "99,999"}, Case{"9999999999", "9,999,999,999"}}) {
        SCOPED_TRACE(c.typed);
        typeSize(row, QString::fromLatin1(c.typed));
        for (const bool focused : {true, false}) {
            SCOPED_TRACE(focused ? "typing" : "left");
            if (!focused) {
                page->setFocus();
                drainEvents();
            }
            EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
            // The first and the last character inside the field: nothing scrolled out of it.
            const int end = int(field->text().size());
            EXPECT_GE(caretAt(0), 0);
            EXPECT_LE(caretAt(end), field->width());
            EXPECT_LE(caretAt(end) - caretAt(0), field->width());
            field->setCursorPosition(end);
        }
        // Nothing of the editor over the number.
        for (QWidget *other : editor->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (other != field && other->isVisible())
                EXPECT_FALSE(other->geometry().intersects(field->geometry())) << other->metaObject()->className();
    }
}

} // namespace
