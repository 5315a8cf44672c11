#include <benchmark/benchmark.h>

#include "gui_app.h"
#include "support/chart_page_driver.h"

#include "business/chart/server/local_web_server.h"
#include "business/wrapper/web_view_windows_wrapper.h"
#include "foundation/utils/app_assets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The chart page's core in the browser engine, offscreen, driven by the page-call scripts of the
// chart models and answered through the web view host's channel.

namespace {

using testsupport::ChartPageDriver;

bool waitFor(const std::function<bool()> &done, int limitMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

class PageOwner final : public WebViewContract
{
public:
    void onWebViewStateInit(std::shared_ptr<WrapperController>) override {}
    WebViewJavascriptChannel getJavascriptChannel() override
    {
        return {[this](const JavaScriptMessage &m) {
            const QJsonObject json = QJsonDocument::fromJson(m.message.toUtf8()).object();
            const QString key = json.value(QStringLiteral("key")).toString();
            const int index = json.value(QStringLiteral("chartIndex")).toInt(-1);
            ++counts[{key, index}];
            if (key == QLatin1String("GET_HISTORY_SUCCESS"))
                takenAt = clock.nsecsElapsed();
            if (key == QLatin1String("SET_SYMBOL_SUCCESS"))
                lastTag = json.value(QStringLiteral("value")).toObject().value(QStringLiteral("updateTag")).toString();
            if (key == QLatin1String("CHART_ERROR") || key == QLatin1String("OPERATION_SKIPPED"))
                ++faults;
        }};
    }
    void onWebViewPageFinished() override {}
    void loadContentFail(int, const QString &) override { failed = true; }
    void onWebViewStateDispose(std::shared_ptr<WrapperController>) override {}

    int count(const char *key, int index = -1) const
    {
        const auto it = counts.find({QString::fromLatin1(key), index});
        return it == counts.end() ? 0 : it->second;
    }

    std::map<std::pair<QString, int>, int> counts;
    QElapsedTimer clock;
    qint64 takenAt = 0;
    QString lastTag;
    int faults = 0;
    bool failed = false;
};

// One page, shown offscreen at the terminal's size, ready with its panes.
struct OpenPage
{
    PageOwner owner;
    std::unique_ptr<WebViewWindowsWrapper> host;
    QString error;

    explicit OpenPage(const QString &query)
    {
        if (!bench_gui::ensureGuiApplication()) {
            error = QStringLiteral("needs the application object");
            return;
        }
        if (AppAssets::path(QStringLiteral("web/chart/index.html")).isEmpty()) {
            error = QStringLiteral("the chart page is not built");
            return;
        }
        std::optional<QString> address;
        auto starting = [](std::optional<QString> &out) -> QCoro::Task<> {
            out = co_await LocalWebServerManager::_instance().start();
        }(address);
        if (!waitFor([&] { return address.has_value(); })) {
            error = QStringLiteral("the page server did not start");
            return;
        }
        host = std::make_unique<WebViewWindowsWrapper>(QUrl(*address + QStringLiteral("/?") + query), &owner, nullptr,
                                                       QStringLiteral("bench"));
        host->resize(1280, 800);
        host->show();
        if (!waitFor([&] { return owner.count("LOAD_HISTORY", 0) > 0 || owner.failed; }) || owner.failed)
            error = QStringLiteral("the page did not start");
    }
    ~OpenPage()
    {
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalWebServerManager::_instance().stopServer(true);
    }
    // The script as the chart models run it, without waiting for its completion.
    void run(const QString &script) { host->webView()->page()->runJavaScript(script); }
};

constexpr qint64 kStart = 1772409600000LL;
constexpr qint64 kMinute = 60000LL;

// setSymbol of 10,000 bars from the call to the page's SET_SYMBOL_SUCCESS (taken, drawn,
// confirmed). Target: under 200 ms; compare with the empty call's round trip below.
void BM_ChartPage_SetSymbol10000BarsToSuccess(benchmark::State &state)
{
    OpenPage page(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    if (!page.error.isEmpty()) {
        state.SkipWithError(page.error.toStdString().c_str());
        return;
    }
    int n = 0;
    double takenMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        const QString tag = QStringLiteral("%1@%2").arg(n).arg(1000 + n);
        // Alternating symbols: every hand-over is a new series, not a longer one.
        const QString script = ChartPageDriver::paneScript(
            QStringLiteral("setSymbol"), 0,
            ChartPageDriver::symbolProps(n % 2 ? QStringLiteral("EURUSD") : QStringLiteral("GBPUSD"), QStringLiteral("1"),
                                         10000, kStart, kMinute, tag, true));
        state.ResumeTiming();
        page.owner.clock.start();
        page.run(script);
        if (!waitFor([&] { return page.owner.lastTag == tag; })) {
            state.SkipWithError("no SET_SYMBOL_SUCCESS");
            break;
        }
        takenMs += page.owner.takenAt / 1e6;
    }
    // Of which: until the page has taken the bars (GET_HISTORY_SUCCESS), before drawing them.
    state.counters["taken_ms"] = n > 0 ? takenMs / n : 0;
    state.counters["faults"] = page.owner.faults;
}
BENCHMARK(BM_ChartPage_SetSymbol10000BarsToSuccess)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The floor of the above: a script that only posts a message back, to the message's arrival.
void BM_ChartPage_Baseline_EmptyCallRoundTrip(benchmark::State &state)
{
    OpenPage page(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    if (!page.error.isEmpty()) {
        state.SkipWithError(page.error.toStdString().c_str());
        return;
    }
    const QString script = QStringLiteral("window.chrome.webview.postMessage('{\"key\":\"BENCH_PONG\"}');");
    int n = 0;
    for (auto _ : state) {
        page.run(script);
        ++n;
        if (!waitFor([&] { return page.owner.count("BENCH_PONG") == n; })) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(BM_ChartPage_Baseline_EmptyCallRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// Four panes at 10 live bar updates a second each for 3 s: every update reaches its pane (the
// page reports each one taken); "lost" must be 0.
void BM_ChartPage_FourPanesLiveUpdates(benchmark::State &state)
{
    OpenPage page(QStringLiteral("multi_chart_type=4&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    if (!page.error.isEmpty()) {
        state.SkipWithError(page.error.toStdString().c_str());
        return;
    }
    const QString symbols[] = {QStringLiteral("EURUSD"), QStringLiteral("GBPUSD"), QStringLiteral("USDJPY"),
                               QStringLiteral("XAUUSD")};
    for (int i = 0; i < 4; ++i) {
        page.run(ChartPageDriver::paneScript(QStringLiteral("setSymbol"), i,
                                             ChartPageDriver::symbolProps(symbols[i], QStringLiteral("1"), 2000, kStart,
                                                                          kMinute, QStringLiteral("1@%1").arg(i))));
    }
    if (!waitFor([&] {
            for (int i = 0; i < 4; ++i) {
                if (page.owner.count("SET_SYMBOL_SUCCESS", i) == 0)
                    return false;
            }
            return true;
        })) {
        state.SkipWithError("the panes were not drawn");
        return;
    }
    int sent = 0;
    for (auto _ : state) {
        // One update every 25 ms, the panes in turn: 10 a second each; the last bar moves on
        // every update and a new bar opens every 20 updates of a pane.
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const int pane = sent % 4;
            const int step = sent / 4;
            const qint64 time = kStart + (1999 + step / 20) * kMinute;
            const QString bars = QStringLiteral("[{\"symbol\":\"%1\",\"i\":\"1\",\"time\":%2,\"o\":1.1,\"h\":1.2,\"l\":1.0,"
                                                "\"c\":%3,\"volume\":0,\"updatedTag\":\"1@%4\"}]")
                                     .arg(symbols[pane])
                                     .arg(time)
                                     .arg(1.1 + 0.0001 * (step % 100), 0, 'f', 5)
                                     .arg(pane);
            page.run(ChartPageDriver::paneScript(QStringLiteral("pushChartBarUpd"), pane, bars));
            ++sent;
        });
        timer.start(25);
        waitFor([&] { return sent >= 120; }, 10000);
        timer.stop();
        waitFor([&] {
            int taken = 0;
            for (int i = 0; i < 4; ++i)
                taken += page.owner.count("CHART_TICK_RECEIVED", i);
            return taken >= sent;
        }, 5000);
    }
    int taken = 0;
    for (int i = 0; i < 4; ++i)
        taken += page.owner.count("CHART_TICK_RECEIVED", i);
    state.counters["sent"] = sent;
    state.counters["lost"] = sent - taken;
    state.counters["faults"] = page.owner.faults;
}
BENCHMARK(BM_ChartPage_FourPanesLiveUpdates)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A value the page computes, waited for.
QVariant evaluate(OpenPage &page, const QString &script)
{
    std::optional<QVariant> value;
    page.host->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; });
    waitFor([&] { return value.has_value(); }, 60000);
    return value.value_or(QVariant());
}

// One page with 10,000 one-minute bars on its single pane, drawn.
bool openWithBars(OpenPage &page, int bars, benchmark::State &state)
{
    if (!page.error.isEmpty()) {
        state.SkipWithError(page.error.toStdString().c_str());
        return false;
    }
    page.run(ChartPageDriver::paneScript(QStringLiteral("setSymbol"), 0,
                                         ChartPageDriver::symbolProps(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, kStart,
                                                                      kMinute, QStringLiteral("1@1"))));
    if (!waitFor([&] { return page.owner.lastTag == QLatin1String("1@1"); })) {
        state.SkipWithError("the pane was not drawn");
        return false;
    }
    return true;
}

const char *kSixStudiesValue = R"({"version":1,"studies":[{"type":"MA","params":{"length":20}},{"type":"EMA","params":{"length":20}},)"
                               R"({"type":"BOLL","params":{"length":20,"mult":2}},{"type":"VOL","params":{"maLength":20}},)"
                               R"({"type":"MACD","params":{"fast":12,"slow":26,"signal":9}},{"type":"RSI","params":{"length":14}}]})";

// 1,000 live bar updates through the page function, timed in the page: nine of ten move the
// last bar, one of ten opens a new bar; the times go on from the previous batch.
double timedLiveUpdates(OpenPage &page, int count)
{
    const QString script = QStringLiteral(
        "(function(n){var s=window.__benchStep||0;var t0=performance.now();"
        "for(var i=0;i<n;i++,s++){var bar={symbol:'EURUSD',i:'1',time:%1+Math.floor(s/10)*60000,o:1.1,h:1.2,l:1.0,"
        "c:1.1+0.0001*(s % 100),volume:s % 1000,updatedTag:'1@1'};"
        "window.pushChartBarUpd(JSON.stringify({chartIndex:0,data:[bar]}));}"
        "window.__benchStep=s;return performance.now()-t0;})(%2)")
                               .arg(kStart + 10000 * kMinute)
                               .arg(count);
    return evaluate(page, script).toDouble();
}

// 10,000 bars with the six studies (MA, EMA, BOLL, VOL, MACD, RSI), then 1,000 live updates;
// beside them in the same run the same updates with no studies. Target: "extra_ms_per_update"
// (with studies minus without) under 1 ms. The iteration time is the run with studies.
void BM_ChartPage_LiveUpdatesWithSixStudies10000Bars(benchmark::State &state)
{
    OpenPage page(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    if (!openWithBars(page, 10000, state))
        return;
    const int updates = 1000;
    double plainMs = 0, studiesMs = 0;
    int runs = 0;
    for (auto _ : state) {
        page.run(ChartPageDriver::paneScript(QStringLiteral("handleIndicator"), 0,
                                             QStringLiteral(R"({"type":"load","data":{"version":1,"studies":[]}})")));
        const double plain = timedLiveUpdates(page, updates);
        page.run(ChartPageDriver::paneScript(QStringLiteral("handleIndicator"), 0,
                                             QStringLiteral("{\"type\":\"load\",\"data\":") + QLatin1String(kSixStudiesValue)
                                                 + QStringLiteral("}")));

        const double studies = timedLiveUpdates(page, updates);
        state.SetIterationTime(studies / 1000.0);
        plainMs += plain;
        studiesMs += studies;
        ++runs;
    }
    const QVariant drawn = evaluate(page, QStringLiteral("window.__ravlenChartPage.paneTools(0).studies.length"));
    state.counters["studies"] = drawn.toInt();
    state.counters["ms_per_update_plain"] = runs ? plainMs / runs / updates : 0;
    state.counters["ms_per_update_studies"] = runs ? studiesMs / runs / updates : 0;
    state.counters["extra_ms_per_update"] = runs ? (studiesMs - plainMs) / runs / updates : 0;
    state.counters["faults"] = page.owner.faults;
}
BENCHMARK(BM_ChartPage_LiveUpdatesWithSixStudies10000Bars)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// 200 drawings on the pane (the five shape types in turn, spread over the view), then pointer
// moves over the chart, each hit-testing every shape, timed in the page. Target:
// "ms_per_move" under 1 ms.
void BM_ChartPage_HitTest200ShapesPerPointerMove(benchmark::State &state)
{
    OpenPage page(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    if (!openWithBars(page, 2000, state))
        return;
    QJsonArray shapes;
    const char *types[] = {"trend_line", "horizontal_line", "vertical_line", "rectangle", "fib_retracement"};
    for (int i = 0; i < 200; ++i) {
        const QString type = QLatin1String(types[i % 5]);
        const qint64 t0 = kStart / 1000 + 60 * (1850 + (i * 7) % 140);
        const double p0 = 1.09 + 0.0001 * ((i * 13) % 200);
        QJsonArray points{QJsonObject{{"time", t0}, {"price", p0}}};
        if (type != QLatin1String("horizontal_line") && type != QLatin1String("vertical_line"))
            points.append(QJsonObject{{"time", t0 + 600}, {"price", p0 + 0.002}});
        shapes.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"type", type}, {"points", points}});
    }
    const QString drawings =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"symbol", "EURUSD"}, {"shapes", shapes}}).toJson(QJsonDocument::Compact));
    page.run(QStringLiteral("window.setDrawings('") + ChartPageDriver::escape(drawings) + QStringLiteral("')"));
    if (evaluate(page, QStringLiteral("window.__ravlenChartPage.paneTools(0).shapes.length")).toInt() != 200) {
        state.SkipWithError("the drawings were not taken");
        return;
    }
    const int moves = 1000;
    const QString script = QStringLiteral(
        "(function(n){var plot=document.querySelector('[data-pane=\"0\"] .pane-plot');var r=plot.getBoundingClientRect();"
        "var hits=0;var t0=performance.now();"
        "for(var i=0;i<n;i++){var x=r.left+40+(i*37) % Math.max(1,r.width-140);var y=r.top+20+(i*53) % Math.max(1,r.height-80);"
        "plot.dispatchEvent(new MouseEvent('mousemove',{clientX:x,clientY:y,bubbles:true}));"
        "if(window.__ravlenChartPage.paneTools&&i % 100===0&&window.__ravlenChartPage.paneTools(0).hover)hits++;}"
        "return JSON.stringify({ms:performance.now()-t0,hits:hits});})(%1)")
                               .arg(moves);
    double total = 0;
    int runs = 0;
    int hits = 0;
    for (auto _ : state) {
        const QJsonObject result = QJsonDocument::fromJson(evaluate(page, script).toString().toUtf8()).object();
        const double ms = result.value(QStringLiteral("ms")).toDouble();
        hits += result.value(QStringLiteral("hits")).toInt();
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        ++runs;
    }
    state.counters["ms_per_move"] = runs ? total / runs / moves : 0;
    // Of the sampled moves, those that were over a shape (the test is real, not empty).
    state.counters["sampled_hits"] = hits;
}
BENCHMARK(BM_ChartPage_HitTest200ShapesPerPointerMove)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
