#include <benchmark/benchmark.h>

#include "app/app_context.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/sign_in_sequence.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "bridge/business_manager.h"
#include "foundation/storage/sp_utils.h"
#include "simserver_process.h"
#include "state/session.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include "simserver/mt_mode.h"
#include "simserver/sim_server.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/communication/tls_settings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <memory>

namespace {

constexpr int kTickets = 250;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <class Pred>
bool spinUntil(Pred done, int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    QTimer deadline;  // wakes the loop at the limit even when nothing else arrives
    deadline.start(limitMs);
    while (!done() && limit.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

void runFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The sign-in page's screen without widgets: the sequence signs in as the page's does.
class BridgeSignInScreen final : public SignInScreen
{
public:
    void refresh() override {}
    QCoro::Task<bool> selectWebCaCertificate(QString) override { co_return false; }
    QCoro::Task<> checkWebCaCertificate() override { co_return; }
    void goToCodePage() override { failed = true; }
    void signedIn() override { done = true; }
    bool done = false;
    bool failed = false;
};

int ticketsHeld()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz && biz->ams() ? int(biz->ams()->getTicketInfo().size()) : 0;
}

// The terminal signed in to the simulated MetaTrader 5 bridge in its own process over a loopback
// TLS websocket, as a trader signs in, with the account's trades opened by the bridge.
struct BridgeRig {
    QTemporaryDir dir;
    bench_sim::SimServerProcess server;
    std::unique_ptr<SignInViewModel> vm;
    BridgeSignInScreen screen;
    std::unique_ptr<SignInSequence> sequence;
    QString error;
    bool ok = false;

    BridgeRig()
    {
        const QString fixtures = dir.filePath(QStringLiteral("fixtures"));
        if (!bench_sim::copyFixtures(simserver::defaultFixturesDir(), fixtures, [](Json &) {})) {
            error = QStringLiteral("fixtures not written");
            return;
        }
        if (!server.start(dir.filePath(QStringLiteral("pki")), fixtures,
                          {QStringLiteral("--demo-market"), QStringLiteral("mt5"), QStringLiteral("--demo-symbols"),
                           QStringLiteral("1")})) {
            error = QStringLiteral("no simulated server");
            return;
        }
        mds::TlsSettings::instance().setExtraCaFile(server.caFile);
        if (!QCoro::waitFor(SpUtils::instance().init(dir.filePath(QStringLiteral("prefs"))))) {
            error = QStringLiteral("no preference store");
            return;
        }
        ok = signIn();
    }

    ~BridgeRig()
    {
        if (vm)
            vm->dismissLoadingAndCancelTimer();
        Session::instance().mainPageReady = false;
        BusinessManager::instance().clear();
        SignInHelper::clear();
        runFor(300);  // the sign-out closes its socket
        sequence.reset();
        vm.reset();
        server.stop();
    }

    bool signIn()
    {
        Session::instance().userInfo() = UserInfo();
        Session::instance().userInfo().displayHost = server.host;
        Session::instance().userInfo().hostUrl = server.host;
        Session::instance().loginDone = false;
        vm = std::make_unique<SignInViewModel>();
        sequence = std::make_unique<SignInSequence>(*vm, screen);
        SignIn form;
        form.account = simserver::MtMode::kLogin;
        form.password = simserver::MtMode::kPassword;
        form.host = server.host;
        vm->signIn.set(form);
        vm->rememberPassword.set(false);  // nothing of the benchmark's sign-in is kept
        QCoro::Task<bool> started = sequence->start();
        if (!spinUntil([&] { return screen.done || screen.failed; }, 120000) || !screen.done) {
            error = QStringLiteral("the sign-in did not complete");
            return false;
        }
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        if (!spinUntil([&] { return biz && biz->basicBiz()->initSeqDone() && !biz->symbolDict()->isEmpty(); }, 120000)) {
            error = QStringLiteral("the account's symbols did not arrive");
            return false;
        }
        Session::instance().mainPageReady = true;
        return true;
    }

    // One command to the bridge and its answer line.
    QByteArray command(const QByteArray &line)
    {
        server.process.write(line + '\n');
        server.process.waitForBytesWritten(5000);
        return server.readLine();
    }
};

// A bulk close of 250 tickets on the MetaTrader 5 bridge, told by the simulated bridge in its own
// process over a loopback TLS websocket: 500 "ExecRp" (each ticket's closing market order placed
// and its position deleted), from the frames to the 250 notices and trade messages of the
// closing orders. Figure: the UI thread's processor time per 100 reports (target: under 50 ms),
// with the same thread's time over an idle window of the same length as its floor.
static void BM_MtBulkCloseReportsToNotices(benchmark::State &state)
{
    BridgeRig rig;
    if (!rig.ok) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    QWidget window;
    window.resize(1280, 800);
    new OverlayHost(&window);
    window.show();
    double busyMs = 0;
    double idleMs = 0;
    int notices = 0;
    int reports = 0;
    for (auto _ : state) {
        if (!rig.command("mt-open " + QByteArray::number(kTickets)).startsWith("mt-opened")
            || !spinUntil([] { return ticketsHeld() == kTickets; }, 60000)) {
            state.SkipWithError("the bridge's trades did not reach the pools");
            break;
        }
        runFor(200);
        ToastUtilsDesktop::hide();
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        const QByteArray closed = rig.command("mt-close-all");
        reports = closed.mid(10).toInt();
        // The pools are looked at only once every notice is in: a look copies every ticket.
        const bool told = spinUntil(
            [] { return ToastUtilsDesktop::messages().size() >= kTickets && ticketsHeld() == 0; }, 60000);
        busyMs = 1000.0 * (threadCpuSeconds() - cpuStart);
        const qint64 wallMs = wall.elapsed();
        notices = int(ToastUtilsDesktop::messages().size());
        if (!told) {
            state.SkipWithError("the closes were not all told");
            break;
        }
        const double idleStart = threadCpuSeconds();
        runFor(int(wallMs));
        idleMs = 1000.0 * (threadCpuSeconds() - idleStart);
        ToastUtilsDesktop::hide();
    }
    state.counters["reports"] = reports;
    state.counters["notices"] = notices;
    state.counters["ui_ms_per_100_reports"] = reports > 0 ? busyMs * 100.0 / reports : 0;
    state.counters["idle_ui_ms_same_window"] = idleMs;
}
BENCHMARK(BM_MtBulkCloseReportsToNotices)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
