#include <benchmark/benchmark.h>

#include "business/main/ticker/ticker_tape_strip.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QEvent>

#include <ctime>
#include <memory>

#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

// The demo market watch: 313 symbols, every one quoting 33 times a second as on the busy market
// of the whole-terminal benchmark, i.e. about 258 quotes in each 25 ms step of the tape.
constexpr int kSymbols = 313;
constexpr int kQuotesPerSymbolPerSecond = 33;
// The socket hands quotes over in several reads between two steps; the event loop turns after
// each, so a widget that repaints for every change paints that often.
constexpr int kReadsPerStep = 8;
constexpr int kStepsPerSecond = 1000 / TickerTapeStrip::kStepMs;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<SymbolModelPtr> marketWatchRows()
{
    static const char *const kCodes[] = {"EUR", "USD", "GBP", "JPY", "CHF", "AUD", "NZD", "CAD", "XAU", "XAG",
                                         "SEK", "NOK", "HKD", "SGD", "ZAR", "MXN", "TRY", "PLN"};
    std::vector<SymbolModelPtr> rows;
    for (int i = 0; i < kSymbols; ++i) {
        auto row = std::make_shared<SymbolModel>();
        row->symbolName = QString::fromLatin1(kCodes[i % 18]) + QString::fromLatin1(kCodes[(i / 18 + i + 1) % 18])
                          + (i >= 18 * 17 ? QStringLiteral(".m") : QString()) + QString::number(i);
        row->bidPrice.price = QStringLiteral("1.%1").arg(10000 + i);
        row->bidPrice.update();
        row->rateModel.price = QStringLiteral("+0.%1%").arg(i % 100, 2, 10, QLatin1Char('0'));
        row->rateModel.priceType = i % 2 ? PriceType::up : PriceType::down;
        row->rateModel.update();
        rows.push_back(row);
    }
    return rows;
}

// Counts the strip's paint events.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// One second of the tape on the terminal's clock: 40 steps, each step's quotes in several reads
// with the event loop turning after each, then the step's timer and its paint. Every quote moves
// a bid; every third one moves the daily change too.
[[gnu::noinline]] void tickerTapeSecond(mds::ManualClock &clock, const std::vector<SymbolModelPtr> &rows,
                                        bool quoting, int &quote)
{
    const int quotesPerRead = kSymbols * kQuotesPerSymbolPerSecond / kStepsPerSecond / kReadsPerStep;
    for (int step = 0; step < kStepsPerSecond; ++step) {
        for (int read = 0; read < kReadsPerStep; ++read) {
            for (int i = 0; quoting && i < quotesPerRead; ++i, ++quote) {
                SymbolModel &row = *rows[std::size_t(quote % kSymbols)];
                const int tick = quote / kSymbols;
                row.bidPrice.price = QStringLiteral("1.%1").arg(10000 + (quote * 7 + tick * 13) % 9000);
                row.bidPrice.update();
                if (quote % 3 == 0) {
                    row.rateModel.price = QStringLiteral("+0.%1%").arg(tick % 100, 2, 10, QLatin1Char('0'));
                    row.rateModel.priceType = tick % 2 ? PriceType::up : PriceType::down;
                    row.rateModel.update();
                }
            }
            QApplication::processEvents();
        }
        clock.advance(TickerTapeStrip::kStepMs);
        QApplication::processEvents();
    }
}

// The measured second, out of line so that callgrind can collect exactly it and not the warm-up
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measuredSecond*').
[[gnu::noinline]] void measuredSecond(mds::ManualClock &clock, const std::vector<SymbolModelPtr> &rows, bool quoting,
                                      int &quote)
{
    tickerTapeSecond(clock, rows, quoting, quote);
}

// The ticker tape fed with the demo market watch on a 1,280-pixel window, as in the terminal.
// mode: 0 scrolling on the busy market, 1 scrolling with the market paused, 2 standing still
// (the pointer over it) on the busy market; 3, the floor: the busy market's quotes with the
// strip fed no symbol. Counters: core_pct, the processor time of one such
// second as a share of one core; paints_per_s, the strip's paint events in it.
void BM_TickerTapeMarketWatch(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    const int mode = int(state.range(0));
    mds::ManualClock clock;
    clock.install();
    const std::vector<SymbolModelPtr> rows = marketWatchRows();
    auto strip = std::make_unique<TickerTapeStrip>(mode == 3 ? std::vector<SymbolModelPtr>{} : rows, true, nullptr,
                                                   nullptr);
    strip->resize(1280, TickerTapeStrip::kHeight);
    PaintCounter counter;
    strip->installEventFilter(&counter);
    strip->show();
    QApplication::processEvents();
    // The offscreen platform's pointer rests at the window's corner, over the strip.
    strip->_setHovering(mode == 2);
    if (strip->running() != (mode < 2)) {
        state.SkipWithError("the strip does not run as the mode asks");
        return;
    }
    int quote = 0;
    // Warm: a turn's texts measured once, as after the first second in the terminal.
    tickerTapeSecond(clock, rows, mode != 1, quote);
    counter.paints = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        measuredSecond(clock, rows, mode != 1, quote);
        cpu += cpuSeconds() - start;
    }
    state.counters["core_pct"] = benchmark::Counter(100.0 * cpu / double(state.iterations()));
    state.counters["paints_per_s"] = benchmark::Counter(double(counter.paints) / double(state.iterations()));
    strip.reset();
}
BENCHMARK(BM_TickerTapeMarketWatch)->ArgName("mode")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
