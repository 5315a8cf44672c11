#include "business/market_watch_controls/quote_flash.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>
#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

constexpr int kCells = 40;
constexpr int kCellWidth = 110;
constexpr int kCellHeight = 30;

struct Cell
{
    QString text;
    QuoteFlash flash;
};

// 40 cells (20 rows of bid and ask) with five-decimal prices; with flashing, each started at
// a different point of its fade, as quotes arrive spread over the frame.
std::vector<Cell> makeCells(bool flashing, qint64 nowMs)
{
    std::vector<Cell> cells(kCells);
    for (int i = 0; i < kCells; ++i) {
        cells[std::size_t(i)].text = QString::number(1.1 + i * 0.00137, 'f', 5);
        if (flashing) {
            Cell &cell = cells[std::size_t(i)];
            cell.flash.startMs = nowMs - (i * 9) % QuoteFlash::kFadeMs;
            cell.flash.up = i % 2 == 0;
        }
    }
    return cells;
}

// One frame of a view: every cell painted where the list would put it. Fading: every frame is
// the next one, 16 ms on, each flash further into its fade (a new one once it ended), as on the
// screen; otherwise every frame is the same one.
void paintFrame(benchmark::State &state, bool flashing, bool fading = false)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application; run with --benchmark_filter=QuoteCells");
        return;
    }
    const qint64 now = 1'000'000;
    std::vector<Cell> cells = makeCells(flashing, now);
    qint64 frameNo = 0;
    QImage frame(kCellWidth * 2, kCellHeight * kCells / 2, QImage::Format_ARGB32_Premultiplied);
    const QuoteCellStyle style = [] {
        QuoteCellStyle s;
        s.text = QColor(0xC9, 0xD1, 0xD9);
        s.up = QColor(0x4C, 0xAF, 0x50);
        s.down = QColor(0xEF, 0x53, 0x50);
        s.flashOpacity = 0.35;
        return s;
    }();
    for (auto _ : state) {
        qint64 at = now;
        if (fading) {
            at = now + 16 * ++frameNo;
            for (int i = 0; i < kCells; ++i)
                cells[std::size_t(i)].flash.startMs = at - (i * 9 + 16 * frameNo) % QuoteFlash::kFadeMs;
        }
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < kCells; ++i) {
            const QRectF rect((i % 2) * kCellWidth, (i / 2) * kCellHeight, kCellWidth, kCellHeight);
            paintQuoteCell(painter, rect, cells[std::size_t(i)].text, cells[std::size_t(i)].flash, at, style, true, 14);
        }
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["cells"] = kCells;
}

void BM_QuoteCellsFlashingFrame(benchmark::State &state)
{
    paintFrame(state, true);
}

void BM_QuoteCellsFadingFrames(benchmark::State &state)
{
    paintFrame(state, true, true);
}

// Baseline: the same 40 prices painted at rest (text only).
void BM_QuoteCellsRestingFrame(benchmark::State &state)
{
    paintFrame(state, false);
}

// The opacity of one live flash, which each cell computes per paint.
void BM_QuoteFlashOpacity(benchmark::State &state)
{
    QuoteFlash flash;
    flash.startMs = 0;
    qint64 t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(flash.opacity(t, 0.35, true));
        t = (t + 7) % QuoteFlash::kFadeMs;
    }
}

} // namespace

BENCHMARK(BM_QuoteCellsRestingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuoteCellsFlashingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuoteCellsFadingFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuoteFlashOpacity);
