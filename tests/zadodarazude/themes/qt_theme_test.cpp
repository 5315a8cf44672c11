// The theme reaching real widgets: palette, generated style sheet and custom painting, switched
// live, checked on grabbed pixels (the PNGs stay in the test's temporary folder for a look).
#include "support/spin.h"
#include "zadodarazude/ui/registry_guard.h"
#include "zadodarazude/themes/recorded_theme_preferences.h"

#include <app/start_up.h>
#include <app/app_context.h>
#include <themes/qt_theme.h>
#include <themes/skin_service.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A cell painted from the tokens at paint time, the way dense views paint.
class PriceCell final : public QWidget
{
public:
    explicit PriceCell(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("priceCell"));
        setFixedSize(60, 30);
        connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::priceUp]));
    }
};

QRgb pixelAt(QWidget *window, QWidget *child, QPoint inChild, const QString &png)
{
    const QImage image = window->grab().toImage();
    EXPECT_TRUE(image.save(png)) << png.toStdString();
    return image.pixel(child->mapTo(window, inChild)) | 0xFF000000u;
}

// Copies the PNGs of a run where a developer can look at them after the test.
void keepPngs(const QTemporaryDir &dir, const QString &prefix)
{
    const QString keep = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/ravlen_theme_pngs";
    QDir().mkpath(keep);
    for (const QString &name : QDir(dir.path()).entryList({"*.png"})) {
        QFile::remove(keep + "/" + prefix + name);
        QFile::copy(dir.filePath(name), keep + "/" + prefix + name);
    }
}

class QtThemeLiveSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_pngs.isValid());
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
        QtTheme::instance().install();
        // Installed once per process: a theme another test left applied is replaced by this one's.
        QtTheme::instance().apply();
    }
    // The palette edits of a test stay with the skin for the whole process: a later test that
    // shows the same skin (the live look of the signed-in window) must see its own colours.
    void TearDown() override
    {
        SkinService::instance().resetPalette(Brightness::light);
        SkinService::instance().resetPalette(Brightness::dark);
    }

    QString png(const char *name) const { return _pngs.filePath(QString::fromLatin1(name) + ".png"); }

    QTemporaryDir _pngs;
    RecordedThemePreferences _preferences;
};

TEST_F(QtThemeLiveSwitch, SkinBrightnessAndPaletteChangesRepaintAnOpenWindow)
{
    QWidget window;
    window.resize(320, 200);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("EURUSD"), &window);
    auto *edit = new QLineEdit(&window);
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    button->setFixedSize(120, 40);
    auto *cell = new PriceCell(&window);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(cell);
    layout->addStretch();
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return window.isVisible(); }, 2000));

    const QPoint background(2, 2), inside(10, 10), buttonBody(6, 20);
    struct Expect { Argb background, cell, button, field; };
    auto check = [&](const char *step, Expect e) {
        QApplication::processEvents();
        SCOPED_TRACE(step);
        EXPECT_EQ(pixelAt(&window, &window, background, png(step)), e.background);
        EXPECT_EQ(pixelAt(&window, cell, inside, png(step)), e.cell);
        EXPECT_EQ(pixelAt(&window, button, buttonBody, png(step)), e.button);
        EXPECT_EQ(pixelAt(&window, edit, QPoint(edit->width() / 2, edit->height() / 2), png(step)), e.field);
    };
    const int version = QtTheme::instance().paletteVersion();
    // ravlen dark: scaffold, priceUp, primary button, input background.
    check("ravlen_dark", {0xFF111111, 0xFF33FF00, 0xFF115877, 0xFF183F50});

    int changes = 0;
    QObject::connect(&QtTheme::instance(), &QtTheme::themeChanged, &window, [&] { ++changes; });
    SkinService::instance().selectSkin("neon");
    EXPECT_EQ(changes, 1);
    EXPECT_GT(QtTheme::instance().paletteVersion(), version);
    check("neon_dark", {0xFF0A0514, 0xFF30D296, 0xFF9B2CFF, 0xFF150F2A});

    QtTheme::instance().setDarkMode(false);
    EXPECT_EQ(changes, 2);
    check("neon_light", {0xFFF4F0FF, 0xFF109E66, 0xFF9B2CFF, 0xFFEBE5FF});

    QtTheme::instance().setDarkMode(false);  // unchanged: no re-theme
    EXPECT_EQ(changes, 2);
    SkinService::instance().setPaletteToken("scaffoldBg", 0xFF204060, Brightness::light);
    SkinService::instance().setPaletteToken("priceUp", 0xFF0000C0, Brightness::light);
    EXPECT_EQ(changes, 4);
    check("neon_light_palette", {0xFF204060, 0xFF0000C0, 0xFF9B2CFF, 0xFFEBE5FF});
    // The filled button style follows the installed theme's controls.
    EXPECT_EQ(ButtonStylesDesktop::blueButtonStyle(100).background, 0xFF9B2CFFu);
    keepPngs(_pngs, "window_");
}

TEST(QtThemeSheet, PlaceholdersBecomeColoursAndUnknownOnesStay)
{
    const DesktopTheme theme = SkinCatalog::family(SkinNames::ravlen).themeFor(Brightness::dark);
    EXPECT_EQ(QtTheme::renderStyleSheet("a { color: @cardBgElevated; b: @cardBg; c: @ctl_dialogBg; d: @nothing }",
                                        theme),
              "a { color: #092835; b: #071b27; c: #092835; d: @nothing }");
    EXPECT_EQ(QtTheme::renderStyleSheet("x { y: @scrollbarThumb }", theme), "x { y: rgba(119, 119, 119, 153) }");
    const QString sheet = QtTheme::buildStyleSheet(theme);
    EXPECT_FALSE(sheet.contains(QRegularExpression("@[a-z]"))) << sheet.toStdString();
    const QPalette p = QtTheme::buildPalette(theme);
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Window).rgba(), 0xFF111111u);
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Window).rgba(), 0xFF111111u);
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text).rgba(), theme.disabledColor);
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight).rgba(), 0xFF33B5E6u);
}

// The terminal as it starts: the skin step installs the theme, and a switch re-themes the
// root window without a restart.
TEST(RunningTerminalTheme, SkinAndBrightnessSwitchReThemeTheRootWindow)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    // A second terminal in the process: the first one's root navigator comes back after.
    ScreenTestGuard screens;
    StartUp startUp(support.path());
    auto running = startUp.start();
    ASSERT_TRUE(testsupport::spinUntil([&] { return startUp.app() != nullptr; }, 10000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return startUp.firstFrameShown(); }, 5000));
    QWidget *window = startUp.window();
    QWidget *titleBar = window->findChild<QWidget *>(QStringLiteral("windowTitleBar"));
    ASSERT_TRUE(titleBar);
    ASSERT_TRUE(QtTheme::instance().isInstalled());
    // The title bar's empty middle shows the window background.
    const QPoint spot(titleBar->width() / 2, titleBar->height() / 2);
    auto grabbed = [&](const char *name) {
        QApplication::processEvents();
        return pixelAt(window, titleBar, spot, support.filePath(QString::fromLatin1(name) + ".png"));
    };
    const QString skin = SkinService::instance().activeSkinName();
    const bool dark = SkinService::instance().brightness() == Brightness::dark;
    EXPECT_EQ(grabbed("start"), SkinCatalog::family(skin).tokensFor(dark ? Brightness::dark : Brightness::light)
                                    [ThemeColor::scaffoldBg]);

    SkinService::instance().selectSkin(skin == "electric" ? "neon" : "electric");
    const SkinNames next = skin == "electric" ? SkinNames::neon : SkinNames::electric;
    EXPECT_EQ(grabbed("skin"), SkinCatalog::family(next).tokensFor(dark ? Brightness::dark : Brightness::light)
                                   [ThemeColor::scaffoldBg]);
    QtTheme::instance().setDarkMode(!dark);
    EXPECT_EQ(grabbed("brightness"),
              SkinCatalog::family(next).tokensFor(dark ? Brightness::light : Brightness::dark)[ThemeColor::scaffoldBg]);
    keepPngs(support, "terminal_");

    struct NotedExit final : ProcessExit {
        void exit(int code) override { exitCode = code; }
        std::optional<int> exitCode;
    } process;
    auto noted = AppContext::replaceForTest<ProcessExit>(process);
    window->close();
    testsupport::spinUntil([&] { return process.exitCode.has_value(); }, 2000);
    StartUp::drainForExit();
}

} // namespace
