/*
 * Exercises the layer that puts toasts, a loading mask, dialogs and floating entries over a
 * window's page. The fixture fills a 400 by 300 window with one plain colour and adds a host, so a
 * grabbed pixel tells whether the page or something above it shows. Clicks are sent through the
 * window and must reach whatever is on top. Toast times run on a manual clock that moves only when
 * a test advances it.
 */
#include "ui_test_support.h"

#include "support/spin.h"

#include <ui/overlay_host.h>

#include <ravlen_mds/util/clock.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QColor kPageColour(0, 160, 0);

class OverlayHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the host is made, so that the toast times follow this clock from the
        // start.
        clock.install();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new uitest::ColourPage(kPageColour, window.get());
        layout->addWidget(page);
        host = new OverlayHost(window.get());
        window->show();
        testsupport::drainEvents();
    }
    void TearDown() override
    {
        // The window goes while the clock is still installed, and the events its end leaves behind
        // are run before the next test.
        window.reset();
        testsupport::drainEvents();
    }
    // Renders the window with its children, so the colour is that of the topmost widget at the
    // point, given in window coordinates.
    QColor pixel(QPoint at) { return window->grab().toImage().pixelColor(at); }

    mds::ManualClock clock;
    std::unique_ptr<QWidget> window;
    QWidget *page = nullptr;
    OverlayHost *host = nullptr;
};

// Messages go to the newest window still open: when a newer window closes (the older one opened
// first or stays for the whole run), they go to the one left, not nowhere.
TEST_F(OverlayHostTest, CurrentIsTheNewestHostStillAlive)
{
    EXPECT_EQ(OverlayHost::current(), host);
    auto middle = std::make_unique<QWidget>();
    // The pointer is not kept: the host goes with its window, which the checks below rely on.
    new OverlayHost(middle.get());
    auto newest = std::make_unique<QWidget>();
    auto *newestHost = new OverlayHost(newest.get());
    EXPECT_EQ(OverlayHost::current(), newestHost);
    middle.reset();  // an older one goes: the newest stays current
    EXPECT_EQ(OverlayHost::current(), newestHost);
    newest.reset();
    EXPECT_EQ(OverlayHost::current(), host);
}

TEST_F(OverlayHostTest, ToastIsDrawnAboveThePageAndExpires)
{
    EXPECT_EQ(OverlayHost::current(), host);
    EXPECT_EQ(OverlayHost::of(page), host);
    const QPoint middle = window->rect().center();
    EXPECT_EQ(pixel(middle), kPageColour);

    host->showToast(QStringLiteral("Order sent."), 3000);
    EXPECT_NE(pixel(middle), kPageColour) << "the toast must cover the page";

    // A page added to the window later still sits under the toast.
    auto *late = new uitest::ColourPage(QColor(0, 0, 200), window.get());
    late->setGeometry(window->rect());
    // A new child is stacked above its older siblings, so the toast has to be brought back to the
    // top. A child added to a window already on screen also stays hidden until shown.
    late->show();
    const QColor toastColour = pixel(middle);
    EXPECT_NE(toastColour, QColor(0, 0, 200));

    // The first toast would end at 3000. Replaced at 2999, the second ends at 5999: still there at
    // 5998 and gone one millisecond later.
    clock.advance(2999);
    EXPECT_TRUE(host->toastVisible());
    host->showToast(QStringLiteral("Second"), 3000);  // replaces and restarts
    EXPECT_EQ(host->toastText(), "Second");
    clock.advance(2999);
    EXPECT_TRUE(host->toastVisible());
    clock.advance(1);
    EXPECT_FALSE(host->toastVisible());
    // The late page covers the first one and must go before the first colour can show again.
    delete late;
    EXPECT_EQ(pixel(middle), kPageColour);
}

TEST_F(OverlayHostTest, LoadingMaskSwallowsClicksUntilTheCountIsZero)
{
    auto *button = new QPushButton(QStringLiteral("Buy"), page);
    button->setGeometry(150, 120, 100, 40);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // The button's geometry is relative to the page, which fills the window without margins, so
    // the same point holds for the window.
    const QPoint onButton = button->geometry().center();

    uitest::clickAt(window.get(), onButton);
    // Proves that a click gets through without the mask; otherwise an unchanged count below would
    // mean nothing.
    ASSERT_EQ(clicks, 1);

    host->setLoadingCount(2);
    EXPECT_TRUE(host->loadingVisible());
    uitest::clickAt(window.get(), onButton);
    EXPECT_EQ(clicks, 1) << "a click under the mask reached the page";
    // One of two loads is done, and the mask must stay for the other.
    host->setLoadingCount(1);
    EXPECT_TRUE(host->loadingVisible());
    host->setLoadingCount(0);
    EXPECT_FALSE(host->loadingVisible());
    uitest::clickAt(window.get(), onButton);
    EXPECT_EQ(clicks, 2);
}

TEST_F(OverlayHostTest, DialogClosesOnOutsideClickOnlyWhenAllowed)
{
    struct Case {
        bool dismissible;
        bool outside;
        bool closes;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case &c : cases) {
        auto *content = new QLabel(QStringLiteral("Are you sure?"));
        content->setFixedSize(120, 60);
        OverlayDialog *dialog = host->openDialog(content, c.dismissible);
        testsupport::drainEvents();
        std::optional<int> result;
        QObject::connect(dialog, &OverlayDialog::finished, [&result](int r) { result = r; });
        EXPECT_EQ(host->dialogCount(), 1);
        EXPECT_EQ(content->geometry().center(), window->rect().center());
        // The 120 by 60 content is centred, covering x from 140 to 260 and y from 120 to 180, so
        // (5, 5) is well outside it.
        uitest::clickAt(window.get(), c.outside ? QPoint(5, 5) : window->rect().center());
        EXPECT_EQ(result.has_value(), c.closes) << c.dismissible << c.outside;
        // A dialog that the click left open is closed here, so that each case starts with none.
        if (!result)
            dialog->done(1);
        EXPECT_EQ(host->dialogCount(), 0);
        testsupport::drainEvents();
    }
}

TEST_F(OverlayHostTest, EntriesFloatAtTheirAnchorAndGoWhenRemoved)
{
    auto *entry = new QLabel(QStringLiteral("stack"));
    entry->setFixedSize(100, 50);
    host->insertEntry(entry, OverlayHost::Anchor::topEnd);
    EXPECT_EQ(entry->parentWidget(), window.get());
    // The right edge is held: 400 - 100 = 300, and after the resize 500 - 100 = 400.
    EXPECT_EQ(entry->geometry(), QRect(300, 0, 100, 50));
    window->resize(500, 300);
    testsupport::drainEvents();
    EXPECT_EQ(entry->geometry(), QRect(400, 0, 100, 50));

    // The host forgets the entry at once, but the widget need be gone only after pending events
    // have run, which the guarded pointer shows.
    QPointer<QLabel> watch(entry);
    host->removeEntry(entry);
    EXPECT_FALSE(host->hasEntry(entry));
    testsupport::drainEvents();
    EXPECT_TRUE(watch.isNull());
}

} // namespace
