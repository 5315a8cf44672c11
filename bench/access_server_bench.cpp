#include <benchmark/benchmark.h>

#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/access_servers/widgets/access_server_list_widget.h"
#include "state/session.h"

#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <QApplication>

#include <memory>
#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

QCoro::Task<bool> echoAfter(qint64 ms, std::shared_ptr<mds::CancelToken> token)
{
    co_await mds::Clock::instance().delay(ms);
    co_return !token->isCancelled();
}

// One latency round on the UI thread with the list open: the echoes leave together, answer
// on the test clock, their rows repaint in the open list, and the next round is scheduled and
// started. The network is not part of it (the echoes answer from the test clock), so the time
// is the terminal's own per round. rows: range(0).
void BM_AccessServerRound(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    UserInfo &user = Session::instance().userInfo();
    user = UserInfo();
    user.displayHost = user.hostUrl = QStringLiteral("ap0.example:8443");
    for (int i = 1; i < state.range(0); ++i)
        user.accessServers.push_back({QStringLiteral("AP%1").arg(i), QStringLiteral("ap%1.example:8443").arg(i)});
    auto model = std::make_unique<AccessServerViewModel>();
    model->setCommandGate([] { return true; });
    model->setForegroundGate([] { return true; });
    model->setUpdateGate([] { return true; });
    int turn = 0;
    model->setEchoSender([&turn](QString, bool, std::shared_ptr<mds::CancelToken> token, int) {
        // Latencies move between rounds, so every row repaints every round.
        return echoAfter(100 + (turn % 7) * 20, std::move(token));
    });
    model->setPingIntervalSeconds(AccessServerViewModel::kOpenListIntervalSeconds);
    auto list = std::make_unique<AccessServerListWidget>(model.get(), [](const QString &, int) {});
    list->show();
    QApplication::processEvents();
    std::function<void()> next;
    next = [&] { model->ping(model->accessServers(), next); };
    next();
    for (auto _ : state) {
        clock.advance(300);
        QApplication::processEvents();
        ++turn;
        clock.advance(qint64(AccessServerViewModel::kOpenListIntervalSeconds) * 1000);
    }
    state.counters["timers"] = clock.activeTimers();
    model->stopAndClear();
    list.reset();
    model.reset();
    QApplication::processEvents();
    user = UserInfo();
}
BENCHMARK(BM_AccessServerRound)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// Baseline: the same clock steps and event-loop turn with nothing scheduled on them.
void BM_AccessServerRoundBaseline(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    for (auto _ : state) {
        clock.advance(300);
        QApplication::processEvents();
        clock.advance(qint64(AccessServerViewModel::kOpenListIntervalSeconds) * 1000);
    }
}
BENCHMARK(BM_AccessServerRoundBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
