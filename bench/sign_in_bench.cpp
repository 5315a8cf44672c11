#include <benchmark/benchmark.h>

#include "state/session.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "bridge/business_manager.h"
#include "foundation/storage/sp_utils.h"
#include "simserver_process.h"

#include <simserver/sim_server.h>

#include <ravlen_mds/communication/tls_settings.h>

#include <QCoreApplication>
#include <QTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ravlen_bench";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the whole run
}

// The longest single turn of the event loop while the sign-in runs: how long one batch of ready
// events held the UI thread, as the thread's own processor time. The loop sleeps until events
// arrive, so a turn is work, never waiting; processor time rather than wall time, because on a
// loaded machine the wall time also counts the moments the core was given to another process.
// Under callgrind (--dump-after=QEventDispatcherGlib::processEvents) each turn is one dump, so
// the same turns can be counted in instructions.
double longestTurnCpuMs = 0;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <class Pred>
bool spin(Pred done, int limitMs = 20000)
{
    QElapsedTimer limit;
    limit.start();
    // Wakes the loop at the limit even when nothing else arrives.
    QTimer deadline;
    deadline.start(limitMs);
    while (!done() && limit.elapsed() < limitMs) {
        const double cpuStart = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        longestTurnCpuMs = std::max(longestTurnCpuMs, threadCpuMs() - cpuStart);
    }
    return done();
}

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

// The sign-in page's new-process steps without widgets.
class Page final : public SignInProcess
{
public:
    explicit Page(SignInViewModel &vm) : vm(vm) {}
    void signInOldProcess() override { failed = true; }
    void signInNewProcess() override { detach(vm.signInNew([this] { done = true; })); }
    void signInNewProcessAfterGetWLInfo() override { failed = true; }
    void signIn2FAVerification() override { failed = true; }
    QCoro::Task<> signInCheckCert() override
    {
        failed = true;
        co_return;
    }
    SignInViewModel &vm;
    bool done = false;
    bool failed = false;
};

// One whole sign-in of the new process against the simulated server and back office over TLS
// on 127.0.0.1: from the press to the ready service (the reply names its execution mode, so
// the readiness wait is empty) and the stored sign-in. The server runs as its own process, as
// a broker's does, so the longest event-loop turn counts only the terminal's own steps (an
// in-process server would add its TLS handshakes and replies to the same thread). The baseline
// is one back-office request on the same server, so the ratio says how many round trips' worth
// the sign-in costs.
struct SignInRig {
    QTemporaryDir dir;
    bench_sim::SimServerProcess server;
    QString host;
    bool ok = false;

    SignInRig()
    {
        ensureApplication();
        const QString fixtures = dir.filePath(QStringLiteral("fixtures"));
        // The shipped fixtures with white-label information in the login reply, so the sign-in
        // takes the new process's plain road.
        if (!bench_sim::copyFixtures(simserver::defaultFixturesDir(), fixtures, [](Json &server) {
                server["loginReply"]["WL_info"] = Json{{"Settings", {{"version", 1}}}};
            }))
            return;
        if (!server.start(dir.filePath(QStringLiteral("pki")), fixtures))
            return;
        mds::TlsSettings::instance().setExtraCaFile(server.caFile);
        if (!QCoro::waitFor(SpUtils::instance().init(dir.filePath(QStringLiteral("prefs")))))
            return;
        host = server.host;
        ok = true;
    }
};

SignInRig &rig()
{
    static SignInRig instance;
    return instance;
}

void BM_SignInPressToReady(benchmark::State &state)
{
    if (!rig().ok) {
        state.SkipWithError("no simulated server");
        return;
    }
    double longestCpu = 0;
    for (auto _ : state) {
        Session::instance().userInfo() = UserInfo();
        Session::instance().userInfo().displayHost = rig().host;
        Session::instance().userInfo().hostUrl = rig().host;
        Session::instance().loginDone = false;
        SignInViewModel vm;
        Page page(vm);
        SignIn form;
        form.account = QStringLiteral("demo1001");
        form.password = QStringLiteral("demo-pass-1001");
        form.host = rig().host;
        vm.signIn.set(form);
        vm.rememberPassword.set(true);
        // The press itself is a turn too: everything the sign-in runs before its first wait.
        const double pressStart = threadCpuMs();
        vm.startLoginProcess();
        detach(vm.signInHalvex(&page, false));
        longestTurnCpuMs = threadCpuMs() - pressStart;
        if (!spin([&] { return page.done || page.failed || !vm.isLoggingIn; }) || !page.done) {
            state.SkipWithError("the sign-in did not complete");
            break;
        }
        state.PauseTiming();
        longestCpu = std::max(longestCpu, longestTurnCpuMs);
        vm.dismissLoadingAndCancelTimer();
        BusinessManager::instance().clear();
        SignInHelper::clear();
        // Let the sign-out finish closing its socket (the close pause), as it has long done
        // before a trader signs in again.
        spin([] { return false; }, 700);
        state.ResumeTiming();
    }
    state.counters["longest_ui_turn_cpu_ms"] = longestCpu;
    state.SetLabel("press to ready");
}
BENCHMARK(BM_SignInPressToReady)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_SignInBaselineOneBackOfficeRequest(benchmark::State &state)
{
    if (!rig().ok) {
        state.SkipWithError("no simulated server");
        return;
    }
    for (auto _ : state) {
        const BoSignInResult result = QCoro::waitFor(
            SignInHelper::signInToBO(QStringLiteral("demo1001"), nullptr, rig().host, QStringLiteral("demo-pass-1001")));
        benchmark::DoNotOptimize(result.value);
    }
}
BENCHMARK(BM_SignInBaselineOneBackOfficeRequest)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
