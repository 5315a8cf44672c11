/*
 * Runs the real web view host in a window, with the built chart page served by the local web
 * server, and checks what passes between page, host and application. The fixture starts the
 * server, shows a window and puts a host in it; what the host reports lands in the recording
 * owner, and application events land in a list. Tests act on the page either straight through its
 * engine page or through the controller the host handed to the owner, which also reports script
 * errors. Nearly everything arrives asynchronously, so a test spins the event loop until a
 * condition holds before it compares. The window must go before the server stops and before the
 * owner is destroyed.
 */
#include "business/chart/server/local_web_server.h"
#include "business/web/web_page_channel.h"
#include "business/wrapper/web_view_windows_wrapper.h"

#include "bridge/business_events.h"
#include "foundation/utils/app_assets.h"
#include "platform/native_runner.h"
#include "support/await_task.h"
#include "support/spin.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_util.h"
#include "ui/overlay_host.h"

#include <ravlen_mds/business/event_buses.h>

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// Waits for a coroutine task, 20 seconds unless told otherwise. The result is optional, so a test
// that reads it asserts has_value() first.
template <class T>
std::optional<T> run(QCoro::Task<T> task, int limitMs = 20000)
{
    return testsupport::awaitTask(std::move(task), limitMs);
}

// What the chart page wrapper would receive from its host.
class RecordingOwner final : public WebViewContract
{
public:
    // Holding a share of the controller keeps it alive after the host is deleted, which the test
    // of a gone host depends on.
    void onWebViewStateInit(std::shared_ptr<WrapperController> c) override { controller = std::move(c); }
    WebViewJavascriptChannel getJavascriptChannel() override
    {
        // The handler captures this object by pointer, so the owner has to outlive whatever still
        // calls the channel.
        return {[this](const JavaScriptMessage &m) { messages.push_back(m.message); }};
    }
    void onWebViewPageFinished() override { ++finished; }
    // The code is the mapped status, not the engine's negative error number: a refused port
    // arrives here as 9.
    void loadContentFail(int code, const QString &description) override { failures.push_back({code, description}); }
    void onWebViewStateDispose(std::shared_ptr<WrapperController> c) override { disposed = std::move(c); }

    std::shared_ptr<WrapperController> controller;
    // Set when the host goes away; comparing it with the controller shows that the same object was
    // handed out and given back.
    std::shared_ptr<WrapperController> disposed;
    std::vector<QString> messages;
    int finished = 0;
    std::vector<std::pair<int, QString>> failures;
};

// Every pointer position is over pane 2, whose corner is at (10, 20).
class OnePane final : public ChartPaneLocator
{
public:
    // The pane number comes back as "chartIndex":2 in the zoom messages the wheel test expects.
    std::optional<PaneInfo> getCurChartInfoBy(const QPointF &) override { return PaneInfo{2, QPointF(10, 20)}; }
};

// QDesktopServices calls its handler by slot name, so open has to stay a slot taking a QUrl, and
// the class needs the moc include at the end.
class UrlRecorder final : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.push_back(url); }
};

class ChartWebViewHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server comes first because its address is the base of the page's URL.
        const std::optional<QString> started = run(LocalWebServerManager::_instance().start());
        ASSERT_TRUE(started.has_value());
        address = *started;
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        // The window owns the layout, and show() later reaches it through window->layout().
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->show();
        _events = mds::businessEventBus().subscribe<WSMsgType>(nullptr, [this](const WSMsgType &e) { fired.push_back(e); });
    }
    void TearDown() override
    {
        // Destroys the hosts still in the window while the owner they call back is alive. Left to
        // the fixture's destructor, the owner would go first, being declared after the window.
        // Events are then drained before the server stops.
        window.reset();
        drainEvents();
        LocalWebServerManager::_instance().stopServer(true);
    }

    // The window is the host's parent and deletes it in TearDown; the pointer returned is for use
    // during the test. A test may delete the host sooner, since Qt then takes it off the parent's
    // child list.
    WebViewWindowsWrapper *show(const QString &url, ChartPaneLocator *panel = nullptr)
    {
        auto *host = buildChartWidgetWrapper(QUrl(url), QStringLiteral("chart-key"), panel, &owner, window.get());
        window->layout()->addWidget(host);
        host->show();
        return host;
    }
    // Shows the built chart page and waits for its ready message and the start messages of its
    // pane, the last of which asks for the pane's history.
    WebViewWindowsWrapper *showReadyPage(ChartPaneLocator *panel = nullptr)
    {
        WebViewWindowsWrapper *host = show(address + QStringLiteral("/?v=") + chartPageVersion(), panel);
        // These are EXPECTs because gtest's ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_TRUE(spinUntil([&] { return !owner.messages.empty(); }, 30000)) << "no ready message";
        EXPECT_TRUE(spinUntil([&] { return owner.messages.back().contains(QLatin1String("LOAD_HISTORY")); }, 10000));
        return host;
    }
    // Makes the engine's asynchronous script call look synchronous by spinning until the callback
    // stores a value. After 10 seconds without one it returns an invalid QVariant, which reads as
    // an empty text, 0 or false. It bypasses the controller, so a script that throws is not
    // reported as an error here.
    static QVariant evaluate(WebViewWindowsWrapper *host, const QString &script)
    {
        std::optional<QVariant> value;
        host->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; });
        spinUntil([&] { return value.has_value(); }, 10000);
        return value.value_or(QVariant());
    }

    QString address;
    std::unique_ptr<QWidget> window;
    RecordingOwner owner;
    mds::EventBus::Subscription _events;
    std::vector<WSMsgType> fired;
};

TEST_F(ChartWebViewHostTest, TheBuiltPageReportsReadyWithItsVersionAndOffersEveryPageFunction)
{
    WebViewWindowsWrapper *host = showReadyPage();
    ASSERT_TRUE(owner.controller);
    // The controller wraps the very page the view shows, not a second one.
    EXPECT_EQ(owner.controller->windowsCtrl(), host->webView()->page());
    EXPECT_GE(owner.finished, 1);
    // The ready message has to be the first thing the page posts, hence front() on a list nothing
    // has cleared yet.
    const QJsonObject ready = QJsonDocument::fromJson(owner.messages.front().toUtf8()).object();
    EXPECT_EQ(ready.value(QStringLiteral("key")).toString(), QStringLiteral("CHART_READY"));
    EXPECT_EQ(ready.value(QStringLiteral("value")).toObject().value(QStringLiteral("version")).toString(),
              QStringLiteral("v26.10.29.a"));
    // The host's own constant must match what the page reports, and the last test looks for the
    // same text in the bundle, so a new page version changes all of them together.
    EXPECT_EQ(chartPageVersion(), QStringLiteral("v26.10.29.a"));

    // Both forms the terminal writes, for every function the chart code calls.
    const char *functions[] = {"pushABPrice", "switchSymbol", "resetHistory", "removeAllTicketLines",
                               "removeAllOrderLines", "drawLineByTickets", "drawLineByOrders", "removeAskPriceLine",
                               "drawAskPriceLine", "setChartSettings", "setHeight", "changeElementVisible",
                               "setLoading", "reloadChart", "pushChartData", "pushChartBarUpd", "setSymbol",
                               "setSymbolDisplayName", "setDrawings", "handleIndicator", "saveStudyToLocal",
                               "flushDrawings", "handleZoom", "removeChart", "changeLang", "applyThemeTokens",
                               "setPriceColorMode", "setMarketWatchState", "changeLocalTimeZone",
                               "changeSplitTimezone", "setPriceMode"};
    for (const char *f : functions) {
        const QString name = QString::fromLatin1(f);
        // This check is needed on its own: the guarded scripts below skip a function that does not
        // exist and still report success.
        EXPECT_EQ(evaluate(host, QStringLiteral("typeof window.%1").arg(name)).toString(), QStringLiteral("function")) << f;
        // After C++ and JavaScript have each undone their escapes, the function receives one text,
        // {"chartIndex": 1, "data": {"a":"it's"}}, so a quote inside the data is covered too.
        const QString paneForm = QStringLiteral("if (typeof window.%1 === 'function') {window.%1('{\"chartIndex\": 1, \"data\": {\"a\":\"it\\'s\"}}');}").arg(name);
        // Four separate arguments instead of one: a plain text, a JSON text, a number and a
        // boolean.
        const QString multiForm = QStringLiteral("if (typeof window.%1 === 'function') {window.%1('x', '{\"k\":1}', 3, true);}").arg(name);
        for (const QString &script : {paneForm, multiForm}) {
            // Goes through the controller rather than evaluate() because its result carries ok and
            // the error text if the function throws.
            const auto result = run(owner.controller->runJavaScript(script));
            ASSERT_TRUE(result.has_value()) << f;
            EXPECT_TRUE(result->ok) << f << " " << result->error.toStdString();
        }
    }
}

TEST_F(ChartWebViewHostTest, MessagesScriptsAndPopUps)
{
    WebViewWindowsWrapper *host = showReadyPage();
    // Drops the ready and start messages, so that the count of three below covers just the posts
    // that follow.
    owner.messages.clear();
    // An object arrives as its JSON text, a text as it is, anything else as an empty text.
    run(owner.controller->runJavaScript(QStringLiteral(
        "window.chrome.webview.postMessage({key: 'OBJ', value: {n: 1}});"
        "window.chrome.webview.postMessage('{\"key\":\"TXT\"}');"
        "window.chrome.webview.postMessage(42);")));
    ASSERT_TRUE(spinUntil([&] { return owner.messages.size() == 3; }, 10000));
    EXPECT_EQ(owner.messages.at(0), QStringLiteral(R"({"key":"OBJ","value":{"n":1}})"));
    EXPECT_EQ(owner.messages.at(1), QStringLiteral(R"({"key":"TXT"})"));
    // The number 42 still produces a message; it is its text that is empty.
    EXPECT_EQ(owner.messages.at(2), QString());

    // A function the page lacks is skipped; a throwing script reports its error and stack.
    const auto missing = run(owner.controller->runJavaScript(
        QStringLiteral("if (typeof window.noSuchFunction === 'function') {window.noSuchFunction('x');}")));
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->ok);
    const auto thrown = run(owner.controller->runJavaScript(QStringLiteral("throw new Error('boom');")));
    ASSERT_TRUE(thrown.has_value());
    EXPECT_FALSE(thrown->ok);
    EXPECT_TRUE(thrown->error.contains(QStringLiteral("boom"))) << thrown->error.toStdString();
    EXPECT_FALSE(thrown->stack.isEmpty());
    // A script that does not even parse fails in the same way as one that throws while running.
    const auto broken = run(owner.controller->runJavaScript(QStringLiteral("this is not javascript")));
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->ok);

    // No pop-up window, whatever the page asks.
    EXPECT_TRUE(evaluate(host, QStringLiteral("window.open('/index.html') === null")).toBool());
}

TEST_F(ChartWebViewHostTest, OnlyThePageServersTopDocumentIsHeardAndNavigationStaysHome)
{
    WebViewWindowsWrapper *host = showReadyPage();
    owner.messages.clear();
    // A frame cannot post as the top document, with or without the channel's own key.
    evaluate(host, QStringLiteral(
        "var f = document.createElement('iframe');"
        "f.srcdoc = '<script>parent.postMessage({ravlenChart: \"{\\\\\"key\\\\\":\\\\\"FRAME\\\\\"}\"}, \"*\");</script>';"
        "document.body.appendChild(f); true;"));
    run(owner.controller->runJavaScript(QStringLiteral("window.chrome.webview.postMessage('after');")));
    ASSERT_TRUE(spinUntil([&] { return !owner.messages.empty(); }, 10000));
    // Comparing the whole list, not just its last entry, means a FRAME message that got in ahead
    // of 'after' fails the test.
    EXPECT_EQ(owner.messages, std::vector<QString>{QStringLiteral("after")});

    // Another origin never loads in the view; an https link goes to the system browser.
    UrlRecorder browser;
    // While this is set, https links opened through QDesktopServices go to the recorder instead of
    // starting a browser. It is taken back below, while the recorder still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    const QUrl before = host->webView()->page()->url();
    evaluate(host, QStringLiteral("var a = document.createElement('a'); a.href = 'https://example.invalid/help';"
                                  "document.body.appendChild(a); a.click(); true;"));
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.empty(); }, 10000));
    EXPECT_EQ(browser.opened.front(), QUrl(QStringLiteral("https://example.invalid/help")));
    // The count is taken just before the attempt, so a rise can be put down to this navigation and
    // not to the link clicked above.
    const int refused = host->page()->refusedNavigations();
    evaluate(host, QStringLiteral("window.location.href = 'http://localhost:1/elsewhere'; true;"));
    ASSERT_TRUE(spinUntil([&] { return host->page()->refusedNavigations() > refused; }, 10000));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(host->webView()->page()->url(), before);
    // The recorder is registered for https alone, so this shows that the link was handed over once
    // and not repeated.
    EXPECT_EQ(browser.opened.size(), 1u);
}

TEST_F(ChartWebViewHostTest, AnUnsafePortOrAnAbortedConnectionIsStatusNine)
{
    // The engine refuses the port before connecting, as a browser does.
    show(QStringLiteral("http://127.0.0.1:6000/"));
    ASSERT_TRUE(spinUntil([&] { return !owner.failures.empty(); }, 30000));
    EXPECT_EQ(owner.failures.front().first, 9);
    EXPECT_TRUE(owner.failures.front().second.toUpper().contains(QStringLiteral("ERR_UNSAFE_PORT")))
        << owner.failures.front().second.toStdString();
    // No page was loaded, so nothing could post a message.
    EXPECT_EQ(owner.messages.size(), 0u);

    // Several engine codes may share a status: -312 and -103 both become 9, while -999 gives 0.
    // The mapping is static and needs no host.
    const struct { int engineCode; int status; } table[] = {
        {-312, 9}, {-103, 9}, {-102, 12}, {-105, 13}, {-118, 7}, {-3, 14}, {-999, 0},
    };
    for (const auto &c : table)
        EXPECT_EQ(WebViewWindowsWrapper::webErrorStatusOf(c.engineCode), c.status) << c.engineCode;
    EXPECT_EQ(WebViewWindowsWrapper::webErrorStatusName(9), QStringLiteral("connectionAborted"));
}

TEST_F(ChartWebViewHostTest, WheelOverAPaneZoomsByStepsAndTouchPadPansNever)
{
    OnePane panel;
    WebViewWindowsWrapper *host = showReadyPage(&panel);
    // Replaces the page's own handleZoom with one that stores its argument, so zoom requests can
    // be counted and compared as text.
    evaluate(host, QStringLiteral("window.__zooms = []; window.handleZoom = function (a) { window.__zooms.push(a); }; true;"));
    // The engine takes input in a child widget that the view names as its focus proxy; the view
    // itself is the fallback.
    QWidget *target = host->webView()->focusProxy() ? host->webView()->focusProxy() : host->webView();
    // Also lies inside the 400 by 300 box that is laid over the page's corner at the end of the
    // test.
    const QPointF at(200, 150);
    // A plain wheel has an angle but no pixel delta and no scroll phase. Qt's sign is opposite to
    // the page's: an angle of +50 arrives as dy -50.
    const auto wheel = [&](int angleY) {
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    };
    // Unlike the wheel above, this event carries a pixel delta, is in the ScrollUpdate phase and
    // is marked as synthesized by the system.
    const auto pan = [&](int pixelsY) {
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(0, pixelsY), QPoint(0, pixelsY), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false, Qt::MouseEventSynthesizedBySystem);
        QCoreApplication::sendEvent(target, &event);
    };
    const auto zooms = [&] { return evaluate(host, QStringLiteral("window.__zooms.slice()")).toStringList(); };
    // The page may not have created its state object yet, in which case the total counts as 0.
    const auto accumulated = [&] {
        return evaluate(host, QStringLiteral("(window.__ravlenChartWheelZoomState || {dy: 0}).dy")).toInt();
    };
    // Measured on the page's clock, the one lastAt was taken from. Without a zoom so far lastAt
    // counts as 0 and the result is the full epoch time in milliseconds, too large for an int,
    // hence the double.
    const auto sinceLastZoom = [&] {
        return evaluate(host, QStringLiteral("Date.now() - (window.__ravlenChartWheelZoomState || {lastAt: 0}).lastAt")).toDouble();
    };
    const QString zoomIn = QStringLiteral(R"({"chartIndex":2,"data":"in"})");
    const QString zoomOut = QStringLiteral(R"({"chartIndex":2,"data":"out"})");

    // A touch-pad pans: never a zoom, nothing accumulated.
    for (int i = 0; i < 5; ++i)
        pan(50);
    EXPECT_TRUE(zooms().isEmpty());
    EXPECT_EQ(accumulated(), 0);

    // Three wheel steps of dy -50 make one zoom in, on the third.
    wheel(50);
    wheel(50);
    EXPECT_TRUE(zooms().isEmpty());
    // Two steps make -100, still short of a zoom; the next reaches -150, which fires it and sets
    // the total back to 0.
    EXPECT_EQ(accumulated(), -100);
    wheel(50);
    EXPECT_EQ(zooms(), QStringList{zoomIn});
    EXPECT_EQ(accumulated(), 0);

    // Within 200 ms of a zoom the steps only accumulate.
    wheel(50);
    wheel(50);
    wheel(50);
    // On a slow machine the 200 ms may have run out during the three steps, and the last could
    // then have zoomed. The time is read after them, so a value within the limit proves that they
    // all fell inside it.
    if (sinceLastZoom() <= 200) {
        EXPECT_EQ(zooms().size(), 1);
        EXPECT_EQ(accumulated(), -150);
    }
    ASSERT_TRUE(spinUntil([&] { return sinceLastZoom() > 200; }, 5000));
    // The total kept from before is -150, so this single step takes it to -200 and zooms at once.
    wheel(50);
    EXPECT_EQ(zooms(), (QStringList{zoomIn, zoomIn}));

    // A reversal starts again from zero: -100 then three steps of +50 zoom out.
    wheel(50);
    wheel(50);
    EXPECT_EQ(accumulated(), -100);
    // Waits out the pause after the last zoom, so that the time limit cannot be what holds back
    // the zoom out.
    ASSERT_TRUE(spinUntil([&] { return sinceLastZoom() > 200; }, 5000));
    wheel(-50);
    // Without the restart the total would be -100 + 50 = -50. Two further steps take it from 50 to
    // 150, which zooms out.
    EXPECT_EQ(accumulated(), 50);
    wheel(-50);
    wheel(-50);
    EXPECT_EQ(zooms(), (QStringList{zoomIn, zoomIn, zoomOut}));

    // Over content that scrolls, the wheel scrolls it instead.
    evaluate(host, QStringLiteral(
        "var box = document.createElement('div'); box.id = 'box';"
        "box.style.position = 'fixed'; box.style.left = '0'; box.style.top = '0'; box.style.width = '400px';"
        "box.style.height = '300px'; box.style.overflowY = 'auto'; box.style.zIndex = '1000';"
        "var inner = document.createElement('div'); inner.style.height = '3000px'; box.appendChild(inner);"
        "document.body.appendChild(box); true;"));
    wheel(-50);
    wheel(-50);
    wheel(-50);
    // Three steps of 50 pixels scroll the box by 150, and the zoom list below still holds its
    // earlier three entries.
    EXPECT_EQ(evaluate(host, QStringLiteral("document.getElementById('box').scrollTop")).toInt(), 150);
    EXPECT_EQ(zooms().size(), 3);
}

TEST_F(ChartWebViewHostTest, EscapeLeavesFullScreenUntilTheServerIsClearedAndDeveloperActionsRun)
{
    NativeRunnerEvents nativeSide;
    WebViewWindowsWrapper *host = showReadyPage();
    QWindow *windowHandle = window->windowHandle();
    ASSERT_NE(windowHandle, nullptr);
    const auto escape = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the native window object, not to the web view. Draining afterwards lets
        // queued work run before the recorded events are read.
        QCoreApplication::sendEvent(windowHandle, &press);
        drainEvents();
    };
    // The developer menu's actions reach the web view.
    const auto action = [](const char *name) {
        // The action travels over the application's event bus, so the host has to pick it out by
        // its type; the event of type "other" further down must leave the page active.
        mds::businessEventBus().fire(Json{{"type", WebViewWindowsWrapper::kExecuteAction}, {"action", name}});
        drainEvents();
    };
    const std::size_t before = owner.messages.size();
    action("reload");
    // A reloaded page posts its messages again, so a growing count shows that the reload happened.
    ASSERT_TRUE(spinUntil([&] { return owner.messages.size() > before; }, 30000));
    action("suspend");
    EXPECT_EQ(host->webView()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    action("resume");
    EXPECT_EQ(host->webView()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    mds::businessEventBus().fire(Json{{"type", "other"}, {"action", "suspend"}});
    drainEvents();
    EXPECT_EQ(host->webView()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);

    // Escape reaches the application while the server is wanted. A terminal an earlier test of
    // this process started watches the keys too, and tells the same Escape once more.
    const auto onlyExits = [&] {
        // The empty check matters because all_of is true for an empty list. One or more exits
        // pass, as the same Escape may be told twice.
        return !fired.empty()
               && std::all_of(fired.begin(), fired.end(), [](WSMsgType t) { return t == WSMsgType::exitFullScreen; });
    };
    escape();
    EXPECT_TRUE(onlyExits());
    fired.clear();
    // With the server stopped, the same key must produce no event at all; starting it again below
    // brings the exit back.
    LocalWebServerManager::_instance().stopServer(true);
    escape();
    EXPECT_TRUE(fired.empty());
    ASSERT_TRUE(run(LocalWebServerManager::_instance().start()).has_value());
    escape();
    EXPECT_TRUE(onlyExits());
}

TEST_F(ChartWebViewHostTest, ThePageServersOwnPermissionRequestsAskTheUser)
{
    // Belongs to the window and is created before the page asks for anything, so the dialog has
    // somewhere to appear.
    new OverlayHost(window.get());
    WebViewWindowsWrapper *host = showReadyPage();
    const auto asked = [&] {
        for (auto *body : window->findChildren<CustomAlertDialogDesktop *>()) {
            if (body->title() == QLatin1String("WebView permission requested"))
                return body;
        }
        // The cast gives both return statements the same type; a bare nullptr would break the
        // lambda's return type deduction.
        return static_cast<CustomAlertDialogDesktop *>(nullptr);
    };
    // The promise stays open until the user answers, so the script returns at once and leaves the
    // outcome in window.__perm for later polling.
    evaluate(host, QStringLiteral("Notification.requestPermission().then(function (p) { window.__perm = p; }); true;"));
    ASSERT_TRUE(spinUntil([&] { return asked() != nullptr; }, 10000));
    // Cancelling the dialog counts as a refusal: the page must see "denied".
    OverlayDialog::of(asked())->done(DialogUtilDesktop::cancelled);
    ASSERT_TRUE(spinUntil([&] { return evaluate(host, QStringLiteral("window.__perm || ''")).toString() == QLatin1String("denied"); }, 10000));
}

TEST_F(ChartWebViewHostTest, AGoneHostLeavesAControllerThatDoesNothing)
{
    WebViewWindowsWrapper *host = showReadyPage();
    std::shared_ptr<WrapperController> controller = owner.controller;
    // Deleted directly instead of through the window, so the controller held here outlives its
    // host.
    delete host;
    EXPECT_EQ(owner.disposed, controller);
    EXPECT_FALSE(controller->hasController());
    const auto result = run(controller->runJavaScript(QStringLiteral("throw new Error('never runs');")));
    ASSERT_TRUE(result.has_value());
    // The same kind of throwing script gives ok == false on a live page, so success here shows
    // that it was not run.
    EXPECT_TRUE(result->ok);
    // These two have no result to check; it is enough that they return with no host behind them.
    controller->loadRequest(QUrl(address));
    controller->onResume();
}

TEST_F(ChartWebViewHostTest, TheBuiltPageShipsWithItsLicences)
{
    // An empty path is taken to mean that the asset was not found.
    const QString licences = AppAssets::path(QStringLiteral("web/chart/THIRD_PARTY_LICENSES.txt"));
    ASSERT_FALSE(licences.isEmpty());
    for (const char *file : {"index.html", "chart.js", "chart.css"})
        EXPECT_FALSE(AppAssets::path(QStringLiteral("web/chart/") + QLatin1String(file)).isEmpty()) << file;
    QFile bundle(AppAssets::path(QStringLiteral("web/chart/chart.js")));
    ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
    // Looks for the version in the shipped script itself, without loading the page.
    EXPECT_TRUE(bundle.readAll().contains("v26.10.29.a"));
}

} // namespace

#include "chart_web_view_host_test.moc"
