#include <benchmark/benchmark.h>

#include "app/app_context.h"
#include "app/session_scope.h"

#include "business/main/status_bar/bottom_status_bar_view_model.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/ticker/ticker_tape_strip.h"
#include "bridge/business_manager.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <QApplication>

#include <ctime>
#include <memory>
#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<SymbolModelPtr> symbols(int count)
{
    std::vector<SymbolModelPtr> rows;
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<SymbolModel>();
        row->symbolName = QStringLiteral("SYM%1USD").arg(i, 3, 10, QLatin1Char('0'));
        row->bidPrice.price = QStringLiteral("1.%1").arg(10000 + i);
        row->bidPrice.update();
        row->rateModel.price = QStringLiteral("+0.%1%").arg(i % 100, 2, 10, QLatin1Char('0'));
        row->rateModel.priceType = i % 2 ? PriceType::up : PriceType::down;
        row->rateModel.update();
        rows.push_back(row);
    }
    return rows;
}

// Signed in to a server eight hours ahead of UTC while it lives: the status bar refreshes and
// shows that server's time.
class SignedIn
{
public:
    SignedIn() : _saved(Session::instance().userInfo())
    {
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = QStringLiteral("localhost:8443");
        user.account = QStringLiteral("1001");
        user.password = QStringLiteral("pw");
        user.token = QStringLiteral("tok");
        user.boToken = QStringLiteral("bo");
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        BusinessManager::instance().biz()->basicBiz()->serverInfo.offsetMinutes = 480;
    }
    ~SignedIn()
    {
        BusinessManager::instance().clear();
        mds::Microtasks::drain();
        QApplication::processEvents();
        Session::instance().userInfo() = _saved;
    }
    SignedIn(const SignedIn &) = delete;
    SignedIn &operator=(const SignedIn &) = delete;
    bool ok() const { return Session::instance().canUpdate(); }

private:
    UserInfo _saved;
};

// One second of the ticker tape on a 1,600-pixel window: 40 steps of its 25 ms timer, each
// painted, and ten bid prices changing at every step. The counter "core_pct" is the processor
// time of that second as a share of one core. symbols: range(0).
void BM_TickerTapeOneSecond(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    const std::vector<SymbolModelPtr> rows = symbols(int(state.range(0)));
    auto strip = std::make_unique<TickerTapeStrip>(rows, true, nullptr, nullptr);
    strip->resize(1600, TickerTapeStrip::kHeight);
    strip->show();
    QApplication::processEvents();
    int quote = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        for (int step = 0; step < 40; ++step) {
            for (int i = 0; i < 10 && !rows.empty(); ++i) {
                SymbolModel &row = *rows[std::size_t(quote++ % int(rows.size()))];
                row.bidPrice.price = QStringLiteral("1.%1").arg(10000 + quote % 9000);
                row.bidPrice.update();
            }
            clock.advance(TickerTapeStrip::kStepMs);
            strip->repaint();
        }
        cpu += cpuSeconds() - start;
    }
    state.counters["core_pct"] = benchmark::Counter(100.0 * cpu / double(state.iterations()));
    strip.reset();
}
BENCHMARK(BM_TickerTapeOneSecond)->Arg(100)->Unit(benchmark::kMillisecond);

// Baseline: the same strip standing still (pointer over it), painted 40 times a second.
void BM_TickerTapeStillPainted(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    auto strip = std::make_unique<TickerTapeStrip>(symbols(100), true, nullptr, nullptr);
    strip->resize(1600, TickerTapeStrip::kHeight);
    strip->show();
    strip->_setHovering(true);
    QApplication::processEvents();
    for (auto _ : state)
        for (int step = 0; step < 40; ++step)
            strip->repaint();
}
BENCHMARK(BM_TickerTapeStillPainted)->Unit(benchmark::kMillisecond);

// The status bar's one-second tick: the server time, the city's date and time with its zone
// abbreviation, the latency, and the bar painted again.
void BM_StatusBarClockTick(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    SignedIn signedIn;
    if (!signedIn.ok()) {
        state.SkipWithError("the status bar does not refresh signed in");
        return;
    }
    // The bar of a signed-in session, as the main window gives it.
    auto bar = std::make_unique<BottomStatusBarWidget>(&AppContext::current()->sessionScope().open());
    bar->resize(1400, BottomStatusBarWidget::kHeight);
    bar->show();
    QApplication::processEvents();
    for (auto _ : state) {
        clock.advance(1000);
        bar->repaint();
    }
    bar.reset();
    AppContext::current()->sessionScope().end();
}
BENCHMARK(BM_StatusBarClockTick)->Unit(benchmark::kMicrosecond);

// The tick's texts alone, without painting.
void BM_StatusBarClockTexts(benchmark::State &state)
{
    mds::ManualClock clock;
    clock.install();
    SignedIn signedIn;
    BottomStatusBarViewModel model(nullptr);
    model.initTime();
    for (auto _ : state) {
        clock.setNow(clock.nowMs() + 1000);
        model.updateData();
    }
    model.clear();
}
BENCHMARK(BM_StatusBarClockTexts)->Unit(benchmark::kMicrosecond);

} // namespace
