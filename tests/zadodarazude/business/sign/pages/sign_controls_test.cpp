// The small controls of the sign pages, offscreen: the guarded and formatted fields, the
// count-down, the loading bar's animation, the two-factor code input and the list heights.
#include "support/spin.h"
#include "zadodarazude/ui/url_catcher.h"

#include "business/sign/pages/forget_pwd_view_model.h"
#include "business/sign/pages/security_tfa_code_page_desktop.h"
#include "business/sign/pages/sign_controls.h"
#include "business/sign/pages/sign_in_page_desktop.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Puts a manual clock in place for a test, so timers that use the clock move only on advance().
// Declare it before the widgets, so that they start their timers on it and are destroyed before
// it.
struct ManualClockScope {
    mds::ManualClock clock;
    ManualClockScope() { clock.install(); }
};

// Builds the settings of a name field. The guard is passed as a plain pointer and may be null,
// which leaves the field unguarded; a guard that is given must outlive the field.
SignCommonInputField::Config nameConfig(SignKeyboardInputModel *guard, bool commit)
{
    SignCommonInputField::Config config;
    config.guard = guard;
    // The pattern has no repeat or anchors, so it describes one allowed character, not a whole
    // name.
    config.allowed = QRegularExpression(QStringLiteral("[a-zA-Z0-9_.-]"));
    config.maxLength = 50;
    config.upperCase = true;
    config.commitFormatting = commit;
    return config;
}

} // namespace

TEST(SignCommonInputFieldTest, FiltersUpperCasesAndStopsAtTheLimit)
{
    // The callback keeps a reference to this list, so the list is declared before the field and
    // outlives it.
    QStringList seen;
    auto config = nameConfig(nullptr, true);
    config.onChanged = [&seen](const QString &text) { seen << text; };
    SignCommonInputField field(config);
    QTest::keyClicks(&field, QStringLiteral("abc.def"));
    EXPECT_EQ(field.text(), "ABC.DEF");
    EXPECT_EQ(seen.last(), "ABC.DEF");
    // Refused characters are dropped one by one: "#" and the space vanish while x and y still
    // arrive, in upper case.
    QTest::keyClicks(&field, QStringLiteral("#x y"));
    EXPECT_EQ(field.text(), "ABC.DEFXY");

    // Starting from 49 characters, "b" fills the last place and "c" is the one refused.
    field.setAcceptedText(QString(49, QLatin1Char('A')));
    QTest::keyClicks(&field, QStringLiteral("bc"));
    EXPECT_EQ(field.text().size(), 50) << "the 51st character is not accepted";
}

TEST(SignCommonInputFieldTest, AGuardedFieldRefusesAPasteBeforeAKeyPressAndTakesTypedText)
{
    ManualClockScope time;
    SignKeyboardInputModel guard;
    int changes = 0;
    // No allowed pattern is set here, so the dot and colon of the pasted host can get through.
    SignCommonInputField::Config config;
    config.guard = &guard;
    config.maxLength = 63;
    config.onChanged = [&changes](const QString &) { ++changes; };
    SignCommonInputField field(config);

    QApplication::clipboard()->setText(QStringLiteral("evil.example:443"));
    field.paste();
    EXPECT_EQ(field.text(), "") << "a paste with the mouse on a fresh page is undone";
    // An undone paste must not reach onChanged, or the page would act on text the field no longer
    // holds.
    EXPECT_EQ(changes, 0);

    // Setting the press flag lets one change through. The typed "h" uses it up, which is why the
    // paste that follows is undone again.
    guard.setPress(true);  // what the page does on every key-down
    QTest::keyClick(&field, Qt::Key_H);
    EXPECT_EQ(field.text(), "h");
    EXPECT_FALSE(guard.press()) << "an accepted change arms the guard again";
    field.paste();
    EXPECT_EQ(field.text(), "h") << "a mouse paste right after typing is undone";
    // Only the manual clock moves here, so the release is tested without a real wait.
    time.clock.advance(SignKeyboardInputModel::kReleaseMs);
    field.paste();
    EXPECT_EQ(field.text(), "hevil.example:443") << "2 s after the last change the guard lets it through";
    // The two changes are the typed "h" and the last paste; the two undone pastes are not counted.
    EXPECT_EQ(changes, 2);
}

TEST(SignCommonInputFieldTest, AnOpenCompositionIsTrackedAndItsCommitIsUpperCased)
{
    SignCommonInputField field(nameConfig(nullptr, true));
    // This event carries only preedit text, which an input method shows while the user is still
    // composing and which is not yet part of the field's text.
    QInputMethodEvent composing(QStringLiteral("ab"), {});
    QApplication::sendEvent(&field, &composing);
    EXPECT_TRUE(field.composing());
    // The commit event has an empty preedit, so it ends the composition and inserts "ab" in the
    // same step. Upper-casing is checked on the committed text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ab"));
    QApplication::sendEvent(&field, &commit);
    EXPECT_FALSE(field.composing());
    EXPECT_EQ(field.text(), "AB");
}

TEST(CountDownWidgetTest, CountsSecondsThenTurnsIntoATapTarget)
{
    ManualClockScope time;
    int taps = 0;
    CountDownWidget countDown(180, QStringLiteral("send again"), [&taps] { ++taps; });
    countDown.resize(100, 20);
    countDown.start();
    // The full value shows as soon as start() returns, before the first tick.
    EXPECT_EQ(countDown.text(), "180s");
    time.clock.advance(1000);
    EXPECT_EQ(countDown.text(), "179s");
    QTest::mouseClick(&countDown, Qt::LeftButton);
    EXPECT_EQ(taps, 0) << "a tap while counting does nothing";
    countDown.start();  // a restart while counting: one timer, from 180 again
    // With a single timer, 179 s from 180 leaves 1. Had the first timer kept running beside the
    // new one, the count would have dropped by two each second and ended long before.
    time.clock.advance(179 * 1000);
    EXPECT_EQ(countDown.text(), "1s");
    time.clock.advance(1000);
    EXPECT_EQ(countDown.text(), "send again");
    EXPECT_FALSE(countDown.counting());
    // The same click that was ignored during the count now calls the callback, exactly once.
    QTest::mouseClick(&countDown, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(SignLoadingWidgetTest, TheBarClimbsAHundredthPerTickTowardsTheNewestValue)
{
    ManualClockScope time;
    SignLoadingWidget loading({});
    loading.setProgress(0.0);
    loading.setProgress(0.1);
    int ticks = 0;
    // The limit of 100 ticks keeps the test from hanging if the animation does not stop.
    while (loading.animating() && ticks < 100) {
        time.clock.advance(SignLoadingWidget::kTickMs);
        ++ticks;
    }
    EXPECT_DOUBLE_EQ(loading.shownProgress(), 0.1);
    // Ten steps of 0.01 lead from 0 to 0.1, but adding 0.01 as a double ten times can end just
    // below 0.1, so an eleventh tick is accepted.
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 11);

    // A new value before the bar got to the old one: it jumps to the old one first.
    loading.setProgress(0.3);
    // Three ticks bring the bar only to about 0.13, well short of 0.3, so the next value arrives
    // in the middle of the climb.
    time.clock.advance(SignLoadingWidget::kTickMs * 3);
    loading.setProgress(0.88);
    EXPECT_DOUBLE_EQ(loading.shownProgress(), 0.3);
    // A lower value (a restarted sign-in) shows at the next tick.
    loading.setProgress(0.05);
    time.clock.advance(SignLoadingWidget::kTickMs);
    EXPECT_DOUBLE_EQ(loading.shownProgress(), 0.05);
    EXPECT_FALSE(loading.animating());
}

// Uncut, the user list takes 40 per entry plus 12: 2 entries give 92 and 10 give 412. A low screen
// cuts ten entries to 225 at 600, and to 172, the height of four entries, at 400.
TEST(SignInPageRulesTest, SuggestionListHeightsFollowTheScreen)
{
    struct Case {
        int entries;
        int screen;
        int height;
    };
    for (const Case &c : {Case{10, 600, 225}, Case{2, 600, 92}, Case{10, 2000, 412}, Case{10, 400, 172}})
        EXPECT_EQ(SignInPageDesktop::userListHeight(c.entries, c.screen), c.height) << c.entries << " @ " << c.screen;

    const QList<AutofillEntry> hosts = {{QStringLiteral("a"), QStringLiteral("Preset"), false},
                                        {QStringLiteral("b"), QString(), true}};
    EXPECT_EQ(SignInPageDesktop::hostListHeight(hosts, 1200), 112);
    EXPECT_EQ(SignInPageDesktop::hostListHeight(hosts, 600), 112) << "never taller than its entries";
    QList<AutofillEntry> many;
    for (int i = 0; i < 20; ++i)
        many << AutofillEntry{QString::number(i), QString(), true};
    // Twenty entries do not fit on a screen of 900, so here the height comes from the screen limit
    // and not from the entries.
    EXPECT_EQ(SignInPageDesktop::hostListHeight(many, 900), 318);
}

// A form counts as untouched when the password is empty and the host and name are each empty or
// equal to the stored values. The name is compared without regard to case: "demo1001" matches
// "DEMO1001". Any typed password makes the form touched, even with the stored name.
TEST(SignInPageRulesTest, OnlyAnUntouchedFormIsRefilled)
{
    struct Case {
        const char *host, *name, *pwd;
        bool untouched;
    };
    const QString stored = QStringLiteral("demo.example:443");
    for (const Case &c : {Case{"", "", "", true}, Case{"", "demo1001", "", true}, Case{"", "DEMO1001", "x", false},
                          Case{"", "other", "", false}, Case{"demo.example:443", "", "", true},
                          Case{"typed.example", "", "", false}})
        EXPECT_EQ(SignInPageDesktop::isUntouchedForm(QString::fromLatin1(c.host), QString::fromLatin1(c.name),
                                                     QString::fromLatin1(c.pwd), stored, QStringLiteral("DEMO1001")),
                  c.untouched)
            << c.host << "|" << c.name << "|" << c.pwd;
}

TEST(TwoFactorAuthCodeInputTest, KeepsSixDigitsOfWhatIsTypedOrPasted)
{
    QStringList changes;
    TwoFactorAuthCodeInput input([&changes](const QString &code) { changes << code; });
    input.resize(435, 60);
    // Non-digits go first and the cut to six comes after. Cutting the raw text first would leave
    // "12a3-4", and so only four digits.
    QApplication::clipboard()->setText(QStringLiteral("12a3-45 6"));
    input.field()->paste();
    EXPECT_EQ(input.field()->text(), "123456");
    EXPECT_EQ(changes.last(), "123456");
    EXPECT_EQ(input.characters(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    QTest::keyClick(input.field(), Qt::Key_7);
    EXPECT_EQ(input.field()->text(), "123456") << "a seventh digit changes nothing";

    input.field()->clear();
    // The code is handled as text; turned into a number it would lose its leading zeros.
    QApplication::clipboard()->setText(QStringLiteral("0012345"));
    input.field()->paste();
    EXPECT_EQ(input.field()->text(), "001234") << "leading zeros stay; the seventh digit goes";
}

// Text without a scheme gets https in front, and http and https links open unchanged, with path,
// query and fragment kept. Other schemes and empty text open nothing and return false.
TEST(ForgetPwdLaunchUrlTest, OpensOnlyWebLinksWithAHost)
{
    UrlCatcher urls;
    QList<QUrl> &opened = urls.opened;
    struct Case {
        const char *text;
        const char *opens;  // nullptr: nothing opens
    };
    for (const Case &c : {Case{"https://bo.example/#/reset?t=1", "https://bo.example/#/reset?t=1"},
                          Case{"bo.example/reset", "https://bo.example/reset"},
                          Case{"http://bo.example/reset", "http://bo.example/reset"},
                          Case{"file:///etc/passwd", nullptr}, Case{"javascript:alert(1)", nullptr},
                          Case{"ftp://bo.example/x", nullptr}, Case{"", nullptr}}) {
        // Emptied for each case, so the expected size of 1 counts this launch alone.
        opened.clear();
        const bool result = ForgetPwdViewModel::launchUrl(QString::fromLatin1(c.text));
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1) << c.text;
            EXPECT_EQ(opened.front().toString(), QString::fromLatin1(c.opens));
            EXPECT_TRUE(result);
        } else {
            EXPECT_TRUE(opened.empty()) << c.text;
            EXPECT_FALSE(result);
        }
    }
}
