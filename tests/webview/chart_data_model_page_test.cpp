// The chart pane model against the built chart page in the browser engine: awkward texts reach
// the page unchanged, stored drawings and indicator configurations go in (or do not), and the
// pane's page messages are answered. Stored data in a real preference file of its own.
#include "business/chart/chart_data_model.h"
#include "business/chart/drawing_sync_tracker.h"
#include "business/chart/server/local_web_server.h"
#include "business/wrapper/web_view_windows_wrapper.h"

#include "foundation/storage/chart_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "support/await_task.h"
#include "support/spin.h"

#include <ravlen_mds/util/clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// Stands in for the owner of a web view: it keeps the controller the wrapper hands over and counts
// the page's messages without reading them. SetUp waits on both.
class ControllerOwner final : public WebViewContract
{
public:
    void onWebViewStateInit(std::shared_ptr<WrapperController> c) override { controller = std::move(c); }
    WebViewJavascriptChannel getJavascriptChannel() override
    {
        // The channel's callback holds this object's address, so the view has to be gone before
        // the owner is.
        return {[this](const JavaScriptMessage &) { ++messages; }};
    }
    void onWebViewPageFinished() override {}
    void loadContentFail(int, const QString &) override {}
    void onWebViewStateDispose(std::shared_ptr<WrapperController>) override {}

    std::shared_ptr<WrapperController> controller;
    int messages = 0;
};

// The model of the page as a whole. Its calls reach the page with a bare argument, where a pane's
// are wrapped as {"chartIndex":2,"data":...}; hence the tests read the first with onlyArgument()
// and the second with paneData().
class PageModel final : public ChartModel
{
public:
    explicit PageModel(mds::Clock &clock) : ChartModel(ChartConfig{}, clock) {}
    QString chartTag() const override { return QStringLiteral("chart-all"); }
    bool addressesWholePage() const override { return true; }
};

struct PageCall
{
    QString function;
    QJsonArray args;
};

// The page functions SetUp replaces with recorders. A function missing here keeps the page's own
// code, and calls() does not see it.
const char *const kRecorded[] = {"switchSymbol", "setSymbolDisplayName", "setDrawings", "handleIndicator",
                                 "saveStudyToLocal", "echo"};

class ChartDataModelPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(preferences.path())));
        // The page is loaded from this local server, whose base address is the task's result; no
        // result within 20 seconds ends the set-up.
        const std::optional<QString> started =
            testsupport::awaitTask(LocalWebServerManager::_instance().start(), 20000);
        ASSERT_TRUE(started.has_value());
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        // A layout built with a parent widget installs itself there, so window->layout() finds it
        // below and the window owns it.
        new QVBoxLayout(window.get());
        window->show();
        host = buildChartWidgetWrapper(QUrl(*started + QStringLiteral("/?v=") + chartPageVersion()),
                                       QStringLiteral("chart-pane-key"), nullptr, &owner, window.get());
        window->layout()->addWidget(host);
        host->show();
        // Any first message counts as the sign that the page's scripts run. The recorders go in
        // after it, so that the page's own definitions do not overwrite them.
        ASSERT_TRUE(spinUntil([&] { return owner.messages > 0; }, 30000)) << "no ready message";
        ASSERT_TRUE(owner.controller);
        QString recorders = QStringLiteral("window.__calls = [];");
        for (const char *f : kRecorded)
            recorders += QStringLiteral("window.%1 = function () { window.__calls.push({f: '%1', args: "
                                        "Array.prototype.slice.call(arguments)}); };")
                             .arg(QLatin1String(f));
        // Without the closing "true;" the script's value would be the last function assigned, not
        // a plain value. evaluate() waits for the answer, so the recorders are in place before a
        // model gets the controller.
        evaluate(recorders + QStringLiteral("true;"));
        page.controller = owner.controller;
        page.setWrapperLoaded(true);
        page.setChartReady(true);
        pane = paneOf(2);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the pane may not
        // exist yet.
        if (pane)
            pane->clear();
        page.clear();
        // Deletes the web view, a child of the window, while owner is still alive. Left to the
        // destructors, the window would go after owner, since it is declared before it. The server
        // stops only once the view is gone.
        window.reset();
        drainEvents();
        LocalWebServerManager::_instance().stopServer(true);
        SpUtils::instance().flush();
    }

    // Panes made here share the fixture's tracker: a symbol one of them marks as held by the page
    // is held for the others too. The callbacks keep this fixture's address.
    std::unique_ptr<ChartDataModel> paneOf(int index, const QString &symbol = QStringLiteral("EURUSD"))
    {
        return ChartDataModel::fromMultiChartModel(
            index, symbol, page, nullptr,
            {{}, [this](const QString &s) { return tracker.isFresh(s); }, [this](const QString &s) { tracker.touch(s); }},
            clock);
    }
    // The engine answers asynchronously, so the event loop is spun until the callback has run.
    // After 10 seconds without an answer the result is an invalid QVariant.
    QVariant evaluate(const QString &script)
    {
        std::optional<QVariant> value;
        host->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; });
        spinUntil([&] { return value.has_value(); }, 10000);
        return value.value_or(QVariant());
    }
    // Returns what the page received since the last call of this method. The empty script "0" goes
    // through the page model first, and its completion is waited for, so that scripts the models
    // sent earlier have run before the list is read.
    std::vector<PageCall> calls()
    {
        bool done = false;
        page.runJavaScript(QStringLiteral("0"), [&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }, 10000));
        // splice(0) takes out every entry and leaves the list empty, in the same script that reads
        // it. An emptiness check after a test step therefore covers that step alone.
        const QString text = evaluate(QStringLiteral("JSON.stringify(window.__calls.splice(0))")).toString();
        std::vector<PageCall> result;
        for (const QJsonValue &call : QJsonDocument::fromJson(text.toUtf8()).array())
            result.push_back({call[QStringLiteral("f")].toString(), call[QStringLiteral("args")].toArray()});
        return result;
    }
    // The JSON the only call's single argument carries.
    QJsonValue onlyArgument(const char *function)
    {
        const std::vector<PageCall> received = calls();
        EXPECT_EQ(received.size(), 1u) << function;
        if (received.size() != 1)
            return {};
        EXPECT_EQ(received.front().function, QLatin1String(function));
        EXPECT_EQ(received.front().args.size(), 1);
        QJsonParseError error;
        // The argument may be a bare JSON string, while QJsonDocument wants an array or object at
        // the top. The text "it's", quotes included, becomes ["it's"] and at(0) takes it out
        // again.
        const QByteArray text = ("[" + received.front().args.at(0).toString() + "]").toUtf8();
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
        return document.array().at(0);
    }
    // The "data" of a pane's call, after checking its index.
    QJsonValue paneData(const char *function, int index = 2)
    {
        const QJsonObject wrapped = onlyArgument(function).toObject();
        // The default of -1 keeps a missing chartIndex from passing as chart 0.
        EXPECT_EQ(wrapped.value(QStringLiteral("chartIndex")).toInt(-1), index) << function;
        return wrapped.value(QStringLiteral("data"));
    }
    void awaitLoad(ChartDataModel &model, const QString &symbol)
    {
        // The coroutine takes the model and symbol as parameters, not captures, so its frame holds
        // its own copy of the symbol. It returns true only to give awaitTask() a value: an empty
        // result then means the load did not end within 10 seconds.
        ASSERT_TRUE(testsupport::awaitTask(
                        [](ChartDataModel &m, QString s) -> QCoro::Task<bool> {
                            co_await m.loadDrawings(s);
                            co_return true;
                        }(model, symbol),
                        10000)
                        .has_value());
    }

    QTemporaryDir preferences;
    // Declared before page and pane, which are built with it, so it is there before them and
    // destroyed after them.
    mds::ManualClock clock{1'700'000'000'000};
    std::unique_ptr<QWidget> window;
    // Not owned here: the window deletes it, so the pointer is dead after window.reset().
    WebViewWindowsWrapper *host = nullptr;
    ControllerOwner owner;
    PageModel page{clock};
    DrawingSyncTracker tracker;
    std::unique_ptr<ChartDataModel> pane;
};

TEST_F(ChartDataModelPageTest, AwkwardNamesArriveUnchanged)
{
    // Each text breaks a script that pastes it in unescaped. In a JavaScript literal 'back\slash'
    // reads as "backslash", a quote or a line break ends the literal early, and U+2028 and U+2029
    // are line breaks to older JavaScript though JSON allows them raw. The rocket needs two UTF-16
    // units.
    const QString names[] = {
        QStringLiteral("it's"),
        QStringLiteral("back\\slash"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("cr\rlf\n"),
        QStringLiteral("line") + QChar(0x2028) + QStringLiteral("para") + QChar(0x2029),
        QStringLiteral("</script><script>alert(1)</script>"),
        QString::fromUtf8("\xd8\xa7\xd9\x84\xd8\xb0\xd9\x87\xd8\xa8"),  // Arabic
        QString::fromUtf8("\xf0\x9f\x9a\x80 rocket"),
        QStringLiteral("\\\"'\\'\""),
    };
    for (const QString &name : names) {
        const std::string trace = name.toStdString();
        pane->_switchSymbol(name);
        EXPECT_EQ(paneData("switchSymbol").toString(), name) << trace;
        // The same name from the page model, which must arrive without the pane's wrapper.
        page._switchSymbol(name);
        EXPECT_EQ(onlyArgument("switchSymbol").toString(), name) << trace;
        pane->windowFunctionJudgeAndExecute(QStringLiteral("echo"), name, true);
        EXPECT_EQ(paneData("echo").toString(), name) << trace;
        pane->setSym(name);
        pane->pushDisplayName(QStringLiteral("test"));
        // No service: no alias, an empty display name.
        EXPECT_EQ(paneData("setSymbolDisplayName").toObject(),
                  (QJsonObject{{"symbol", name}, {"displayName", QString()}}))
            << trace;
    }
    // No symbol, or a pane that cannot run scripts: nothing.
    pane->setSym({});
    pane->pushDisplayName(QStringLiteral("test"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ChartDataModelPageTest, StoredDrawingsGoInOnceThePageDoesNotHoldThem)
{
    const Json shapes = Json::parse(R"([{"id":"a1","type":"trend","points":[[1,1.1],[2,1.2]]}])");
    ASSERT_TRUE(QCoro::waitFor(ChartMetaStore::saveDrawings(QString::fromStdString(shapes.dump()), QStringLiteral("EUR/USD"))));
    awaitLoad(*pane, QStringLiteral("EUR/USD"));
    const std::vector<PageCall> received = calls();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().function, QStringLiteral("setDrawings"));
    ASSERT_EQ(received.front().args.size(), 1) << "the several-argument form, unwrapped";
    // symbol and shapes stand at the top level with no chartIndex around them, so paneData() does
    // not fit this call.
    const QJsonObject sent = QJsonDocument::fromJson(received.front().args.at(0).toString().toUtf8()).object();
    EXPECT_EQ(sent.value(QStringLiteral("symbol")).toString(), QStringLiteral("EUR/USD"));
    // Compared as parsed values, so spacing in the sent text does not matter.
    EXPECT_EQ(Json::parse(received.front().args.at(0).toString().toStdString())["shapes"], shapes);
    // Sending the drawings marked the symbol as held, which is what keeps the second load below
    // silent.
    EXPECT_TRUE(tracker.isFresh(QStringLiteral("EUR/USD")));

    // Held by the page now: nothing, though drawings are stored.
    awaitLoad(*pane, QStringLiteral("EUR/USD"));
    EXPECT_TRUE(calls().empty());

    // Nothing stored, or a stored text that does not parse: none.
    ASSERT_TRUE(QCoro::waitFor(ChartMetaStore::saveDrawings(QStringLiteral("{not json"), QStringLiteral("GBPUSD"))));
    for (const char *symbol : {"USDJPY", "GBPUSD"}) {
        awaitLoad(*pane, QString::fromLatin1(symbol));
        EXPECT_TRUE(calls().empty()) << symbol;
        // A load that sent nothing must leave the symbol unmarked; otherwise drawings stored later
        // would be taken for ones the page already holds.
        EXPECT_FALSE(tracker.isFresh(QString::fromLatin1(symbol))) << symbol;
    }
}

TEST_F(ChartDataModelPageTest, PaneMessagesAndTheIndicatorsOfTheLargeChart)
{
    // The model takes a message both as raw text and parsed; both come from the same literal here
    // so they cannot differ.
    const auto send = [](ChartDataModel &model, const char *message) {
        return model.onMessageReceived(QString::fromLatin1(message), Json::parse(message));
    };
    // The page saved the pane's indicators: stored as they came.
    const char *saved = R"({"key":"SAVED_INDICATOR","chartIndex":2,"value":{"studies":[{"name":"MA","length":20}]}})";
    EXPECT_EQ(send(*pane, saved), (ChartDataModel::MessageResult{true, false}));
    // The store may be written after onMessageReceived() has returned, so the test waits for it.
    ASSERT_TRUE(spinUntil([] { return !ChartMetaStore::loadIndicator(2).isEmpty(); }, 5000));
    EXPECT_EQ(Json::parse(ChartMetaStore::loadIndicator(2).toStdString()),
              Json::parse(R"({"studies":[{"name":"MA","length":20}]})"));
    // A value of the wrong shape is ignored.
    EXPECT_EQ(send(*pane, R"({"key":"SAVED_INDICATOR","value":"oops"})"), (ChartDataModel::MessageResult{true, false}));
    // Gives a late write the chance to happen, so that the next check would notice the good value
    // being replaced.
    drainEvents();
    EXPECT_EQ(Json::parse(ChartMetaStore::loadIndicator(2).toStdString()),
              Json::parse(R"({"studies":[{"name":"MA","length":20}]})"));
    EXPECT_TRUE(calls().empty());

    // The large chart's container is ready: the stored indicators go in, kept first.
    const char *large = R"({"key":"TV_WIDGET_READY","chartIndex":2,"value":{"chartScreen":"large"}})";
    EXPECT_EQ(send(*pane, large), (ChartDataModel::MessageResult{true, false}));
    std::vector<PageCall> received = calls();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].function, QStringLiteral("saveStudyToLocal"));
    // The outer "data" is the pane's wrapper beside chartIndex; the inner one is the stored
    // configuration, next to the index it is kept under.
    EXPECT_EQ(QJsonDocument::fromJson(received[0].args.at(0).toString().toUtf8()).object(),
              QJsonDocument::fromJson(R"({"chartIndex":2,"data":{"idx":2,"data":{"studies":[{"name":"MA","length":20}]}}})")
                  .object());
    EXPECT_EQ(received[1].function, QStringLiteral("handleIndicator"));
    EXPECT_EQ(QJsonDocument::fromJson(received[1].args.at(0).toString().toUtf8()).object(),
              QJsonDocument::fromJson(R"({"chartIndex":2,"data":{"type":"load","data":{"studies":[{"name":"MA","length":20}]}}})")
                  .object());

    // Not the large chart, another screen or a value of the wrong shape: no indicators.
    struct Case {
        bool bigChart;
        const char *message;
    };
    const Case none[] = {
        {false, large},
        {true, R"({"key":"TV_WIDGET_READY","chartIndex":2,"value":{"chartScreen":"small"}})"},
        {true, R"({"key":"TV_WIDGET_READY","chartIndex":2,"value":["large"]})"},
    };
    for (const Case &c : none) {
        // A new pane for each case, so one case's setBigChart() does not reach the next.
        // Indicators are still stored for index 2, so the silence comes from the case itself.
        std::unique_ptr<ChartDataModel> other = paneOf(2);
        other->setBigChart(c.bigChart);
        EXPECT_EQ(send(*other, c.message), (ChartDataModel::MessageResult{true, false})) << c.message;
        EXPECT_TRUE(calls().empty()) << c.message;
        other->clear();
    }

    // A stored text that does not parse sends nothing.
    ASSERT_TRUE(QCoro::waitFor(ChartMetaStore::saveIndicator(QStringLiteral("{broken"), 3)));
    // Index 3 holds only the broken text. As with the first pane, setBigChart() is not called and
    // the screen is "large", so the text is the one thing that stops the indicators.
    std::unique_ptr<ChartDataModel> third = paneOf(3);
    EXPECT_EQ(send(*third, R"({"key":"TV_WIDGET_READY","chartIndex":3,"value":{"chartScreen":"large"}})"),
              (ChartDataModel::MessageResult{true, false}));
    EXPECT_TRUE(calls().empty());
    third->clear();
}

} // namespace
