#include <benchmark/benchmark.h>

#include "demo_symbols.h"
#include "gui_app.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "support/paint_counter.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/business/market_data.h>

#include <QApplication>
#include <QWidget>

#include <array>
#include <cmath>
#include <memory>

namespace {

// One quote of BM_ExpandedRowQuoteFrame, apart so that callgrind counts a quote's instructions
// without the set-up (its inclusive cost over its calls).
[[gnu::noinline]] void expandedRowQuoteFrame(SymbolModel &row, const mds::MarketData &quote)
{
    row.applyQuote(quote);
    FrameClock::instance().runFrame();
    QApplication::processEvents();
}

// The expanded row of a symbol quoting faster than the display, in a window styled as the main
// window is: each iteration is one quote taken at the list's frame and painted through Qt's own
// repaint of the window. The quotes move the bid and the ask by a few ticks with the spread kept,
// so that the prices and the day's change move at every quote and the arrows turn at every other
// one, as the simulated server's quotes do. The depth view stays empty (see
// BM_ExpandedRowDepthFrame for its frames).
void BM_ExpandedRowQuoteFrame(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    SkinService::instance().initFromWhiteLabel({{"ravlen"}, "ravlen"}, {});
    const mds::SymbolPtr symbol = bench_demo::demoSymbols(1).front();
    const SymbolModelPtr row = SymbolModel::fromSym(symbol);
    std::array<mds::MarketData, 4> quotes;
    const std::array<int, 4> ticks{1, 3, 2, 0};
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        mds::MarketData &q = quotes[i];
        q.type = mds::MarketDataType::L1;
        q.symbol = symbol;
        const double step = ticks[i] * std::pow(10.0, -symbol->priceDecimals);
        q.bids = {{symbol->bid + step, 0, {}}};
        q.asks = {{symbol->ask + step, 0, {}}};
        q.dayHigh = symbol->ask * 1.01;
        q.dayLow = symbol->bid * 0.99;
        q.dayOpen = symbol->bid;
        q.dayClose = symbol->bid + step;
    }
    row->applyQuote(quotes.back());

    ListFrames frames;
    QWidget window;
    window.setStyleSheet(QtTheme::buildStyleSheet(SkinService::instance().currentTheme()));
    auto *cell = new MarketWatchSymbolDetailCell(row, {}, false, true, &window);
    cell->setListFrames(&frames);
    cell->setGeometry(0, 0, 364, 340);
    window.resize(364, 340);
    window.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    testsupport::PaintCounter bidPaints;
    cell->priceButtons()->leftButton()->installEventFilter(&bidPaints);
    std::size_t i = 0;
    for (auto _ : state)
        expandedRowQuoteFrame(*row, quotes[++i % quotes.size()]);
    if (bidPaints.paints < int(state.iterations()))
        state.SkipWithError("a quote was not painted");
    cell->priceButtons()->leftButton()->removeEventFilter(&bidPaints);
}
BENCHMARK(BM_ExpandedRowQuoteFrame);

} // namespace
