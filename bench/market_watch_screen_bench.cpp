#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

constexpr int kSymbols = 300;
constexpr int kVisibleRows = 40;
constexpr double kQuotesPerSymbolPerSecond = 33;
constexpr int kRunMs = 1500;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size()))) - 1);
    return values[at];
}

// Times the paints of the list's viewport and notes when each one ends.
class PaintWatch final : public QObject
{
public:
    std::vector<double> frameMs;
    std::vector<qint64> paintEndsNs;
    QElapsedTimer clock;
    qint64 startNs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        startNs = clock.nsecsElapsed();
        static_cast<QWidget *>(watched)->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        const qint64 end = clock.nsecsElapsed();
        frameMs.push_back(double(end - startNs) / 1e6);
        paintEndsNs.push_back(end);
        return true;
    }
};

// 300 symbols quote at 33 Hz each into a list of which 40 rows are visible, every row
// flashing; the quotes come in bursts every 3 ms as a busy connection delivers them. The
// figures: paints per second (coalesced to the frame), the paint time per frame (median and
// 99th percentile), and the time from a visible symbol's quote to the end of the paint that
// shows it (99th percentile).
void runLiveQuotes(benchmark::State &state, bool coalesced)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    for (int i = 0; i < kSymbols; ++i) {
        auto symbol = std::make_shared<SymbolModel>();
        symbol->symbolName = QStringLiteral("SYM%1/USD").arg(i, 3, 10, QLatin1Char('0'));
        symbol->dec = 5;
        symbols.push_back(symbol);
        items.push_back(symbol);
    }
    MarketWatchRowsView view;
    view.rowModel()->setItems(items);
    view.resize(378, int(view.rowDelegate()->rowHeight()) * kVisibleRows);
    view.show();
    QCoreApplication::processEvents();

    std::vector<double> frames;
    std::vector<double> latencies;
    double paintsPerSecond = 0;
    for (auto _ : state) {
        PaintWatch watch;
        watch.clock.start();
        view.viewport()->installEventFilter(&watch);
        // The quote time of each visible row's latest price not yet painted.
        std::vector<qint64> pendingNs(kVisibleRows, -1);
        std::size_t paintsSeen = 0;
        int next = 0;
        double price = 1.1;
        const double quotesPerBurst = kSymbols * kQuotesPerSymbolPerSecond * 0.003;
        double owed = 0;
        QTimer burst;
        burst.setTimerType(Qt::PreciseTimer);
        burst.setInterval(3);
        QObject::connect(&burst, &QTimer::timeout, [&] {
            // Paints since the last burst show every quote made before they began.
            for (; paintsSeen < watch.paintEndsNs.size(); ++paintsSeen)
                for (qint64 &quoted : pendingNs)
                    if (quoted >= 0 && quoted <= watch.paintEndsNs[paintsSeen]) {
                        latencies.push_back(double(watch.paintEndsNs[paintsSeen] - quoted) / 1e6);
                        quoted = -1;
                    }
            owed += quotesPerBurst;
            for (; owed >= 1; owed -= 1) {
                SymbolModel &s = *symbols[std::size_t(next)];
                price += 0.00001 * ((next * 7919) % 5 - 2);
                s.setBid(price);
                s.setAsk(price + 0.0002);
                s.bidPrice.priceText.set(QString::number(price, 'f', 5));
                s.askPrice.priceText.set(QString::number(price + 0.0002, 'f', 5));
                if (!coalesced)
                    view.rowModel()->flush();
                if (next < kVisibleRows && pendingNs[std::size_t(next)] < 0)
                    pendingNs[std::size_t(next)] = watch.clock.nsecsElapsed();
                next = (next + 1) % kSymbols;
            }
        });
        burst.start();
        QEventLoop loop;
        QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
        loop.exec();
        burst.stop();
        view.viewport()->removeEventFilter(&watch);
        frames.insert(frames.end(), watch.frameMs.begin(), watch.frameMs.end());
        paintsPerSecond = double(watch.frameMs.size()) * 1000.0 / kRunMs;
    }
    state.counters["paints_per_s"] = paintsPerSecond;
    state.counters["frame_ms_median"] = percentile(frames, 0.5);
    state.counters["frame_ms_p99"] = percentile(frames, 0.99);
    state.counters["quote_to_pixel_ms_p99"] = percentile(latencies, 0.99);
    state.counters["quote_to_pixel_ms_median"] = percentile(latencies, 0.5);
    state.counters["rows_painted"] = double(view.rowDelegate()->paintedRows());
}

void BM_MarketWatchListLiveQuotes(benchmark::State &state)
{
    runLiveQuotes(state, true);
}
// Baseline: the same list told of every quote at once, as a model without the frame would.
void BM_MarketWatchListLiveQuotesEachQuoteTold(benchmark::State &state)
{
    runLiveQuotes(state, false);
}
BENCHMARK(BM_MarketWatchListLiveQuotes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_MarketWatchListLiveQuotesEachQuoteTold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
