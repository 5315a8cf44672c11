#include <benchmark/benchmark.h>

#include "business/book_views/book_panel_tab_bar.h"
#include "business/book_views/book_panel_tab_item.h"
#include "business/books/book_panel_tab_count.h"
#include "support/paint_counter.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <QApplication>

#include <memory>

#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

// The three books that publish their row counts.
constexpr BookPanelTitleType kBooks[] = {BookPanelTitleType::order, BookPanelTitleType::ticket,
                                         BookPanelTitleType::position};
constexpr int kEventsPerSecond = 100;

// The tab bar of an own-server ticket account with the assets tab, 1,400 wide, shown.
std::unique_ptr<BookPanelTabBar> shownBar()
{
    BookPanelTabBar::Options options;
    options.titles = {"order_title",   "ticket_title",    "position_title", "trade_message_title",
                      "account_title", "main_tab_assets", "close_title"};
    options.positionedTitles = {"price_alert_title", "settings_news_title", "economic_calendar_title"};
    options.initialIndex = 1;
    auto bar = std::make_unique<BookPanelTabBar>(std::move(options));
    bar->resize(1400, 50);
    bar->show();
    QApplication::processEvents();
    return bar;
}

// One count event from one of the three books, through the business bus to the bar, which
// re-measures its titles; the counts move through one and two digits and "99+".
void countEvent(int event)
{
    publishBookPanelTabCount(kBooks[event % 3], (event * 7) % 130 + 1);
    mds::Microtasks::drain();
}

// The cost of one count event at the bar (the bus's delivery and the re-measure; the layout and
// paint wait for the frame). cached: 1 the title and count widths kept per language and scale,
// 0 every width measured again (the baseline). The time is per event.
void BM_BookTabBarCountEvent(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    auto bar = shownBar();
    bar->measure().setCaching(state.range(0) != 0);
    int event = 0;
    for (int i = 0; i < 300; ++i)
        countEvent(event++);
    for (auto _ : state)
        countEvent(event++);
    FrameClock::instance().runFrame();
    bar.reset();
    QApplication::processEvents();
}
BENCHMARK(BM_BookTabBarCountEvent)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One second on the terminal's clock: 100 count events from the three books, 10 ms apart, the
// event loop turning after each and the frame clock ticking between them. Counters: frames, the
// frames taken; layouts and paint_passes, the bar's layouts and the loop turns in which any of
// its titles painted (neither above frames: at most one a frame however many events came).
void BM_BookTabBarCountSecond(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    auto bar = shownBar();
    testsupport::PaintCounter paints;
    for (int i = 0; i < bar->allTitles().size(); ++i)
        bar->item(i)->installEventFilter(&paints);
    int event = 0;
    // Warm: the start scroll to the tickets (300 ms) is over, as a second after the panel opened.
    for (int i = 0; i < kEventsPerSecond; ++i) {
        countEvent(event++);
        clock.advance(1000 / kEventsPerSecond);
        QApplication::processEvents();
    }
    qint64 frames = 0;
    qint64 layouts = 0;
    qint64 paintPasses = 0;
    for (auto _ : state) {
        const qint64 framesBefore = FrameClock::instance().frames();
        const int layoutsBefore = bar->layouts();
        for (int i = 0; i < kEventsPerSecond; ++i) {
            countEvent(event++);
            const int before = paints.paints;
            QApplication::processEvents();
            clock.advance(1000 / kEventsPerSecond);
            QApplication::processEvents();
            paintPasses += paints.paints != before ? 1 : 0;
        }
        frames += FrameClock::instance().frames() - framesBefore;
        layouts += bar->layouts() - layoutsBefore;
    }
    const double seconds = double(state.iterations());
    state.counters["frames"] = benchmark::Counter(double(frames) / seconds);
    state.counters["layouts"] = benchmark::Counter(double(layouts) / seconds);
    state.counters["paint_passes"] = benchmark::Counter(double(paintPasses) / seconds);
    if (layouts > frames || paintPasses > frames)
        state.SkipWithError("the bar laid out or painted more often than the frames");
    bar.reset();
    QApplication::processEvents();
}
BENCHMARK(BM_BookTabBarCountSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
