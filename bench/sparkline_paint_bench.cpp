// One sparkline as a list row draws it: a day of hourly closes in a 48 x 22 cell at a fractional
// position, on the list's kind of image, at pixel ratios 1 and 2: stroked each time, and kept by
// the row. The path alone beside the whole paint shows how much of a line is the stroke.

#include "business/market_watch/sparkline/market_watch_sparkline_painter.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

#include "gui_app.h"

namespace {

std::vector<mds::ChartBar> dayOfBars()
{
    constexpr qint64 kHour = 3'600'000;
    constexpr qint64 kStart = 1'797'292'800'000; // 2026-12-15T00:00:00Z
    std::vector<mds::ChartBar> bars(24);
    for (int h = 0; h < 24; ++h) {
        bars[std::size_t(h)].time = QDateTime::fromMSecsSinceEpoch(kStart + h * kHour, Qt::UTC);
        bars[std::size_t(h)].close = 1.1 + 0.004 * std::sin(h * 0.7) + 0.0003 * (h % 5);
    }
    return bars;
}

// The list's kind of image at a pixel ratio, painted on as a row paints its line.
struct RowCell
{
    explicit RowCell(qreal ratio) : image(QSize(120, 44) * ratio, QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        painter.begin(&image);
    }

    QImage image;
    QPainter painter;
};

// Where the line goes in its cell, and its colour.
const QRectF kRect(30.4, 9.5, 48, 22);
const QColor kColor(0x26, 0xa6, 0x9a);

void BM_SparklinePaint(benchmark::State &state)
{
    bench_gui::ensureGuiApplication();
    RowCell cell(qreal(state.range(0)));
    std::vector<mds::ChartBar> bars = dayOfBars();
    int tick = 0;
    for (auto _ : state) {
        // Each frame's line differs from the last one by its newest close, as under live quotes.
        bars.back().close = 1.1 + 0.0001 * (++tick % 7);
        MarketWatchSparklinePainter::paint(cell.painter, kRect, bars, kColor);
    }
    benchmark::DoNotOptimize(cell.image.constBits());
}
BENCHMARK(BM_SparklinePaint)->Arg(1)->Arg(2);

// A row's kept line: unchanged since its last paint (composited from its image), or changed at
// every paint (drawn into its image and composited: the stroke plus what keeping it costs).
void BM_SparklinePaintKept(benchmark::State &state)
{
    bench_gui::ensureGuiApplication();
    RowCell cell(qreal(state.range(0)));
    const bool changing = state.range(1) != 0;
    std::vector<mds::ChartBar> bars = dayOfBars();
    MarketWatchSparklineCache cache;
    int tick = 0;
    for (auto _ : state) {
        if (changing)
            bars.back().close = 1.1 + 0.0001 * (++tick % 7);
        cache.paint(cell.painter, kRect, bars, kColor);
    }
    benchmark::DoNotOptimize(cell.image.constBits());
}
BENCHMARK(BM_SparklinePaintKept)->ArgNames({"ratio", "changing"})->Args({1, 0})->Args({2, 0})->Args({1, 1});

// The line's path alone: the part of a paint spent before the stroke.
void BM_SparklinePath(benchmark::State &state)
{
    std::vector<mds::ChartBar> bars = dayOfBars();
    int tick = 0;
    for (auto _ : state) {
        bars.back().close = 1.1 + 0.0001 * (++tick % 7);
        QPainterPath line = MarketWatchSparklinePainter::path(bars, kRect);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_SparklinePath);

} // namespace
