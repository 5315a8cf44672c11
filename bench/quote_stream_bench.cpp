#include "app/app_context.h"
#include "app/session_scope.h"
#include <benchmark/benchmark.h>

#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "bridge/business_manager.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"
#include "bridge/business_msg_handler.h"
#include "foundation/storage/sp_utils.h"
#include "simserver_process.h"
#include "smoke_run.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include "simserver/demo_market.h"
#include "simserver/sim_server.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/communication/tls_settings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define RAVLEN_CALLGRIND_ZERO() CALLGRIND_ZERO_STATS
#define RAVLEN_CALLGRIND_DUMP(what) CALLGRIND_DUMP_STATS_AT(what)
#else
#define RAVLEN_CALLGRIND_ZERO()
#define RAVLEN_CALLGRIND_DUMP(what)
#endif

#include <ctime>
#include <memory>

namespace {

constexpr int kSymbols = 500;
constexpr int kPositions = 300;
constexpr int kTicketsPerPosition = 5;
constexpr int kTickMs = 10;
const QString kLogin = QStringLiteral("demo1001");

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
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

// Lets the client run untouched for ms: the event loop sleeps until the socket or a timer wakes it.
void runFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The sign-in page's new-process steps without widgets.
class StreamSignInPage final : public SignInProcess
{
public:
    explicit StreamSignInPage(SignInViewModel &vm) : vm(vm) {}
    void signInOldProcess() override { failed = true; }
    void signInNewProcess() override { started(vm.signInNew([this] { done = true; })); }
    void signInNewProcessAfterGetWLInfo() override { failed = true; }
    void signIn2FAVerification() override { failed = true; }
    QCoro::Task<> signInCheckCert() override
    {
        failed = true;
        co_return;
    }
    static void started(QCoro::Task<> &&task) { Q_UNUSED(task); }
    SignInViewModel &vm;
    bool done = false;
    bool failed = false;
};

// The account the stream re-values: one bought position of 5,000 units on each of the first 300
// symbols of the demo market, each with 5 tickets of 1,000 alternately bought and sold.
void addBook(Json &server, const std::vector<simserver::DemoSymbol> &symbols)
{
    Json positions = Json::array();
    Json tickets = Json::array();
    int id = 9000;
    for (int i = 0; i < kPositions; ++i) {
        const simserver::DemoSymbol &s = symbols[size_t(i)];
        const std::string code = s.code.toStdString();
        positions.push_back({{"acct", kLogin.toStdString()}, {"sym", code}, {"type", 1}, {"qty", 5000},
                             {"qtyTraded", 5000}, {"openAvgPx", s.mid}, {"openRefPx", 1}});
        for (int t = 0; t < kTicketsPerPosition; ++t)
            tickets.push_back({{"acct", kLogin.toStdString()}, {"tktId", std::to_string(++id)}, {"sym", code},
                               {"side", t % 2 ? "2" : "1"}, {"opPx", s.mid * (1 + 0.001 * t)}, {"opQty", 1000},
                               {"opCnvRt", 1}, {"status", 0}});
    }
    server["replies"]["NetPosReq"]["PositionAry"] = positions;
    server["replies"]["GetTickets"]["TicketAry"] = tickets;
}

// The terminal signed in to the simulated server in its own process over a loopback TLS
// websocket on a binary session, the way a trader signs in (the sign-in view model's new process,
// so the dispatcher, its acknowledgements, the display feed and its coalescing are configured
// from the server's replies), with the demo market of 500 symbols paced to `rate` quotes per
// second and the account's 300 positions of 5 tickets in the pools. The server takes "pause",
// "resume" and "count" on its standard input, so the client itself is never touched to quiet it.
struct StreamRig {
    QTemporaryDir dir;
    bench_sim::SimServerProcess server;
    std::unique_ptr<SignInViewModel> vm;
    std::unique_ptr<StreamSignInPage> page;
    QStringList codes;
    QString error;
    bool ok = false;
    qint64 symbolsReadyMs = -1;  // from the press to the symbol dictionary holding every row
    double symbolsReadyCpuMs = -1;  // the client process's processor time over the same span

    const int symbolCount;

    // handOver: give the kept symbol list to the handler as the main window's first frame does;
    // false when the benchmark opens the main window itself.
    explicit StreamRig(int rate, int symbolCount = kSymbols, bool handOver = true) : symbolCount(symbolCount)
    {
        simserver::DemoMarketConfig demo;
        demo.symbols = symbolCount;
        const std::vector<simserver::DemoSymbol> symbols = simserver::DemoMarket::makeSymbols(demo);
        for (const simserver::DemoSymbol &s : symbols)
            codes.push_back(s.code);
        const QString fixtures = dir.filePath(QStringLiteral("fixtures"));
        if (!bench_sim::copyFixtures(simserver::defaultFixturesDir(), fixtures, [&](Json &json) {
                json["loginReply"]["WL_info"] = Json{{"Settings", {{"version", 1}}}};
                addBook(json, symbols);
            })) {
            error = QStringLiteral("fixtures not written");
            return;
        }
        if (!server.start(dir.filePath(QStringLiteral("pki")), fixtures,
                          {QStringLiteral("--demo-market"), QStringLiteral("own"), QStringLiteral("--demo-symbols"),
                           QString::number(symbolCount), QStringLiteral("--quote-ms"), QString::number(kTickMs),
                           QStringLiteral("--quote-rate"), QString::number(rate),
                           QStringLiteral("--binary-sessions")})) {
            error = QStringLiteral("no simulated server");
            return;
        }
        mds::TlsSettings::instance().setExtraCaFile(server.caFile);
        if (!QCoro::waitFor(SpUtils::instance().init(dir.filePath(QStringLiteral("prefs"))))) {
            error = QStringLiteral("no preference store");
            return;
        }
        ok = signIn(handOver);
    }

    ~StreamRig()
    {
        if (vm)
            vm->dismissLoadingAndCancelTimer();
        Session::instance().mainPageReady = false;
        BusinessManager::instance().clear();
        SignInHelper::clear();
        runFor(300);  // the sign-out closes its socket
        page.reset();
        vm.reset();
        server.stop();
    }

    bool signIn(bool handOver)
    {
        QElapsedTimer sinceStart;
        sinceStart.start();
        const double cpuStart = processCpuSeconds();
        Session::instance().userInfo() = UserInfo();
        Session::instance().userInfo().displayHost = server.host;
        Session::instance().userInfo().hostUrl = server.host;
        Session::instance().loginDone = false;
        vm = std::make_unique<SignInViewModel>();
        page = std::make_unique<StreamSignInPage>(*vm);
        SignIn form;
        form.account = kLogin;
        form.password = QStringLiteral("demo-pass-1001");
        form.host = server.host;
        vm->signIn.set(form);
        vm->rememberPassword.set(false);  // nothing of the benchmark's sign-in is kept
        vm->startLoginProcess();
        StreamSignInPage::started(vm->signInHalvex(page.get(), false));
        if (!spinUntil([&] { return page->done || page->failed || !vm->isLoggingIn; }, 120000) || !page->done) {
            error = QStringLiteral("the sign-in did not complete");
            return false;
        }
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        const bool ready = spinUntil(
            [&] { return biz && biz->basicBiz()->initSeqDone() && biz->symbolDict()->length() == symbolCount; }, 120000);
        if (!ready) {
            error = QStringLiteral("the account's symbols did not arrive");
            return false;
        }
        symbolsReadyMs = sinceStart.elapsed();
        symbolsReadyCpuMs = 1000.0 * (processCpuSeconds() - cpuStart);
        // The main window's first frame asks for the account's orders, positions and tickets
        // with the symbol list it kept; without a window the bench hands the list over the same way.
        if (!handOver)
            return true;
        Session::instance().mainPageReady = true;
        if (BusinessMsgHandler *handler = BusinessManager::instance().appBizHandler()) {
            if (const std::shared_ptr<Session::SymbolList> parked = Session::instance().allSymbolInfos()) {
                const Session::SymbolList copy = *parked;
                handler->onSymbolInfo(copy);
            }
        }
        // The tickets held are a counter of the result: the figure is read with what arrived.
        spinUntil([&] { return ticketsHeld() == kPositions * kTicketsPerPosition; }, 5000);
        return true;
    }

    static int ticketsHeld()
    {
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        return biz && biz->ams() ? int(biz->ams()->getTicketInfo().size()) : 0;
    }

    void command(const char *line)
    {
        server.process.write(line);
        server.process.write("\n");
        server.process.waitForBytesWritten(5000);
    }

    qint64 quotesSent()
    {
        command("count");
        const QByteArray line = server.readLine();
        return line.startsWith("quotes-sent ") ? line.mid(12).toLongLong() : -1;
    }

    void subscribeAll(bool on)
    {
        if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz())
            biz->symbolSubscribe()->setSymNames(on ? codes : QStringList(), mds::EssentialSymbolType::market);
    }
};

struct Window {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    qint64 quotesSent = 0;
    qint64 displayed = 0;
    double corePercent() const { return wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0; }
};

// The client process's processor time over ms of wall time, the event loop free to sleep between
// frames as it does in the terminal. Under callgrind each window is one dump named by what.
Window measure(StreamRig &rig, int ms, const qint64 &displayed, const char *what)
{
    Window w;
    const qint64 sentBefore = rig.quotesSent();
    const qint64 displayedBefore = displayed;
    RAVLEN_CALLGRIND_ZERO();
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = processCpuSeconds();
    runFor(ms);
    w.cpuSeconds = processCpuSeconds() - cpuStart;
    w.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    RAVLEN_CALLGRIND_DUMP(what);
    w.quotesSent = rig.quotesSent() - sentBefore;
    w.displayed = displayed - displayedBefore;
    return w;
}

} // namespace

// End to end: the share of one core the terminal's process spends on a live price stream of
// 5,000 quotes/s spread over 500 symbols (50 quotes every 10 ms, each symbol 10 times a second)
// from the simulated server in its own process, over a loopback TLS websocket on a binary
// session, after a real sign-in; each quote is read from the socket, decoded, journalled,
// dispatched, acknowledged (the acknowledgement frame written to the socket), passed through the
// display feed's coalescing as the sign-in configured it, to the symbol's prices, the pools and
// a listener of the shown quotes. The server's replies give the account 300 positions of 5
// tickets; tickets_in_pools tells how many of those 1,500 tickets the pools held while the
// windows ran, so the figure re-values exactly that many.
// Baseline in the same run: the same signed-in client with the market paused (connected, every
// symbol still subscribed, no quotes). Counters: core_pct and idle_core_pct (process CPU time
// over wall time, in % of one core), the quotes the server sent per second of the window and
// the shown quotes the listener heard. Window: RAVLEN_QUOTE_STREAM_WINDOW_MS (default 1,000 ms;
// the reported figures use 4,000), after 1,000 ms of warm-up; rate: RAVLEN_QUOTE_STREAM_RATE
// (default 5,000). Under valgrind --tool=callgrind the idle and stream windows are dumped
// separately ("quote stream idle", "quote stream"), so instructions per quote are
// (stream - idle) / quotes sent.
static void BM_QuoteStreamOverTlsEndToEnd(benchmark::State &state)
{
    const int windowMs = envInt("RAVLEN_QUOTE_STREAM_WINDOW_MS", 1000);
    const int rate = envInt("RAVLEN_QUOTE_STREAM_RATE", 5000);
    StreamRig rig(rate);
    if (!rig.ok) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    qint64 displayed = 0;
    const mds::EventBus::Subscription listener =
        mds::businessEventBus().subscribe<mds::MarketData>(nullptr, [&](const mds::MarketData &) { ++displayed; });

    Window idle;
    Window stream;
    for (auto _ : state) {
        rig.subscribeAll(true);
        rig.command("pause");
        runFor(1000);  // the subscriptions answered, the last quotes drained
        idle = measure(rig, windowMs, displayed, "quote stream idle");
        rig.command("resume");
        runFor(1000);
        stream = measure(rig, windowMs, displayed, "quote stream");
    }
    if (stream.quotesSent <= 0 || stream.displayed <= 0) {
        state.SkipWithError("no quote reached the client");
        return;
    }
    state.counters["core_pct"] = stream.corePercent();
    state.counters["idle_core_pct"] = idle.corePercent();
    state.counters["quotes_per_s"] = double(stream.quotesSent) / stream.wallSeconds;
    state.counters["shown_per_s"] = double(stream.displayed) / stream.wallSeconds;
    state.counters["idle_quotes"] = double(idle.quotesSent);
    state.counters["us_cpu_per_quote"] = 1e6 * (stream.cpuSeconds - idle.cpuSeconds * stream.wallSeconds / idle.wallSeconds)
                                         / double(stream.quotesSent);
    state.counters["tickets_in_pools"] = StreamRig::ticketsHeld();
    state.counters["throttle_ms"] = AppConfigs::instance().quoteThrottleMs;
    state.counters["bar_update"] = Session::instance().supportBarUpdate ? 1 : 0;
}
BENCHMARK(BM_QuoteStreamOverTlsEndToEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A broker's 100,000-row symbol list over the binary session, the server in its own process:
// from the sign-in's press to the symbol dictionary holding every row (target: under 3 s).
// The frame is far past what the session's old estimate took; the JSON socket always took it.
void BM_BinarySessionHundredThousandRowSymbolList(benchmark::State &state)
{
    for (auto _ : state) {
        StreamRig rig(1, bench_smoke::sized(int(state.range(0)), 5000), false);
        if (!rig.ok) {
            state.SkipWithError(rig.error.toStdString().c_str());
            break;
        }
        state.SetIterationTime(double(rig.symbolsReadyMs) / 1000.0);
        state.counters["symbols"] = double(rig.symbolCount);
        // The terminal's own share: the rest of the time is the server's (building, encoding and
        // sending the list) and the wire's.
        state.counters["client_cpu_ms"] = rig.symbolsReadyCpuMs;
    }
}
BENCHMARK(BM_BinarySessionHundredThousandRowSymbolList)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole terminal on a busy market: the main window signed in (as above: the simulated server
// in its own process, a loopback TLS websocket on a binary session, the account's 300 positions
// of 5 tickets) with 300 symbols quoting 33 times a second each (9,900 quotes/s), every symbol
// subscribed, the market watch column showing its rows on the real clock with their flashes and
// frames. Figure: the process's processor time over wall time in % of one core: socket, decode,
// journal, acknowledgement, display feed, pools, market watch model and painting together.
// Baseline in the same run: the same window with the market paused (no quote at either level:
// the expanded row's depth book is quiet too). visible_rows counts the
// list's rows inside its viewport. Window as above (RAVLEN_QUOTE_STREAM_WINDOW_MS).
static void BM_TerminalMarketWatchOverTlsEndToEnd(benchmark::State &state)
{
    constexpr int kWatchSymbols = 300;
    constexpr int kQuotesPerSymbolPerSecond = 33;
    const int windowMs = envInt("RAVLEN_QUOTE_STREAM_WINDOW_MS", 1000);
    StreamRig rig(kWatchSymbols * kQuotesPerSymbolPerSecond, kWatchSymbols, false);
    if (!rig.ok) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    // RAVLEN_BENCH_HIDE_TICKER=1 hides the ticker tape, to compare with builds whose tape was never fed.
    const bool hideTicker = envInt("RAVLEN_BENCH_HIDE_TICKER", 0) != 0;
    if (hideTicker)
        SettingsDataManager::instance().showTickerTape.set(false);
    auto navigator = std::make_unique<Navigator>();
    navigator->resize(1280, 2000);
    Navigator::setRoot(navigator.get());
    new OverlayHost(navigator.get());
    navigator->setHome(new QWidget, QStringLiteral("signIn"));
    navigator->show();
    const auto closeWindow = [&] {
        navigator.reset();
        Navigator::setRoot(nullptr);
        AppContext::current()->sessionScope().end();
        ViewModelRegistry::instance().clear();
        Session::instance().mainPageReady = false;
        if (hideTicker)
            SettingsDataManager::instance().showTickerTape.set(true);
        runFor(100);
    };
    auto *main = qobject_cast<MainIndexPage *>(Pages::filled()->mainIndexPage());
    MarketWatchRowsView *rows = nullptr;
    if (main) {
        navigator->pushAndRemoveAll(main, QStringLiteral("MainIndexPage"));
        spinUntil([] { return Session::instance().mainPageReady; }, 20000);
        AppContext::current()->sessionScope().open().chartAndBooksPanelModel()->marketWidth.set(380);
        auto *vm = qobject_cast<TradeViewModelDesktop *>(AppContext::current()->sessionScope().open().tradeViewModelDesktop());
        MarketWatchPage *page = main->panel()->marketColumn();
        rows = page ? page->listPage()->rows() : nullptr;
        if (!vm || !rows
            || !spinUntil([&] { return vm->tradeListViewModel && vm->tradeListViewModel->isLoadedFromServer
                                       && !rows->rowModel()->symbolNames().isEmpty(); }, 20000))
            rows = nullptr;
    }
    if (!rows) {
        closeWindow();
        state.SkipWithError("the main window's market watch did not open");
        return;
    }
    int visibleRows = 0;
    const int listRows = rows->rowModel()->rowCount();
    for (int row = 0; row < rows->rowModel()->rowCount(); ++row)
        visibleRows += rows->visualRect(rows->rowModel()->index(row)).intersects(rows->viewport()->rect()) ? 1 : 0;

    qint64 displayed = 0;
    Window idle;
    Window stream;
    for (auto _ : state) {
        rig.subscribeAll(true);
        rig.command("pause");
        runFor(1000);
        idle = measure(rig, windowMs, displayed, "terminal idle");
        rig.command("resume");
        runFor(1000);
        stream = measure(rig, windowMs, displayed, "terminal stream");
    }
    closeWindow();
    if (stream.quotesSent <= 0) {
        state.SkipWithError("no quote was sent");
        return;
    }
    state.counters["core_pct"] = stream.corePercent();
    state.counters["idle_core_pct"] = idle.corePercent();
    state.counters["quotes_per_s"] = double(stream.quotesSent) / stream.wallSeconds;
    state.counters["visible_rows"] = visibleRows;
    state.counters["list_rows"] = listRows;
    state.counters["tickets_in_pools"] = StreamRig::ticketsHeld();
}
BENCHMARK(BM_TerminalMarketWatchOverTlsEndToEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
