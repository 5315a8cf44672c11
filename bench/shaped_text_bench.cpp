#include "business/market_watch_controls/shaped_text_cache.h"
#include "themes/font_faces.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

// Prices as a quote stream writes them: nearly every one a text not drawn before.
std::vector<QString> freshPrices()
{
    std::vector<QString> texts;
    texts.reserve(20000);
    for (int i = 0; i < 20000; ++i)
        texts.push_back(QString::number(1.08 + i * 0.00001, 'f', 5));
    return texts;
}

enum class Way { Figures, KeptLayouts, DrawText };

// One price text drawn end-aligned in a cell, as the list's price cells draw it: from the
// figures' glyphs, from a layout kept per text (made anew for each new price), or by drawText.
void drawPrice(benchmark::State &state, Way way, bool fresh)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    const std::vector<QString> texts = freshPrices();
    QImage image(120, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(FontFaces::font(QStringLiteral("RobotoMono"), 12));
    painter.setPen(QColor(0xC9, 0xD1, 0xD9));
    ShapedTextCache::clear();
    ShapedTextCache::setEnabled(way != Way::DrawText);
    // A right-to-left painter is the one the figures never serve: its texts keep layouts.
    if (way == Way::KeptLayouts)
        painter.setLayoutDirection(Qt::RightToLeft);
    const int flags = int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine;
    const QRectF rect(5, 5, 110, 20);
    std::size_t next = 0;
    for (auto _ : state) {
        const QString &text = texts[fresh ? next : next % 40];
        ShapedTextCache::draw(painter, rect, flags | (way == Way::KeptLayouts ? Qt::AlignAbsolute : 0), text);
        if (++next == texts.size()) {
            next = 0;
            ShapedTextCache::clear();
        }
    }
    ShapedTextCache::setEnabled(true);
    ShapedTextCache::clear();
}

void BM_PriceTextNewFromFigures(benchmark::State &state)
{
    drawPrice(state, Way::Figures, true);
}
void BM_PriceTextNewFromKeptLayouts(benchmark::State &state)
{
    drawPrice(state, Way::KeptLayouts, true);
}
void BM_PriceTextNewByDrawText(benchmark::State &state)
{
    drawPrice(state, Way::DrawText, true);
}
void BM_PriceTextRepeatedFromFigures(benchmark::State &state)
{
    drawPrice(state, Way::Figures, false);
}
void BM_PriceTextRepeatedFromKeptLayouts(benchmark::State &state)
{
    drawPrice(state, Way::KeptLayouts, false);
}

} // namespace

BENCHMARK(BM_PriceTextNewFromFigures);
BENCHMARK(BM_PriceTextNewFromKeptLayouts);
BENCHMARK(BM_PriceTextNewByDrawText);
BENCHMARK(BM_PriceTextRepeatedFromFigures);
BENCHMARK(BM_PriceTextRepeatedFromKeptLayouts);
