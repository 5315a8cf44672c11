#include "gui_app.h"

#include <business/announcement_views/announcement_content_view.h>
#include <business/announcements/announcement_content.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <array>

namespace {

// The content the dialog gets: a plain announcement of about 1 KB, then the largest content
// the sanitiser admits in the shapes that cost the parser and the renderer most.
enum Shape { plainKilobyte, longText, styledParagraphs, deepBlocks, listItems, tableCells, shapeCount };

const char *shapeName(int shape)
{
    static const std::array<const char *, shapeCount> names = {
        "plain1KB", "maxLongText", "maxStyledParagraphs", "maxDeepBlocks", "maxListItems", "maxTableCells"};
    return names[std::size_t(shape)];
}

// Repeats piece between head and tail up to the admitted length.
QString filled(const QString &head, const QString &piece, const QString &tail)
{
    const qsizetype room = AnnouncementContent::kMaxContentLength - head.size() - tail.size();
    return head + piece.repeated(room / piece.size()) + tail;
}

QString content(int shape)
{
    const QString words = QStringLiteral("Trading hours change on Friday for index CFDs and metals. ");
    switch (shape) {
    case plainKilobyte:
        return QStringLiteral("<h2>Maintenance</h2><p>") + words.repeated(16) + QStringLiteral("</p><p><b>")
               + words.repeated(1) + QStringLiteral("</b></p>");
    case longText:
        return filled(QStringLiteral("<p>"), words, QStringLiteral("</p>"));
    case styledParagraphs:
        return filled({}, QStringLiteral(R"h(<p style="color:#fafafa;font-size:13pt;font-weight:bold" align="center">)h"
                                         R"h(Notice <span style="color:rgb(250,250,0)">now</span></p>)h"),
                      {});
    case deepBlocks: {
        const int depth = AnnouncementContent::kMaxNesting;
        return filled({}, QStringLiteral("<div>").repeated(depth) + QStringLiteral("deep<br>text")
                              + QStringLiteral("</div>").repeated(depth),
                      {});
    }
    case listItems:
        return filled(QStringLiteral("<ol>"), QStringLiteral("<li><b>Item</b> with text</li>"), QStringLiteral("</ol>"));
    case tableCells:
        return filled(QStringLiteral("<table>"), QStringLiteral("<tr><td>EURUSD</td><td>1.0842</td></tr>"),
                      QStringLiteral("</table>"));
    }
    return {};
}

const QColor kCard(0x1e, 0x1e, 0x1e);
const QColor kText(0xee, 0xee, 0xee);

AnnouncementContentView::Look look()
{
    return {kCard, kText, QColor(0x44, 0x44, 0x44), QStringLiteral("Roboto"), 15, false};
}

void label(benchmark::State &state)
{
    const QString text = content(int(state.range(0)));
    state.SetLabel(std::string(shapeName(int(state.range(0)))) + " " + std::to_string(text.size()) + " chars");
}

// Step 1: the size and nesting scan, the parse and the copy into the sanitised tree.
void BM_AnnouncementSanitize(benchmark::State &state)
{
    const QString text = content(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AnnouncementContent::sanitizeHtml(text, kCard, kText));
    label(state);
}
BENCHMARK(BM_AnnouncementSanitize)->DenseRange(0, shapeCount - 1)->Unit(benchmark::kMillisecond);

// Step 2: the dialog handing the content to its view: sanitise, render to the text document,
// accessible text. One UI-thread step.
void BM_AnnouncementSetContent(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    const QString text = content(int(state.range(0)));
    for (auto _ : state) {
        AnnouncementContentView view;
        view.setContent(text, look());
        benchmark::DoNotOptimize(view.accessibleText());
    }
    label(state);
}
BENCHMARK(BM_AnnouncementSetContent)->DenseRange(0, shapeCount - 1)->Unit(benchmark::kMillisecond);

// Step 3: the card asking for the content's height at its width (a layout of the document).
void BM_AnnouncementHeightForWidth(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    AnnouncementContentView view;
    view.setContent(content(int(state.range(0))), look());
    for (auto _ : state)
        benchmark::DoNotOptimize(view.heightForWidth(420));
    label(state);
}
BENCHMARK(BM_AnnouncementHeightForWidth)->DenseRange(0, shapeCount - 1)->Unit(benchmark::kMillisecond);

// Step 4: the first paint of the card's visible part after its own layout.
void BM_AnnouncementFirstPaint(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    const QString text = content(int(state.range(0)));
    QImage target(420, 480, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<AnnouncementContentView>();
        view->resize(420, 480);
        view->setContent(text, look());
        state.ResumeTiming();
        view->render(&target);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    label(state);
}
BENCHMARK(BM_AnnouncementFirstPaint)->DenseRange(0, shapeCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace
