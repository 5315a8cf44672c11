/*
 * Checks the two gates a trading tap passes: the per-tag debounce and the permission guard, both
 * reached through Global. The debounce test drives a manual clock, so the intervals are exact and
 * nothing waits. The guard tests set the view-only and trading flags on the shared Session, call
 * the guard, then look for the alert it opened in the fixture's own window. Session, the root
 * navigator and the debounce record outlive a single test, so each is put back or cleared
 * afterwards.
 */
#include "support/spin.h"

#include "app/app_context.h"
#include <app/global.h>
#include <state/session.h>
#include <foundation/languages/message_tables.h>
#include <platform/system_utils.h>
#include <ui/alert_dialog.h>
#include <ui/navigator.h>
#include <ui/overlay_host.h>

#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(GlobalDebounce, RepeatsWithinTheIntervalAreRefusedPerTag)
{
    mds::ManualClock clock;
    clock.install();
    // Taps recorded by an earlier test in the same process would otherwise count against these
    // tags.
    SystemUtils::resetDebounce();
    struct Tap {
        qint64 atMs;
        const char *tag;
        bool accepted;
    };
    // A refused tap does not extend the interval; the other side's button has its own tag.
    const Tap taps[] = {{0, "placeOrder:EURUSD:buy", true},    {100, "placeOrder:EURUSD:sell", true},
                        {300, "placeOrder:EURUSD:buy", false}, {499, "placeOrder:EURUSD:buy", false},
                        {600, "placeOrder:EURUSD:buy", true},  {700, "placeOrder:EURUSD:sell", true}};
    for (const Tap &tap : taps) {
        clock.setNow(1733220000000 + tap.atMs);
        // With the default interval, the buy tap at 499 ms is refused and the one at 600 ms
        // passes, though only 101 ms separate them: the time runs from the accepted tap at 0.
        EXPECT_EQ(Global::validDelayButtonCanClick(QString::fromLatin1(tap.tag)), tap.accepted) << tap.atMs;
    }
    clock.setNow(1733220000000 + 2000);
    EXPECT_TRUE(Global::validDelayButtonCanClick("chartPanel:EURUSD", 2000));
    clock.setNow(1733220000000 + 3999);
    // An explicit interval replaces the default: 3999 - 2000 = 1999 ms, one short of the 2000
    // asked for.
    EXPECT_FALSE(Global::validDelayButtonCanClick("chartPanel:EURUSD", 2000));
    SystemUtils::resetDebounce();
}

class TradingGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        auto *layout = new QVBoxLayout(&window);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        navigator->setHome(new QLabel(QStringLiteral("trade")), QStringLiteral("Trade"));
        host = new OverlayHost(&window);
        // The terminal's navigator, when an earlier test of the process started it, comes back after.
        savedRoot = Navigator::root();
        Global::setNavigator(navigator);
        window.show();
        savedViewOnly = Session::instance().isViewOnly();
        savedTrading = Session::instance().isEnabledTrading();
    }
    void TearDown() override
    {
        Session::instance().setIsViewOnly(savedViewOnly);
        Session::instance().setIsEnabledTrading(savedTrading);
        // Runs while the fixture's window still exists, so the root is switched back before this
        // navigator is destroyed with it. The QPointer reads null if the saved navigator has gone
        // meanwhile.
        Global::setNavigator(savedRoot);
        testsupport::drainEvents();
    }
    MovableAlertDialog *openAlert() const
    {
        const auto alerts = window.findChildren<MovableAlertDialog *>();
        for (MovableAlertDialog *alert : alerts) {
            // An alert can still be in the widget tree after it was closed, so only an open one
            // counts.
            if (OverlayDialog::of(alert) && OverlayDialog::of(alert)->isOpen())
                return alert;
        }
        return nullptr;
    }

    QWidget window;
    Navigator *navigator = nullptr;
    OverlayHost *host = nullptr;
    QPointer<Navigator> savedRoot;
    bool savedViewOnly = false;
    bool savedTrading = true;
};

TEST_F(TradingGuardTest, ViewOnlyUsersGetTheNoticeNeverTheQuestion)
{
    // View-only outranks the trading switch: both values of the switch must give the same notice.
    for (const bool tradingOn : {true, false}) {
        Session::instance().setIsViewOnly(true);
        Session::instance().setIsEnabledTrading(tradingOn);
        // True means the tap is stopped here; false lets it go on to the order.
        EXPECT_TRUE(Global::globalPermissionIfViewOnly());
        MovableAlertDialog *alert = openAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), translate("user_exceeding_permission_level"));
        EXPECT_FALSE(alert->findChild<QPushButton *>("alertCancel")) << "a notice, not a question";
        // Closed before the next round, or openAlert() could return this alert again.
        OverlayDialog::of(alert)->done(1);
        testsupport::drainEvents();
    }
}

TEST_F(TradingGuardTest, TradingSwitchedOffAsksAndTheNextTapGoesThrough)
{
    Session::instance().setIsViewOnly(false);
    Session::instance().setIsEnabledTrading(true);
    EXPECT_FALSE(Global::globalPermissionIfViewOnly());
    EXPECT_FALSE(openAlert());

    // The account page's indicator, which that page will show.
    struct NotedIndicator final : AccountPageIndicator {
        void setTradingDisabled(bool disabled) override { shown = disabled; }
        // Empty until the guard reports something, so the final comparison with false also fails
        // if the indicator was never told.
        std::optional<bool> shown;
    } accountPage;
    // The indicator is declared before this replacement and so is destroyed after it.
    auto noted = AppContext::replaceForTest<AccountPageIndicator>(accountPage);
    const std::optional<bool> &indicator = accountPage.shown;
    Session::instance().setIsEnabledTrading(false);
    // Cancel has to come first: it leaves trading off, so the second round meets the same
    // question. OK then switches trading on, which the checks after the loop rely on.
    for (const char *answer : {"alertCancel", "alertOk"}) {
        EXPECT_TRUE(Global::globalPermissionIfViewOnly());
        MovableAlertDialog *alert = openAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), translate("user_disabled_trading"));
        alert->findChild<QPushButton *>(answer)->click();
        testsupport::drainEvents();
    }
    EXPECT_TRUE(Session::instance().isEnabledTrading());
    EXPECT_EQ(indicator, false);
    EXPECT_FALSE(Global::globalPermissionIfViewOnly());
}

} // namespace
