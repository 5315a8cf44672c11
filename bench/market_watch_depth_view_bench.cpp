#include <benchmark/benchmark.h>

#include "gui_app.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "themes/skin_service.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/business/market_data.h>

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <memory>
#include <vector>

namespace {

constexpr int kViewLevels = 20;

// Two level-2 quotes of 20 levels a side whose sizes differ, so every quote moves every bar.
// With pricesOnly the book moves a tick and its sizes stay, as the simulated server's book does
// while the market moves: every price text changes and no bar does.
std::vector<mds::MarketData> viewQuotes(const mds::SymbolPtr &symbol, bool pricesOnly = false)
{
    std::vector<mds::MarketData> quotes;
    for (int q = 0; q < 2; ++q) {
        mds::MarketData quote;
        quote.type = mds::MarketDataType::L2;
        quote.symbol = symbol;
        for (int i = 0; i < kViewLevels; ++i) {
            const double step = pricesOnly ? 0.00001 * i - 0.00001 * q : 0.00001 * (i + q);
            const int sizeStep = pricesOnly ? 0 : q;
            quote.bids.push_back({1.08410 - step, 100000.0 * (i + 1 + sizeStep), QStringLiteral("LP1")});
            quote.asks.push_back({1.08424 + step, 150000.0 * (i + 1 + sizeStep), QStringLiteral("LP2")});
        }
        quotes.push_back(std::move(quote));
    }
    return quotes;
}

struct DepthViewFixture
{
    explicit DepthViewFixture(bool pricesOnly = false)
    {
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("EUR/USD");
        symbol->priceDecimals = 5;
        symbol->qtyDecimals = 0;
        row = std::make_shared<SymbolModel>();
        row->symbolName = symbol->code;
        row->symbol = symbol;
        quotes = viewQuotes(symbol, pricesOnly);
        DesktopDepthSubscription &depth = DesktopDepthSubscription::instance();
        depth.clear();
        depth.marketController = std::make_unique<MarketController>();
        depth.marketController->symbolName = symbol->code;
        depth.updateSubscribeBs(quotes[0]);
        view = std::make_unique<MarketWatchDepthWidget>(row);
        view->resize(360, view->sizeHint().height());
        image = QImage(view->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~DepthViewFixture()
    {
        view.reset();
        DesktopDepthSubscription::instance().clear();
    }
    void paint()
    {
        image.fill(Qt::transparent);
        view->canvas()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    std::vector<mds::MarketData> quotes;
    std::unique_ptr<MarketWatchDepthWidget> view;
    QImage image;
};

// The subject: one level-2 quote applied to the book, the view's bars and texts recomputed at
// the frame and the 20-level view painted.
void BM_DepthViewQuoteToPaint20Levels(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    DepthViewFixture fixture;
    size_t i = 0;
    for (auto _ : state) {
        DesktopDepthSubscription::instance().updateSubscribeBs(fixture.quotes[++i & 1]);
        FrameClock::instance().runFrame();
        fixture.paint();
        benchmark::DoNotOptimize(fixture.image.constBits());
    }
    if (fixture.view->state().rows() != kViewLevels)
        state.SkipWithError("the view does not show the book");
}
BENCHMARK(BM_DepthViewQuoteToPaint20Levels);

// A depth stream faster than the display: the argument's number of level-2 quotes between two
// frames (odd, so that each frame ends at the other book), then the frame and the view painted.
// Each iteration is one frame.
void BM_DepthViewQuotesPerFrame20Levels(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    DepthViewFixture fixture;
    const int perFrame = int(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        for (int q = 0; q < perFrame; ++q)
            DesktopDepthSubscription::instance().updateSubscribeBs(fixture.quotes[++i & 1]);
        FrameClock::instance().runFrame();
        fixture.paint();
        benchmark::DoNotOptimize(fixture.image.constBits());
    }
    if (fixture.view->state().rows() != kViewLevels)
        state.SkipWithError("the view does not show the book");
}
BENCHMARK(BM_DepthViewQuotesPerFrame20Levels)->Arg(3);

// What a level-2 quote costs the UI thread, with a frame (not painted) after every third: the
// book applied and the view's share of taking it.
void BM_DepthViewQuoteAtThreePerFrame20Levels(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    DepthViewFixture fixture;
    size_t i = 0;
    for (auto _ : state) {
        DesktopDepthSubscription::instance().updateSubscribeBs(fixture.quotes[++i & 1]);
        if (i % 3 == 0)
            FrameClock::instance().runFrame();
    }
    if (fixture.view->state().rows() != kViewLevels)
        state.SkipWithError("the view does not show the book");
}
BENCHMARK(BM_DepthViewQuoteAtThreePerFrame20Levels);

// Baseline: one animation frame of the same view (bars over the cached texts, no book change).
void BM_DepthViewFrameOnly20Levels(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    DepthViewFixture fixture;
    fixture.paint();
    for (auto _ : state) {
        fixture.paint();
        benchmark::DoNotOptimize(fixture.image.constBits());
    }
}
BENCHMARK(BM_DepthViewFrameOnly20Levels);

// The expanded row shown in a window, its depth view streaming: each iteration is one depth
// frame painted through Qt's own repaint of the window (a book change when the second argument
// is 1, the book moving a tick with its sizes kept when it is 2, else an animation frame of the
// bars alone). First argument 0: the depth parts
// see-through, so each frame repaints the row under them (the baseline); 1: the bars and the
// footer paint the row's background themselves.
// One frame of BM_ExpandedRowDepthFrame, apart so that callgrind counts a frame's instructions
// without the set-up (its inclusive cost over its calls).
[[gnu::noinline]] void expandedRowDepthFrame(DepthViewFixture &fixture, MarketWatchDepthWidget &depth, bool books,
                                             size_t &i)
{
    if (books) {
        DesktopDepthSubscription::instance().updateSubscribeBs(fixture.quotes[++i & 1]);
        FrameClock::instance().runFrame();
    } else {
        depth.canvas()->update();
    }
    QApplication::processEvents();
}

void BM_ExpandedRowDepthFrame(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no widget application");
        return;
    }
    SkinService::instance().initFromWhiteLabel({{"ravlen"}, "ravlen"}, {});
    DepthViewFixture fixture(state.range(1) == 2);
    fixture.view.reset();
    QWidget window;
    window.setAutoFillBackground(true);
    auto *cell = new MarketWatchSymbolDetailCell(fixture.row, {}, false, true, &window);
    cell->setGeometry(0, 0, 380, 340);
    window.resize(380, 340);
    window.show();
    auto *depth = qobject_cast<MarketWatchDepthWidget *>(cell->depthArea());
    if (state.range(0) == 0)
        depth->setBackdrop(nullptr, nullptr);
    const bool books = state.range(1) >= 1;
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    size_t i = 0;
    const int before = depth->canvas()->paints();
    for (auto _ : state)
        expandedRowDepthFrame(fixture, *depth, books, i);
    if (depth->canvas()->paints() - before < int(state.iterations()))
        state.SkipWithError("a frame was not painted");
    if (depth->canvas()->testAttribute(Qt::WA_OpaquePaintEvent) != (state.range(0) == 1))
        state.SkipWithError("the bars are not painted the way asked");
}
BENCHMARK(BM_ExpandedRowDepthFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Args({1, 2});

} // namespace
