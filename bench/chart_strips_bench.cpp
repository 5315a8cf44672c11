#include <benchmark/benchmark.h>

#include "demo_symbols.h"
#include "gui_app.h"

#include "business/chart_panel/chart_place_order_widget.h"
#include "business/chart_panel/chart_strip_orders.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "support/paint_counter.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"

#include <QApplication>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

namespace {

class NoOrders final : public ChartStripOrders
{
public:
    bool placeMarketOrder(QWidget *, SymbolModel &, TradingType, double, double, const LotsQtyEditorDataModel *) override
    {
        return false;
    }
};

// Four strips over a quad chart, each of its own symbol: one iteration is one frame in which
// every strip's symbol takes a quote (four strips at 30 quotes a second each bring about one
// quote per strip per frame) and the window repaints. The strips keep the width the first prices
// fixed, so a quote repaints their price buttons and nothing is laid out again.
void BM_ChartStripsQuoteFrame(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    SkinService::instance().initFromWhiteLabel({{"ravlen"}, "ravlen"}, {});
    const std::vector<mds::SymbolPtr> symbols = bench_demo::demoSymbols(4);
    const auto quotes = bench_demo::steppingQuotes(symbols);
    NoOrders orders;
    QWidget window;
    window.setAutoFillBackground(true);
    window.setStyleSheet(QtTheme::buildStyleSheet(SkinService::instance().currentTheme()));
    window.resize(1400, 800);
    std::vector<SymbolModelPtr> rows;
    std::vector<ChartPlaceOrderWidget *> strips;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        rows.push_back(SymbolModel::fromSym(symbols[i]));
        rows.back()->applyQuote(quotes[0][i]);
        auto *strip = new ChartPlaceOrderWidget(rows.back(), orders, &window);
        strip->move(60 + int(i % 2) * 700, 90 + int(i / 2) * 380);
        strips.push_back(strip);
    }
    window.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    testsupport::PaintCounter boxPaints;
    testsupport::PaintCounter buttonPaints;
    for (ChartPlaceOrderWidget *strip : strips) {
        strip->installEventFilter(&boxPaints);
        strip->buttons()->leftButton()->installEventFilter(&buttonPaints);
        strip->buttons()->rightButton()->installEventFilter(&buttonPaints);
    }
    std::vector<double> widths;
    for (ChartPlaceOrderWidget *strip : strips)
        widths.push_back(strip->keptWidth().value_or(0));
    std::size_t frame = 0;
    for (auto _ : state) {
        const auto &set = quotes[++frame % 2];
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->applyQuote(set[i]);
        QApplication::processEvents();
    }
    for (std::size_t i = 0; i < strips.size(); ++i)
        if (strips[i]->keptWidth().value_or(0) != widths[i])
            state.SkipWithError("a strip's width moved with its prices");
    // The buttons' outlines are not rectangles: the strip's box shows through their corners and is
    // painted under them, clipped to what they repaint.
    state.counters["boxPaintsPerFrame"] = double(boxPaints.paints) / double(std::max<std::int64_t>(1, state.iterations()));
    if (buttonPaints.paints < int(state.iterations()))
        state.SkipWithError("a quote was not painted");
    for (ChartPlaceOrderWidget *strip : strips)
        strip->removeEventFilter(&boxPaints);
}
BENCHMARK(BM_ChartStripsQuoteFrame);

} // namespace
