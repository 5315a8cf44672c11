/*
 * Times a 200 KB asset fetched from the chart page's local server over loopback, the same bytes
 * read straight from disk, and a web view going from construction to its ready message. Everything
 * runs on one thread: the waits pump the Qt event loop, and signal handlers or web view callbacks
 * set the flags that those waits poll. The server is one process-wide instance, as is the asset
 * root override, so a benchmark that starts the server stops it again after its loop and leaves
 * the next one a fresh start.
 */
#include <benchmark/benchmark.h>

#include "gui_app.h"

#include "business/chart/server/local_web_server.h"
#include "business/wrapper/web_view_windows_wrapper.h"
#include "foundation/utils/app_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// Runs the event loop until done holds or limitMs passed, waking only for events.
bool runUntil(const std::function<bool()> &done, int limitMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // The 50 ms cap brings the loop back to done() and the time limit even when no event
        // arrives, so a timeout is noticed at most about one such wait late.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Drives the asynchronous start to its end from plain code; the result is empty if no address came
// within the 30 s limit. The address goes in as a parameter, not a capture, because the lambda
// object is gone after that statement while the coroutine may still be suspended.
std::optional<QString> startServer()
{
    std::optional<QString> address;
    auto starting = [](std::optional<QString> &out) -> QCoro::Task<> {
        QCoro::Task<QString> task = LocalWebServerManager::_instance().start();
        out = co_await std::move(task);
    }(address);
    runUntil([&] { return address.has_value(); });
    return address;
}

constexpr int kAssetBytes = 200 * 1024;

// A 200 KB asset of the page folder, asked for over loopback once per iteration (from the
// cache after the first), beside a plain read of the same file from disk.
struct AssetFolder
{
    QTemporaryDir dir;
    QString file;
    AssetFolder()
    {
        // QFile does not create missing folders, so the whole path has to exist before the first
        // open.
        QDir().mkpath(dir.path() + QStringLiteral("/web/chart"));
        QFile index(dir.path() + QStringLiteral("/web/chart/index.html"));
        index.open(QIODevice::WriteOnly);
        index.write("<!doctype html>");
        file = dir.path() + QStringLiteral("/web/chart/chart.js");
        QFile asset(file);
        asset.open(QIODevice::WriteOnly);
        asset.write(QByteArray(kAssetBytes, 'x'));
    }
};

void BM_ChartPageServer_CachedAssetOverLoopback(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs the application object");
        return;
    }
    AssetFolder folder;
    AppAssets::setOverrideRoot(folder.dir.path());
    if (!startServer()) {
        AppAssets::setOverrideRoot({});
        state.SkipWithError("the page server did not start");
        return;
    }
    const quint16 port = quint16(LocalWebServerManager::_instance().server()->boundPort().value_or(0));
    const QByteArray request = "GET /chart.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    qint64 received = 0;
    for (auto _ : state) {
        QTcpSocket socket;
        QByteArray answer;
        bool closed = false;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The end of the answer is the server closing the connection; no length header is read.
        if (!runUntil([&] { return closed; })) {
            state.SkipWithError("no answer");
            break;
        }
        answer += socket.readAll();
        // Counts the response headers too, so the byte rate covers slightly more than the 204,800
        // bytes of the file.
        received += answer.size();
    }
    state.SetBytesProcessed(received);
    LocalWebServerManager::_instance().stopServer(true);
    AppAssets::setOverrideRoot({});
}
// Wall time, because much of an iteration is spent waiting on the socket, which CPU time would
// miss.
BENCHMARK(BM_ChartPageServer_CachedAssetOverLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ChartPageServer_Baseline_QFileRead(benchmark::State &state)
{
    AssetFolder folder;
    qint64 received = 0;
    for (auto _ : state) {
        QFile file(folder.file);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.data());
        received += bytes.size();
    }
    state.SetBytesProcessed(received);
}
BENCHMARK(BM_ChartPageServer_Baseline_QFileRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

class ReadyOwner final : public WebViewContract
{
public:
    void onWebViewStateInit(std::shared_ptr<WrapperController>) override {}
    WebViewJavascriptChannel getJavascriptChannel() override
    {
        // The callback keeps a pointer to this object, so the owner has to outlive the web view
        // host; the benchmark declares it first for that reason.
        return {[this](const JavaScriptMessage &m) {
            if (m.message.contains(QLatin1String("CHART_READY")))
                ready = true;
        }};
    }
    void onWebViewPageFinished() override {}
    void loadContentFail(int, const QString &) override { failed = true; }
    void onWebViewStateDispose(std::shared_ptr<WrapperController>) override {}
    bool ready = false;
    bool failed = false;
};

// From a new web view host on the built chart page to its ready message, offscreen; the first
// repetition also starts the browser engine.
void BM_ChartPage_StartToReady(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs the application object");
        return;
    }
    if (AppAssets::path(QStringLiteral("web/chart/index.html")).isEmpty()) {
        state.SkipWithError("the chart page is not built");
        return;
    }
    const std::optional<QString> address = startServer();
    if (!address) {
        state.SkipWithError("the page server did not start");
        return;
    }
    for (auto _ : state) {
        ReadyOwner owner;
        auto host = std::make_unique<WebViewWindowsWrapper>(QUrl(*address + QStringLiteral("/")), &owner, nullptr,
                                                            QStringLiteral("bench"));
        host->resize(800, 600);
        host->show();
        if (!runUntil([&] { return owner.ready || owner.failed; }) || owner.failed) {
            state.SkipWithError("the page did not report ready");
            break;
        }
        state.PauseTiming();
        host.reset();
        // Deferred deletions are delivered here, while the timer is paused, so that they do not
        // run inside a later measurement.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    LocalWebServerManager::_instance().stopServer(true);
}
// One iteration per repetition gives five separate samples, each with its own server start outside
// the timed loop.
BENCHMARK(BM_ChartPage_StartToReady)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();

} // namespace
