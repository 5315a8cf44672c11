#include "ui_test_support.h"

#include "support/spin.h"

#include <app/app_context.h>
#include <foundation/languages/message_tables.h>

#include <ui/order_message_settings.h>
#include <ui/overlay_host.h>
#include <ui/toast_utils_desktop.h>
#include <ui/ui_utils.h>

#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QColor kPageColour(0, 160, 0);

class ToastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stack is one for the whole process: notices a signed-in suite showed before this
        // one are not this test's.
        ToastUtilsDesktop::hide();
        testsupport::drainEvents();
        clock.install();
    }
    void TearDown() override
    {
        ToastUtilsDesktop::hide();
        window.reset();
        testsupport::drainEvents();
    }
    void openWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 500);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new uitest::ColourPage(kPageColour, window.get()));
        host = new OverlayHost(window.get());
        window->show();
        testsupport::drainEvents();
    }

    // The texts as the stack shows them, top down: in the order of its layout.
    QStringList shownTexts() const
    {
        QStringList texts;
        QWidget *entry = ToastUtilsDesktop::entry();
        QLayout *stack = entry ? entry->layout() : nullptr;
        for (int i = 0; stack && i < stack->count(); ++i) {
            QWidget *block = stack->itemAt(i)->widget();
            if (QLabel *label = block ? block->findChild<QLabel *>(QStringLiteral("toastText")) : nullptr)
                texts << label->text();
        }
        return texts;
    }

    mds::ManualClock clock;
    std::unique_ptr<QWidget> window;
    OverlayHost *host = nullptr;
};

TEST(ToastMessageTidy, CapitalisesAndEndsSentencesByScript)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"order sent", "Order sent."},
        {"买入 成功", "买入 成功。"},
        {"version 2", "Version 2"},
        {"2 orders failed", "2 orders failed"},
        {"buy/sell done", "Buy/sell done."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UIUtils::_toastMsgDeal(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(ToastTest, ShowToastNeedsTextAndAnOverlay)
{
    // Without any window's overlay: nothing, no crash. A window left open for the whole process
    // (the terminal some suites run) has one, so there this case cannot arise.
    if (!OverlayHost::current())
        UIUtils::showToast(QStringLiteral("nobody sees this"));
    openWindow();
    ASSERT_EQ(OverlayHost::current(), host);
    UIUtils::showToast(QString());
    EXPECT_FALSE(host->toastVisible());
    UIUtils::showToast(QStringLiteral("saved"), 2);
    EXPECT_TRUE(host->toastVisible());
    EXPECT_EQ(host->toastText(), "Saved.");
    clock.advance(2000);
    EXPECT_FALSE(host->toastVisible());
}

TEST_F(ToastTest, DesktopStackKeepsNewestFirstAndHidesSixSecondsAfterTheLast)
{
    // A message with no window's overlay to go to is dropped, never shown later (only checkable
    // while no other window with an overlay is open).
    if (!OverlayHost::current())
        ToastUtilsDesktop::show(QStringLiteral("dropped"));
    openWindow();
    ASSERT_EQ(OverlayHost::current(), host);
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());

    ToastUtilsDesktop::show(QStringLiteral("first"));
    clock.advance(4000);
    ToastUtilsDesktop::show(QStringLiteral("second"));
    clock.advance(4000);
    ToastUtilsDesktop::show(QStringLiteral("third"));
    EXPECT_EQ(shownTexts(), QStringList({"third", "second", "first"}));

    // The stack sits in the top end corner, above the page.
    QWidget *entry = ToastUtilsDesktop::entry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->width(), ToastDesktopWidget::kWidth);
    EXPECT_EQ(entry->geometry().right(), window->width() - 1);
    EXPECT_EQ(entry->y(), 0);
    const QImage shot = window->grab().toImage();
    EXPECT_NE(shot.pixelColor(entry->geometry().center()), kPageColour);
    EXPECT_EQ(shot.pixelColor(QPoint(10, window->height() - 10)), kPageColour);

    clock.advance(5999);
    EXPECT_TRUE(ToastUtilsDesktop::entry());
    clock.advance(1);
    EXPECT_FALSE(ToastUtilsDesktop::entry());
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
}

// A burst of notices is laid out once the burst is over: the stack then holds every block, top
// down, each below the one before.
TEST_F(ToastTest, ABurstIsLaidOutOnTheNextTurn)
{
    openWindow();
    ToastUtilsDesktop::show(QStringLiteral("one"));
    QWidget *entry = ToastUtilsDesktop::entry();
    ASSERT_TRUE(entry);
    const int oneHigh = entry->height();
    for (int i = 2; i <= 40; ++i)
        ToastUtilsDesktop::show(QString::number(i));
    testsupport::drainEvents();
    ASSERT_EQ(shownTexts().size(), 40);
    EXPECT_EQ(shownTexts().front(), QStringLiteral("40"));
    EXPECT_GT(entry->height(), oneHigh);
    QLayout *stack = entry->layout();
    for (int i = 1; i < stack->count(); ++i)
        EXPECT_GT(stack->itemAt(i)->widget()->y(), stack->itemAt(i - 1)->widget()->y()) << i;
    ToastUtilsDesktop::hide();
}

TEST_F(ToastTest, ClosingEveryItemLeavesAnEmptyPanelUntilTheTimerEnds)
{
    openWindow();
    ToastUtilsDesktop::show(QStringLiteral("a"));
    ToastUtilsDesktop::show(QStringLiteral("b"));
    for (int i = 0; i < 2; ++i) {
        testsupport::drainEvents();
        QToolButton *close = ToastUtilsDesktop::entry()->findChild<QToolButton *>(QStringLiteral("toastClose"));
        ASSERT_TRUE(close);
        uitest::clickAt(window.get(), close->mapTo(window.get(), close->rect().center()));
        testsupport::drainEvents();
    }
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
    EXPECT_TRUE(ToastUtilsDesktop::entry()) << "the emptied panel stays until the timer";
    clock.advance(6000);
    EXPECT_FALSE(ToastUtilsDesktop::entry());
    ToastUtilsDesktop::show(QStringLiteral("new"));
    EXPECT_EQ(shownTexts(), QStringList({"new"}));
}

TEST_F(ToastTest, TipsLinkSwitchesOrderMessagesOffAndCloses)
{
    openWindow();
    struct CountingSettings final : OrderMessageSettings {
        int disabled = 0;
        void disableOrderEntryMessages() override { ++disabled; }
    } settings;
    const auto guard = AppContext::replaceForTest<OrderMessageSettings>(settings);
    const int &disabled = settings.disabled;
    ToastUtilsDesktop::show(QStringLiteral("filled"));
    testsupport::drainEvents();
    QLabel *tips = ToastUtilsDesktop::entry()->findChild<QLabel *>(QStringLiteral("toastTips"));
    ASSERT_TRUE(tips);
    // A link's look: the translated words, underlined.
    EXPECT_TRUE(tips->font().underline());
    EXPECT_EQ(tips->text(), translate(QStringLiteral("order_entry_toast_tips")));
    uitest::clickAt(window.get(), tips->mapTo(window.get(), tips->rect().center()));
    EXPECT_EQ(disabled, 1);
    EXPECT_FALSE(ToastUtilsDesktop::entry());
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
}

} // namespace
