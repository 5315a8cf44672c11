#include <benchmark/benchmark.h>

#include "gui_app.h"

#include "business/main/main_data_model.h"
#include "business/main/widgets/main_stand_in_widgets.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "support/paint_counter.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/frame_clock.h"
#include "zadodarazude/business/main/shown_market_watch.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <memory>

namespace {

// One quote of BM_ChartPanelStandInQuoteFrame, apart so that callgrind counts a quote's
// instructions without the set-up (its inclusive cost over its calls).
[[gnu::noinline]] void chartPanelQuoteFrame(MainDataModel &model, const mds::MarketData &quote)
{
    model.onMarketDataUpdated(quote);
    FrameClock::instance().runFrame();
    QApplication::processEvents();
}

// The chart panel's stand-in showing one pane, as wide as the main window leaves it, on a page
// that paints its own background in a window styled as the main window is: each iteration is
// one quote of the pane's symbol taken at the list's frame and painted through Qt's own repaint
// of the window.
void BM_ChartPanelStandInQuoteFrame(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    SkinService::instance().initFromWhiteLabel({{"ravlen"}, "ravlen"}, {});
    ShownMarketWatch marketWatch{{QStringLiteral("EUR/USD")}};
    auto model = std::make_unique<MainDataModel>(nullptr, QString());
    model->charts.setChartType(MultiChartType::single);
    model->onSymbolEdited(0, QStringLiteral("EUR/USD"));
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    ChartPaneSymbol pane;
    pane.name = symbol->code;
    pane.decimals = 5;
    model->symbolModels[0] = std::make_unique<Observable<ChartPaneSymbol>>(pane);
    std::array<mds::MarketData, 4> quotes;
    const std::array<int, 4> ticks{1, 3, 2, 0};
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        quotes[i].symbol = symbol;
        quotes[i].bids.push_back({1.08410 + ticks[i] * 0.00001, 1, {}});
        quotes[i].asks.push_back({1.08424 + ticks[i] * 0.00001, 1, {}});
    }

    ListFrames frames;
    QWidget window;
    window.setAutoFillBackground(true);
    window.setStyleSheet(QtTheme::buildStyleSheet(SkinService::instance().currentTheme()));
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *panel = new ChartPanelStandIn(&window);
    column->addWidget(panel);
    panel->setModel(model.get());
    panel->setListFrames(&frames);
    window.resize(890, 400);
    window.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    testsupport::PaintCounter labelPaints;
    panel->text()->installEventFilter(&labelPaints);
    std::size_t i = 0;
    for (auto _ : state) {
        mds::MarketData &q = quotes[++i % quotes.size()];
        q.bids[0].price = 1.0 + double(i) * 0.00001;
        q.asks[0].price = 1.0002 + double(i) * 0.00001;
        chartPanelQuoteFrame(*model, q);
    }
    if (labelPaints.paints < int(state.iterations()))
        state.SkipWithError("a quote was not painted");
    panel->text()->removeEventFilter(&labelPaints);
}
BENCHMARK(BM_ChartPanelStandInQuoteFrame);

} // namespace
