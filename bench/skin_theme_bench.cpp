#include <benchmark/benchmark.h>

#include "themes/palette.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

const QStringList kAllSkins = {"ravlen", "electric", "neon"};

// A service with a few overrides on the active skin, as a user who edited the palette has.
void prepare(SkinService &service)
{
    service.initFromWhiteLabel({kAllSkins, "ravlen"}, {});
    service.setPaletteToken("priceUp", 0xFF00C853, Brightness::dark);
    service.setPaletteToken("priceDown", 0xFFD50000, Brightness::dark);
    service.setPaletteToken("depthBase", 0xFF123456, Brightness::dark);
}

// Per-cell colouring: the cached tokens of the current skin, brightness and revision.
void BM_DesktopTokensCached(benchmark::State &state)
{
    SkinService service;
    prepare(service);
    for (auto _ : state)
        benchmark::DoNotOptimize(service.desktopTokens()[ThemeColor::priceUp]);
}
BENCHMARK(BM_DesktopTokensCached);

// Baseline: reading the same colour from a theme value already at hand.
void BM_TokenReadFromHeldTheme(benchmark::State &state)
{
    const RavlenTheme theme = SkinCatalog::family(SkinNames::ravlen).dark;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&theme);
        benchmark::DoNotOptimize(theme[ThemeColor::priceUp]);
    }
}
BENCHMARK(BM_TokenReadFromHeldTheme);

// What the cache saves: applying the overrides on every look-up.
void BM_DesktopTokensUncached(benchmark::State &state)
{
    SkinService service;
    prepare(service);
    const TokenMap overrides = service.activePalette().darkTokens;
    for (auto _ : state)
        benchmark::DoNotOptimize(applyOverrides(SkinCatalog::family(SkinNames::ravlen).dark, overrides)[ThemeColor::priceUp]);
}
BENCHMARK(BM_DesktopTokensUncached);

// A skin or palette change rebuilds the light and the dark theme.
void BM_BuildBothThemes(benchmark::State &state)
{
    SkinService service;
    prepare(service);
    const Skin &skin = service.activeSkin();
    const PaletteOverrides palette = service.activePalette();
    for (auto _ : state) {
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            const RavlenTheme tokens = applyOverrides(skin.tokensFor(b), palette.tokensFor(b));
            benchmark::DoNotOptimize(skin.themeFor(b, &tokens));
        }
    }
}
BENCHMARK(BM_BuildBothThemes)->Unit(benchmark::kMicrosecond);

class Cell final : public QWidget
{
public:
    explicit Cell(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(40, 16);
        connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::priceUp]));
    }
};

// A main window of 500 widgets (labels, fields, buttons, painted cells) re-themed by a skin
// switch, repaint included.
void BM_LiveSkinSwitch500Widgets(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("a non-GUI application exists already");
        return;
    }
    SkinService::instance().initFromWhiteLabel({kAllSkins, "ravlen"}, {});
    QtTheme::instance().install();
    QWidget window;
    window.resize(1280, 800);
    auto *grid = new QGridLayout(&window);
    for (int i = 0; i < 500; ++i) {
        QWidget *w = nullptr;
        switch (i % 4) {
        case 0: w = new QLabel(QStringLiteral("EURUSD"), &window); break;
        case 1: w = new QLineEdit(QStringLiteral("1.0845"), &window); break;
        case 2: w = new QPushButton(QStringLiteral("Buy"), &window); break;
        default: w = new Cell(&window); break;
        }
        grid->addWidget(w, i / 20, i % 20);
    }
    window.show();
    QApplication::processEvents();
    int next = 1;
    for (auto _ : state) {
        SkinService::instance().selectSkin(kAllSkins[next]);
        next = (next + 1) % kAllSkins.size();
        window.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_LiveSkinSwitch500Widgets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: repainting the same window without a theme change.
void BM_Repaint500WidgetsWithoutSwitch(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("a non-GUI application exists already");
        return;
    }
    // The same themed window as the switch above, whichever of the two runs first.
    SkinService::instance().initFromWhiteLabel({kAllSkins, "ravlen"}, {});
    QtTheme::instance().install();
    QWidget window;
    window.resize(1280, 800);
    auto *grid = new QGridLayout(&window);
    for (int i = 0; i < 500; ++i) {
        QWidget *w = nullptr;
        switch (i % 4) {
        case 0: w = new QLabel(QStringLiteral("EURUSD"), &window); break;
        case 1: w = new QLineEdit(QStringLiteral("1.0845"), &window); break;
        case 2: w = new QPushButton(QStringLiteral("Buy"), &window); break;
        default: w = new Cell(&window); break;
        }
        grid->addWidget(w, i / 20, i % 20);
    }
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        window.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Repaint500WidgetsWithoutSwitch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
