/*
 * Checks the About card's size, rows, logos, view model lifetime, hidden tap route and dragging in
 * an overlay. Tests write about data into the preference store under the view model's key and then
 * construct the card, which reads that cache; the write has to come first. Rows are looked up by
 * object name, and an absent row is expected not to exist at all. Where the card reaches outside
 * itself, a recorder replaces the page opener, and mouse events are sent to the native window so
 * that normal widget targeting applies.
 */
#include "support/spin.h"

#include "app/app_context.h"

#include "business/settings/about_view_model.h"
#include "business/settings/widgets/settings_about_widget.h"
#include "foundation/storage/sp_utils.h"
#include "ui/custom_images.h"
#include "ui/desktop_controls.h"
#include "ui/pages.h"
#include "ui/overlay_host.h"
#include "ui/position_changeable_by_dragging_widget.h"
#include "ui/view_model_registry.h"
#include "themes/qt_theme.h"
#include "zadodarazude/state/local_settings_guard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The About card over cached about data; its request goes nowhere (no signed-in host), so the
// card shows what the cache holds.
class SettingsAboutWidgetTest : public ::testing::Test
{
protected:
    // A new temporary directory per test keeps about data cached by one test out of the next.
    void SetUp() override { ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path()))); }
    void TearDown() override { testsupport::drainEvents(); }

    // Writes the record under the key that the view model reads and blocks until it is stored.
    // Call it before constructing a card, which takes its content from there.
    void cache(const Json &about)
    {
        QCoro::waitFor(SpUtils::instance().setString(AboutViewModel::getKey(), QString::fromStdString(about.dump())));
    }

    QTemporaryDir prefs;
};

TEST_F(SettingsAboutWidgetTest, MissingContactLinesShortenTheCard)
{
    const struct {
        const char *name;
        Json info;
        int height;
        std::vector<const char *> shown;
        std::vector<const char *> hidden;
    } cases[] = {
        {"companyAndWebsiteOnly", Json{{"Company", "Ravlen Markets"}, {"Website", "www.example.com"}}, 428,
         {"about-company", "about-website"}, {"about-email", "about-phone", "about-address", "about-copyright"}},
        {"everything",
         Json{{"Company", "Ravlen Markets"}, {"Website", "www.example.com"}, {"Contact_Email", "help@example.com"},
              {"PhoneNumber", "+44 20 0000 0000"}, {"Address", "1 Example Street, London"}, {"Copyright", "(c) 2026"}},
         568, {"about-email", "about-phone", "about-address", "about-copyright"}, {}},
        {"emptyTextsCountAsAbsent",
         Json{{"Company", "Ravlen Markets"}, {"Contact_Email", ""}, {"PhoneNumber", "+44"}, {"Copyright", nullptr}},
         463, {"about-phone"}, {"about-email", "about-copyright"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cache(Json{{"info", c.info}, {"logo", "about_logo"}});
        SettingsAboutWidget card;
        // The size is checked before the card is shown, so it has to be settled by the
        // constructor.
        EXPECT_EQ(card.size(), QSize(SettingsAboutWidget::kWidth, c.height));
        for (const char *name : c.shown)
            EXPECT_TRUE(card.findChild<QLabel *>(QString::fromLatin1(name))) << name;
        // A left-out line has no label in the widget tree; a label that was merely hidden would
        // still be found and fail here.
        for (const char *name : c.hidden)
            EXPECT_FALSE(card.findChild<QLabel *>(QString::fromLatin1(name))) << name;
        // One case is enough for the picture and the colour samples; both sample points lie inside
        // its 432 x 428 area.
        if (std::string(c.name) == "companyAndWebsiteOnly") {
            card.show();
            testsupport::drainEvents();
            QDir().mkpath(QDir::temp().filePath(QStringLiteral("ravlen-screens")));
            const QImage picture = card.grab().toImage();
            picture.save(QDir::temp().filePath(QStringLiteral("ravlen-screens/about_short.png")));
            // The card is the theme's scaffold colour, also where its scrolling content lies.
            const QColor scaffold = QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::scaffoldBg]);
            for (const QPoint at : {QPoint(30, 30), QPoint(400, 250)})
                EXPECT_EQ(picture.pixelColor(at).rgb(), scaffold.rgb()) << at.x() << "," << at.y();
        }
    }
}

// The powered-by row needs Settings.PowerBy to be true. False and a missing Settings object both
// leave the widget out.
TEST_F(SettingsAboutWidgetTest, PoweredByFollowsTheSettingsFlag)
{
    const struct {
        Json about;
        bool shown;
    } cases[] = {
        {Json{{"info", {{"Company", "C"}}}, {"Settings", {{"PowerBy", true}}}}, true},
        {Json{{"info", {{"Company", "C"}}}, {"Settings", {{"PowerBy", false}}}}, false},
        {Json{{"info", {{"Company", "C"}}}}, false},
    };
    for (const auto &c : cases) {
        cache(c.about);
        SettingsAboutWidget card;
        testsupport::drainEvents();
        EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("about-powered-by")) != nullptr, c.shown) << c.about.dump();
    }
}

TEST_F(SettingsAboutWidgetTest, OutsideTapsFlashOnceAndClosingDropsTheViewModel)
{
    cache(Json{{"info", {{"Company", "C"}}}});
    // Declared outside the block because the registry is asked about this tag after the card is
    // gone.
    QString tag;
    {
        SettingsAboutWidget card;
        tag = card.viewModelTag();
        EXPECT_TRUE(ViewModelRegistry::instance().contains(tag));
        card.onOutsideTap();
        EXPECT_TRUE(card.highlighted());
        card.onOutsideTap();  // during the flash: nothing more
        // The flash ends by itself, so the event loop is run until the highlight is off, for at
        // most 2 s.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !card.highlighted(); }, 2000));
        // Each opening has its own view model.
        SettingsAboutWidget other;
        EXPECT_NE(other.viewModelTag(), tag);
    }
    // Events are run before the registry is checked, which leaves room for clean-up that is posted
    // instead of done at once.
    testsupport::drainEvents();
    EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
}

// Mouse input through the window, as the platform sends it.
void sendMouse(QWidget *window, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // The position is in the window's own coordinates and is also mapped to the screen, as widgets
    // that drag may use either.
    QMouseEvent event(type, QPointF(pos), window->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    // The event goes to the native window handle, so Qt itself finds the widget under the pointer
    // and keeps it as the target during a drag. The handle exists only once the window has been
    // created, so show the window first.
    QApplication::sendEvent(window->windowHandle(), &event);
}

// Only a logo given as a web address creates a network image. A plain name such as "about_logo"
// and a missing logo both end at the same local placeholder, 100 x 100. The powered-by logo
// appears in the case that has both its address and the PowerBy flag.
TEST_F(SettingsAboutWidgetTest, LogosComeFromTheNetworkOrTheLocalImage)
{
    const struct {
        const char *name;
        Json about;
        bool networkLogo;
        bool poweredByLogo;
    } cases[] = {
        {"networkLogo", Json{{"logo", "http://127.0.0.1:9/logo.png"}, {"info", {{"Company", "C"}}}}, true, false},
        {"namedLogo", Json{{"logo", "about_logo"}, {"info", {{"Company", "C"}}}}, false, false},
        {"noLogo", Json{{"info", {{"Company", "C"}}}}, false, false},
        {"poweredBy",
         Json{{"logo", "about_logo"}, {"powerByLogo", "http://127.0.0.1:9/by.png"}, {"Settings", {{"PowerBy", true}}}},
         false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cache(c.about);
        SettingsAboutWidget card;
        QWidget *logo = card.findChild<QWidget *>(QStringLiteral("settings-about-logo"));
        ASSERT_TRUE(logo);
        // Both logo kinds share one object name, so the type of the widget found tells which was
        // chosen.
        auto *network = qobject_cast<CustomNetworkImage *>(logo);
        EXPECT_EQ(network != nullptr, c.networkLogo);
        if (auto *local = qobject_cast<CustomWlImage *>(logo)) {
            EXPECT_EQ(local->path(), QString::fromLatin1(SettingsAboutWidget::kLogoPlaceholder));
            EXPECT_TRUE(local->hasImage());
            EXPECT_EQ(local->size(), QSize(100, 100));
        }
        auto *byLogo = card.findChild<CustomNetworkImage *>(QStringLiteral("about-powered-by-logo"));
        EXPECT_EQ(byLogo != nullptr, c.poweredByLogo);
        if (byLogo) {
            // Unreachable: the current brightness's powered-by image stands in.
            EXPECT_EQ(byLogo->showing(), CustomNetworkImage::Showing::placeholder);
            EXPECT_EQ(byLogo->size(), QSize(25, 25));
        }
    }
}

namespace {

// Records the routes opened by name, in place of the pages the terminal would push.
class RouteRecorder final : public Pages
{
public:
    QStringList opened;
    QWidget *signInPage() override { return nullptr; }
    QWidget *signInPageAfterSignOut(bool) override { return nullptr; }
    QWidget *mainIndexPage() override { return nullptr; }
    // Returning true reports the route as opened, so the caller has nothing further to handle.
    bool openNamedRoute(const QString &name) override
    {
        opened << name;
        return true;
    }
};

} // namespace

TEST_F(SettingsAboutWidgetTest, EightTapsOnTheVersionOpenDiagnostics)
{
    cache(Json{{"info", {{"Company", "C"}}}});
    RouteRecorder recorder;
    // The recorder is declared before the guard and so outlives it: the replaced entry never
    // refers to a destroyed object.
    const auto guard = AppContext::replaceForTest<Pages>(recorder);
    // A reference, not a copy, so the size read in the loop includes routes added by later taps.
    const QStringList &routes = recorder.opened;
    {
        SettingsAboutWidget card;
        card.show();
        testsupport::drainEvents();
        auto *version = card.findChild<AppVersionLabel *>(QStringLiteral("about-version"));
        ASSERT_TRUE(version);
        EXPECT_TRUE(version->text().startsWith(QLatin1Char('v')));
        for (int tap = 1; tap <= 8; ++tap) {
            QTest::mouseClick(version, Qt::LeftButton);
            // Taps 1 to 7 must open nothing and tap 8 exactly one route, which catches a count
            // that is off by one either way.
            EXPECT_EQ(routes.size(), tap == 8 ? 1 : 0) << tap;
        }
    }
    // Read again after the card is destroyed, to show that closing it opens no further route.
    EXPECT_EQ(routes, QStringList{QStringLiteral("/j7diag")});
}

TEST_F(SettingsAboutWidgetTest, OpensCentredDragsAndStaysOpenOnOutsideTaps)
{
    cache(Json{{"info", {{"Company", "C"}, {"Website", "w"}}}});
    QWidget window;
    window.resize(1000, 700);
    // The window owns the host as its Qt parent and deletes it.
    new OverlayHost(&window);
    window.show();
    testsupport::drainEvents();
    OverlayDialog *dialog = SettingsAboutWidget::open(&window);
    ASSERT_TRUE(dialog);
    testsupport::drainEvents();
    auto *card = window.findChild<SettingsAboutWidget *>();
    ASSERT_TRUE(card);
    EXPECT_EQ(dialog->barrierColor(), QColor(Qt::transparent));
    // Centred across the window only: (1000 - 432) / 2 = 284. The top is at 56, whereas the
    // vertical centre would put it at 136.
    EXPECT_EQ(QRect(card->mapTo(&window, QPoint(0, 0)), card->size()), QRect(284, 56, 432, 428));

    // Drag by a blank spot above the logo.
    const QPoint grip = card->mapTo(&window, QPoint(216, 20));
    sendMouse(&window, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // Both moves are measured from the press point. The card ends at 284 + 40 = 324 and 56 + 30 =
    // 86; adding up the two offsets would wrongly give 60 and 40.
    sendMouse(&window, QEvent::MouseMove, grip + QPoint(20, 10), Qt::LeftButton);
    sendMouse(&window, QEvent::MouseMove, grip + QPoint(40, 30), Qt::LeftButton);
    sendMouse(&window, QEvent::MouseButtonRelease, grip + QPoint(40, 30), Qt::NoButton);
    testsupport::drainEvents();
    EXPECT_EQ(card->mapTo(&window, QPoint(0, 0)), QPoint(324, 86));

    // A tap beside it flashes the frame and leaves it open; OK closes it.
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(20, 600), Qt::LeftButton);
    sendMouse(&window, QEvent::MouseButtonRelease, QPoint(20, 600), Qt::NoButton);
    // Checked straight after the release, before the event loop can run the timer that ends the
    // flash.
    EXPECT_TRUE(card->highlighted());
    EXPECT_TRUE(dialog->isOpen());
    window.grab().save(QDir::temp().filePath(QStringLiteral("ravlen-screens/about_dragged.png")));
    QPushButton *ok = card->findChild<QPushButton *>(QStringLiteral("settings-about-ok"));
    ASSERT_TRUE(ok);
    // Closing may delete the dialog, so a guarded pointer is used, and both a deleted dialog and a
    // closed one pass.
    QPointer<OverlayDialog> watch(dialog);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(!watch || !watch->isOpen());
}

TEST_F(SettingsAboutWidgetTest, FollowsTheInterfaceScale)
{
    cache(Json{{"info", {{"Company", "C"}, {"Website", "w"}}}});
    // The scale must be set before the card is built. The inner block then ends the card while the
    // guard is still alive.
    LocalSettingsGuard guard;
    guard.settings().setScale(1.25);
    {
        SettingsAboutWidget card;
        // Lengths are multiplied by 1.25: 432 becomes 540, 428 becomes 535 and the 100-pixel logo
        // 125.
        EXPECT_EQ(card.size(), QSize(540, 535));
        EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("settings-about-logo"))->size(), QSize(125, 125));
        EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("settings-about-footer"))->height(), 90);
    }
}

}  // namespace
