#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "sparkline_history.h"
#include "support/paint_counter.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/util/clock.h>
#include <simserver/demo_market.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gui_app.h"
#include "demo_symbols.h"

namespace {

using bench_gui::ensureGuiApplication;

constexpr int kSymbols = 300;
constexpr int kVisibleRows = 40;
constexpr int kQuotesPerSymbolPerSecond = 33;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size()))) - 1);
    return values[at];
}

// The thread's own processor time: on a shared machine the wall time of a frame also counts the
// moments the core was given to another process.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The demo market's first kSymbols symbols.
std::vector<mds::SymbolPtr> demoSymbols()
{
    return bench_demo::demoSymbols(kSymbols);
}

// Every symbol of the market shown in the market watch, in its groups, no service client (the
// quotes are handed to the view model as the service delivers them).
struct ShownMarket {
    ShownMarket() : symbols(demoSymbols())
    {
        AppConfigs::instance().serverKind = 0;
        Session::instance().newLoginProcess = true;
        vm = std::make_unique<TradeListViewModel>(nullptr);
        TradeManager::instance().boSymbolRet = true;
        Json shown = Json::array();
        for (const mds::SymbolPtr &s : symbols)
            shown.push_back(s->code.toStdString());
        vm->_parseNetworkData(Json{{"default_symbol_list", shown}, {"fav_symbol_list", Json::array()}}, symbols);
    }
    ~ShownMarket()
    {
        vm->clear();
        symbolMap().clear();
        TradeManager::instance().clear();
        TradeSymbolStorageV2Manager::instance().reset();
    }
    // The rows the list page shows: each section's header followed by its symbols.
    std::vector<std::shared_ptr<TradeSymbolInterface>> rows() const
    {
        std::vector<std::shared_ptr<TradeSymbolInterface>> rows;
        for (const TradeListModelPtr &list : vm->usedTradeList) {
            if (!list || list->symbolModels.empty())
                continue;
            rows.push_back(list);
            rows.insert(rows.end(), list->symbolModels.begin(), list->symbolModels.end());
        }
        return rows;
    }

    std::vector<mds::SymbolPtr> symbols;
    std::unique_ptr<TradeListViewModel> vm;
};

QCoro::Task<mds::RequestResult> acceptedQuery()
{
    co_return mds::RequestResult{true, {}, Json::object()};
}

// The sparklines of the visible rows as the list page holds them: a day of hourly bars each
// from the history the manager asks for, then carried forward by every quote and published on
// the manager's own timer, painted through the list's frames.
struct ShownSparklines {
    ShownSparklines(mds::ManualClock &clock, const std::vector<mds::SymbolPtr> &symbols, MarketWatchRowsView &view)
    {
        for (const mds::SymbolPtr &s : symbols)
            byName.insert(s->code, s);
        SparklineEnvironment env;
        env.canExecuteCommands = [] { return true; };
        env.client = []() -> const void * { return reinterpret_cast<const void *>(quintptr(1)); };
        env.signInName = [] { return QStringLiteral("bench"); };
        env.hostUrl = [] { return QStringLiteral("host"); };
        env.tradingAccount = [] { return QStringLiteral("bench"); };
        env.pricingDomain = [](const QString &) { return QStringLiteral("domain:0"); };
        env.symbol = [this](const QString &name) { return byName.value(name); };
        env.priceMode = [] { return mds::OHLCPriceMode::b; };
        env.isShown = [](const SymbolModel &) { return true; };
        env.queryChart = [this](mds::ChartRequest request) {
            sent.push_back(request);
            return acceptedQuery();
        };
        manager = std::make_unique<MarketWatchSparklineDataManager>(
            [] { return std::vector<MarketWatchSparklineDataManager::ChartRequestSource>{}; },
            [] { return std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>>(
                     std::map<int, MarketWatchSparklineDataManager::PriorityChart>{}); },
            env, clock);
        lines = std::make_unique<MarketWatchSparklineView>(manager.get());
        view.showSparklines(lines.get());
        std::vector<SymbolModelPtr> shown;
        for (int row = view.visibleRows().first; row >= 0 && row <= view.visibleRows().second; ++row)
            if (SymbolModelPtr symbol = view.rowModel()->symbolPtrAt(row))
                shown.push_back(std::move(symbol));
        lines->setVisibleRows(shown);
        // The queries go out paced; each is answered with 24 hourly bars and the end mark.
        std::size_t answered = 0;
        for (int waited = 0; waited < 600'000 && answered < shown.size(); waited += 100) {
            clock.advance(100);
            for (; answered < sent.size(); ++answered) {
                const mds::ChartRequest &request = sent[answered];
                const mds::SymbolPtr symbol = byName.value(request.sym);
                answerDayOfHistory(*manager, request,
                                   [&](int h) { return (symbol ? symbol->bid : 1.0) * (1 + h % 5 * 0.001); });
            }
        }
        manager->flushPublishes();
    }
    ~ShownSparklines()
    {
        lines.reset();
        manager->dispose();
    }

    QHash<QString, mds::SymbolPtr> byName;
    std::vector<mds::ChartRequest> sent;
    std::unique_ptr<MarketWatchSparklineDataManager> manager;
    std::unique_ptr<MarketWatchSparklineView> lines;
};

// 300 symbols quote at 33 Hz each, as the service hands them to the market watch view model,
// into the list of the market watch column (its model, delegate and view at the column's width)
// with 40 rows visible, every visible price moving and flashing, and the visible rows' sparklines
// carried forward by the same quotes as on the list page. Time is a test clock moved a
// millisecond at a time: each step delivers the quotes due, fires the due timers (the list's
// frame, which also drives the flashes' fading) and then lets Qt deliver what it posted, so
// every repaint the list asks for is painted, on the real paint path, before the next step.
// Figures: paints of the list per second; the frame time (from the step's timers through the
// end of the paint) median and 99th percentile, as wall time and as the thread's processor
// time; the quote-to-pixel time of visible rows (test-clock time from the quote to the step
// that painted its row, plus that frame's wall time), median and 99th percentile; ui_busy, the
// wall time the whole run took over the simulated time (under 1 means the thread kept up, so
// the test clock stood for a real one).
void runLiveQuotes(benchmark::State &state, bool coalesced, int runMs)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    mds::ManualClock clock(QDateTime::currentMSecsSinceEpoch());
    clock.install();
    ShownMarket market;
    MarketWatchRowsView view;
    view.rowModel()->setItems(market.rows());
    view.resize(MarketWatchPage::kContentWidth, int(view.rowDelegate()->rowHeight()) * kVisibleRows);
    view.show();
    QCoreApplication::processEvents();
    clock.advance(1000);
    QCoreApplication::processEvents();
    ShownSparklines sparklines(clock, market.symbols, view);
    QCoreApplication::processEvents();

    // The visible symbols' rows.
    std::unordered_map<const mds::Symbol *, int> visibleRow;
    for (int row = view.visibleRows().first; row >= 0 && row <= view.visibleRows().second; ++row)
        if (const SymbolModel *s = view.rowModel()->symbolAt(row); s && s->symbol)
            visibleRow.emplace(s->symbol.get(), row);

    auto quotes = bench_demo::steppingQuotes(market.symbols);

    std::vector<double> frames;
    std::vector<double> frameCpus;
    std::vector<double> latencies;
    double paintsPerSecond = 0;
    double busy = 0;
    qint64 rowsTold = 0;
    for (auto _ : state) {
        testsupport::PaintCounter counter;
        view.viewport()->installEventFilter(&counter);
        // Per visible row: the test-clock time of its oldest quote not yet taken by a frame,
        // and of the oldest taken but not yet painted.
        std::vector<qint64> quotedMs(std::size_t(view.rowModel()->rowCount()), -1);
        std::vector<qint64> takenMs(quotedMs.size(), -1);
        std::vector<int> waiting;
        const int firstFlushes = view.rowModel()->flushes();
        const qint64 firstTold = view.rowModel()->rowsTold();
        int side = 0;
        std::size_t next = 0;
        qint64 owed = 0;  // quotes owed, in thousandths
        QElapsedTimer wall;
        QElapsedTimer frameWall;
        wall.start();
        for (int ms = 0; ms < runMs; ++ms) {
            owed += kSymbols * kQuotesPerSymbolPerSecond;
            for (; owed >= 1000; owed -= 1000) {
                mds::MarketData &q = quotes[side][next];
                q.serverTimeMs = clock.nowMs();
                market.vm->onMarketData(q);
                sparklines.manager->_onQuote(q);
                if (const auto it = visibleRow.find(q.symbol.get()); it != visibleRow.end()) {
                    qint64 &quoted = quotedMs[std::size_t(it->second)];
                    if (quoted < 0) {
                        quoted = clock.nowMs();
                        waiting.push_back(it->second);
                    }
                }
                if (!coalesced)
                    view.rowModel()->flush();
                if (++next == quotes[side].size()) {
                    next = 0;
                    side ^= 1;
                }
            }
            const int flushesBefore = view.rowModel()->flushes();
            const int paintsBefore = counter.paints;
            frameWall.start();
            const double frameCpu0 = threadCpuMs();
            if (!coalesced)
                view.rowModel()->flush();
            clock.advance(1);
            // A frame took every quote it found marked.
            if (view.rowModel()->flushes() != flushesBefore) {
                for (int row : waiting)
                    if (takenMs[std::size_t(row)] < 0)
                        takenMs[std::size_t(row)] = quotedMs[std::size_t(row)];
                for (int row : waiting)
                    quotedMs[std::size_t(row)] = -1;
                waiting.clear();
            }
            QCoreApplication::sendPostedEvents();
            if (counter.paints == paintsBefore)
                continue;
            const double frameMs = double(frameWall.nsecsElapsed()) / 1e6;
            frames.push_back(frameMs);
            frameCpus.push_back(threadCpuMs() - frameCpu0);
            for (qint64 &taken : takenMs)
                if (taken >= 0) {
                    latencies.push_back(double(clock.nowMs() - taken) + frameMs);
                    taken = -1;
                }
        }
        busy = double(wall.nsecsElapsed()) / 1e6 / runMs;
        view.viewport()->removeEventFilter(&counter);
        paintsPerSecond = counter.paints * 1000.0 / runMs;
        rowsTold = view.rowModel()->rowsTold() - firstTold;
        state.counters["frames_told"] = view.rowModel()->flushes() - firstFlushes;
    }
    state.counters["paints_per_s"] = paintsPerSecond;
    state.counters["frame_ms_median"] = percentile(frames, 0.5);
    state.counters["frame_ms_p99"] = percentile(frames, 0.99);
    state.counters["frame_cpu_ms_median"] = percentile(frameCpus, 0.5);
    state.counters["frame_cpu_ms_p99"] = percentile(frameCpus, 0.99);
    state.counters["quote_to_pixel_ms_median"] = percentile(latencies, 0.5);
    state.counters["quote_to_pixel_ms_p99"] = percentile(latencies, 0.99);
    state.counters["ui_busy"] = busy;
    state.counters["rows_told"] = double(rowsTold);
    state.counters["visible_symbols"] = double(visibleRow.size());
    // The visible rows that drew a line.
    int withLine = 0;
    for (const auto &[symbol, row] : visibleRow)
        if (const auto *points = sparklines.lines->points(view.rowModel()->symbolAt(row)); points && points->size() >= 2)
            ++withLine;
    state.counters["sparklines"] = withLine;
}

void BM_MarketWatchListLiveQuotes(benchmark::State &state)
{
    runLiveQuotes(state, true, 3000);
}
// Baseline: the same list told of every quote at once, as a model without the frame would (a
// shorter run: it paints about 500 times a second).
void BM_MarketWatchListLiveQuotesEachQuoteTold(benchmark::State &state)
{
    runLiveQuotes(state, false, 1000);
}
BENCHMARK(BM_MarketWatchListLiveQuotes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MarketWatchListLiveQuotesEachQuoteTold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
