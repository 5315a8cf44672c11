#include <benchmark/benchmark.h>

#include "state/session.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "common/mds/business_manager.h"
#include "common/storage/sp_utils.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <simserver/demo_pki.h>
#include <simserver/sim_server.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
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

// The longest single turn of the event loop seen by spin: how long one step held the UI thread.
double longestTurnMs = 0;

template <class Pred>
bool spin(Pred done, int limitMs = 20000)
{
    QElapsedTimer limit;
    limit.start();
    QElapsedTimer turn;
    while (!done() && limit.elapsed() < limitMs) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurnMs = std::max(longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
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
// the readiness wait is empty) and the stored sign-in. The baseline is one back-office request
// on the same server, so the ratio says how many round trips' worth the sign-in costs.
struct SignInRig {
    QTemporaryDir dir;
    std::unique_ptr<simserver::SimServer> server;
    QString host;
    bool ok = false;

    SignInRig()
    {
        ensureApplication();
        simserver::DemoPki pki;
        QString error;
        if (!simserver::ensureDemoPki(dir.filePath(QStringLiteral("pki")), pki, &error))
            return;
        mds::TlsSettings::instance().setExtraCaFile(pki.caCert);
        if (!QCoro::waitFor(SpUtils::instance().init(dir.filePath(QStringLiteral("prefs")))))
            return;
        simserver::ServerConfig config;
        config.certificateFile = pki.serverCert;
        config.privateKeyFile = pki.serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        if (!server->listen())
            return;
        server->fixtures().loginReply["WL_info"] = Json{{"Settings", {{"version", 1}}}};
        host = QStringLiteral("localhost:%1").arg(server->port());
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
    double longest = 0;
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
        longestTurnMs = 0;
        vm.startLoginProcess();
        detach(vm.signInHalvex(&page, false));
        if (!spin([&] { return page.done || page.failed || !vm.isLoggingIn; }) || !page.done) {
            state.SkipWithError("the sign-in did not complete");
            break;
        }
        state.PauseTiming();
        longest = std::max(longest, longestTurnMs);
        vm.dismissLoadingAndCancelTimer();
        BusinessManager::instance().clear();
        SignInHelper::clear();
        spin([] { return false; }, 20);
        state.ResumeTiming();
    }
    state.counters["longest_ui_turn_ms"] = longest;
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
