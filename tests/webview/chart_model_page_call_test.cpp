/*
 * Drives chart models against the real chart page in a web engine and checks which JavaScript
 * calls arrive there, with which arguments and which log lines. The fixture starts the local
 * server, opens the page, waits for its first message, replaces a set of page functions by
 * recorders and then connects two models to the page's controller. A model call becomes a script;
 * the recorder it hits appends the name and arguments to window.__calls, and the helper calls()
 * waits for the scripts to finish, then reads and empties that array. Recorders must therefore be
 * in place before a model sends anything, and calls left unread turn up in the next look.
 */
#include "business/chart/chart_model.h"
#include "business/chart/server/local_web_server.h"
#include "business/wrapper/web_view_windows_wrapper.h"

#include "foundation/storage/chart_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/spin.h"

#include <ravlen_mds/util/clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// The chart page wrapper's side of the host: it hands the controller to the chart models.
class ControllerOwner final : public WebViewContract
{
public:
    // Keeps a share of the controller. SetUp hands it to both models, and tests with models of
    // their own take it from here.
    void onWebViewStateInit(std::shared_ptr<WrapperController> c) override { controller = std::move(c); }
    WebViewJavascriptChannel getJavascriptChannel() override
    {
        // The handler captures this, so the owner has to outlive the page that sends the messages.
        // TearDown sees to that by destroying the window while the fixture still stands.
        return {[this](const JavaScriptMessage &) { ++messages; }};
    }
    void onWebViewPageFinished() override {}
    void loadContentFail(int, const QString &) override {}
    // Disposal is ignored, so the controller pointer stays set until the fixture itself is
    // destroyed.
    void onWebViewStateDispose(std::shared_ptr<WrapperController>) override {}

    std::shared_ptr<WrapperController> controller;
    // SetUp waits until this is above zero, which is its sign that the page's scripts are running.
    int messages = 0;
};

// A model for one pane. Its index shows up as chartIndex in the wrapped argument and in the tag of
// its log lines, such as chart-2.
class PaneModel final : public ChartModel
{
public:
    PaneModel(int index, mds::Clock &clock) : ChartModel({}, clock) { chartIndex = index; }
};

// A model for the whole page. Because addressesWholePage() is true its arguments go out bare,
// without the chartIndex wrapper, and its log lines carry the tag chart-all.
class PageModel final : public ChartModel
{
public:
    explicit PageModel(mds::Clock &clock) : ChartModel({}, clock) {}
    QString chartTag() const override { return QStringLiteral("chart-all"); }
    bool addressesWholePage() const override { return true; }
};

using testsupport::LogCapture;

// One page function call as the page received it.
struct PageCall
{
    QString function;
    // Went through JSON.stringify, so numbers, booleans and texts keep their types; the tests tell
    // 3 from "3" by this.
    QJsonArray args;
};

// Functions the test replaces by recorders; the page's own would swallow the arguments.
const char *const kRecorded[] = {"pushABPrice", "switchSymbol", "resetHistory", "removeAllTicketLines",
                                 "removeAllOrderLines", "drawLineByTickets", "drawLineByOrders",
                                 "removeAskPriceLine", "drawAskPriceLine", "setHeight", "changeElementVisible",
                                 "echo"};

// SetUp and TearDown run for each test, so every test gets its own window, page, models and record
// of calls.
class ChartModelPageCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed start time. Time then moves only when a test advances the clock, which makes the
        // one-second limit on ask lines testable to the millisecond.
        clock.setNow(1'700'000'000'000);
        const std::optional<QString> started =
            testsupport::awaitTask(LocalWebServerManager::_instance().start(), 20000);
        // An empty optional means that the server gave no address within 20 seconds; the address
        // is needed for the page's URL below.
        ASSERT_TRUE(started.has_value());
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        new QVBoxLayout(window.get());
        window->show();
        // The window is passed as parent and later owns the view, so host is a plain pointer that
        // is valid until the window is reset.
        host = buildChartWidgetWrapper(QUrl(*started + QStringLiteral("/?v=") + chartPageVersion()),
                                       QStringLiteral("chart-model-key"), nullptr, &owner, window.get());
        window->layout()->addWidget(host);
        host->show();
        // Any message counts, not a particular one. Without this wait the recorders could be
        // installed before the page defines its own functions and be overwritten by them.
        ASSERT_TRUE(spinUntil([&] { return owner.messages > 0; }, 30000)) << "no ready message";
        ASSERT_TRUE(owner.controller);
        // One script is built for all recorders. Array.prototype.slice turns the arguments object
        // into a real array; JSON.stringify would otherwise write it as an object with the keys 0,
        // 1 and so on, and calls() could not read it as a list.
        QString recorders = QStringLiteral("window.__calls = [];");
        for (const char *f : kRecorded)
            recorders += QStringLiteral("window.%1 = function () { window.__calls.push({f: '%1', args: "
                                        "Array.prototype.slice.call(arguments)}); };")
                             .arg(QLatin1String(f));
        // The closing true makes the script's result a plain boolean instead of the function
        // assigned last.
        evaluate(recorders + QStringLiteral("true;"));
        // The controller comes before the flags, because a model that becomes ready may send
        // waiting calls at once and needs the controller for that.
        for (ChartModel *model : {static_cast<ChartModel *>(&pane), static_cast<ChartModel *>(&page)}) {
            model->controller = owner.controller;
            model->setWrapperLoaded(true);
            model->setChartReady(true);
        }
    }
    void TearDown() override
    {
        // The models let go of the controller first, then the window with the web view goes, then
        // the events left by that destruction are handled, and the server that fed the page stops
        // last.
        pane.clear();
        page.clear();
        window.reset();
        drainEvents();
        LocalWebServerManager::_instance().stopServer(true);
    }

    // Runs a script on the page directly, past the models and their checks. The result arrives by
    // callback from the event loop, so the loop is spun for up to 10 seconds; on a time-out the
    // result is an invalid QVariant.
    QVariant evaluate(const QString &script)
    {
        std::optional<QVariant> value;
        host->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; });
        spinUntil([&] { return value.has_value(); }, 10000);
        return value.value_or(QVariant());
    }
    // Waits until every script run before it has finished: the page answers in order.
    void settle(ChartModel &model)
    {
        bool done = false;
        // The script 0 does nothing itself. It queues behind the scripts sent before, so its
        // completion marks theirs.
        model.runJavaScript(QStringLiteral("0"), [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }, 10000));
    }
    // The calls the page received since the last look.
    std::vector<PageCall> calls()
    {
        // Settling through the page model also covers the pane model's scripts, because both send
        // through the same controller to the same page.
        settle(page);
        // splice(0) returns all entries and removes them in one step, so the next look starts from
        // an empty record.
        const QString text = evaluate(QStringLiteral("JSON.stringify(window.__calls.splice(0))")).toString();
        std::vector<PageCall> result;
        for (const QJsonValue &call : QJsonDocument::fromJson(text.toUtf8()).array())
            result.push_back({call[QStringLiteral("f")].toString(), call[QStringLiteral("args")].toArray()});
        return result;
    }
    // The single text argument of the only call the page received.
    QString onlyText(const char *function)
    {
        // Fails unless exactly one call with exactly one argument arrived. The early return with
        // an empty text keeps front() off an empty vector.
        const std::vector<PageCall> received = calls();
        EXPECT_EQ(received.size(), 1u) << function;
        if (received.size() != 1)
            return {};
        EXPECT_EQ(received.front().function, QLatin1String(function));
        EXPECT_EQ(received.front().args.size(), 1) << function;
        return received.front().args.at(0).toString();
    }

    // Declared before the models because their initialisers take it by reference and they go on
    // reading it: advancing it changes what they send.
    mds::ManualClock clock;
    std::unique_ptr<QWidget> window;
    WebViewWindowsWrapper *host = nullptr;
    // Declared after window, so member destruction alone would remove it first. The explicit reset
    // of the window in TearDown keeps the right order.
    ControllerOwner owner;
    PaneModel pane{2, clock};
    PageModel page{clock};
};

// Each row makes one model call and compares what the page's function received, character by
// character and type by type.
TEST_F(ChartModelPageCallTest, ArgumentsReachThePageAsTheTextsTheModelMeant)
{
    // Every character that a single-quoted literal cannot hold as it is.
    const QString awkward = QStringLiteral("it's a \\ back\nslash\r") + QChar(0x2028) + QStringLiteral("line")
                            + QChar(0x2029) + QStringLiteral("para \"q\" ") + QChar(0xfc) + QChar(0x4e2d);
    // A quote, a line break and a backslash inside an object's value: these must survive two
    // layers, the JSON text and the JavaScript literal around it.
    const Json object{{"k", "v'\n\\"}, {"n", 1}};
    // An object reaches the page function as this text, not as a JavaScript object.
    const QString objectText = QString::fromStdString(object.dump());

    struct Case {
        const char *name;
        std::function<void()> call;
        const char *function;
        QJsonArray args;
    };
    // The pane rows expect the wrapper as exact text, so even the spaces after the colons are part
    // of what is checked.
    const std::vector<Case> cases = {
        {"a pane wraps its argument with its index", [&] { pane.removeAllOrderLines(); }, "removeAllOrderLines",
         QJsonArray{QStringLiteral("{\"chartIndex\": 2, \"data\": 0}")}},
        {"the page model sends it bare", [&] { page.removeAllOrderLines(); }, "removeAllOrderLines",
         QJsonArray{QStringLiteral("0")}},
        {"a quoted text goes into the pane's JSON as a JSON text",
         [&] { pane.windowFunctionJudgeAndExecute(QStringLiteral("echo"), awkward, true); }, "echo",
         QJsonArray{QStringLiteral("{\"chartIndex\": 2, \"data\": ")
                    + QString::fromStdString(Json(awkward.toStdString()).dump()) + QStringLiteral("}")}},
        {"the symbol goes in double quotes", [&] { pane._switchSymbol(QStringLiteral("EUR'USD")); }, "switchSymbol",
         QJsonArray{QStringLiteral("{\"chartIndex\": 2, \"data\": \"EUR'USD\"}")}},
        {"several arguments: texts and objects quoted, the rest plain",
         [&] {
             // Five arguments in one call. The first two arrive as texts, while 3, true and 1.5
             // keep their JavaScript types.
             pane.windowFunctionJudgeAndExecuteWithMultiParams(
                 QStringLiteral("echo"), {Json(awkward.toStdString()), object, Json(3), Json(true), Json(1.5)});
         },
         "echo", QJsonArray{awkward, objectText, 3, true, 1.5}},
        {"the ticket lines as one JSON array",
         [&] {
             ChartPanelTicket ticket;
             ticket.id = QStringLiteral("T1");
             ticket.side = mds::OrderSide::sell;
             // Two decimals turn 1.23456 into the price 1.23, and the line carries digit 2 along
             // with it.
             ticket.setPriceWithPx(2, 1.23456);
             // The quantity keeps its comma, unlike the prices in the updatePrice call further
             // down.
             ticket.quantity = QStringLiteral("1,000");
             ticket.sl = 1.5;
             ticket.tp = 1.0;
             pane.updatedTag = QStringLiteral("tag-1");
             // A non-empty tag stands for a live series. Without one the lines would be held
             // instead of sent.
             page.updatedTag = QStringLiteral("tag-1");
             page.addAllTicketLines({ticket});
         },
         "drawLineByTickets",
         QJsonArray{QStringLiteral(R"([{"side":"sell","price":1.23,"digit":2,"quantity":"1,000","ticketId":"T1","sl":1.5,"tp":1.0}])")}},
    };
    // calls() empties the record after each row, so a row that sends too much or too little fails
    // by itself and does not disturb the next.
    for (const Case &c : cases) {
        c.call();
        const std::vector<PageCall> received = calls();
        // Must stop the test on failure, since the next lines read the first element.
        ASSERT_EQ(received.size(), 1u) << c.name;
        EXPECT_EQ(received.front().function, QLatin1String(c.function)) << c.name;
        EXPECT_EQ(received.front().args, c.args) << c.name << "\n"
                                                 << QJsonDocument(received.front().args).toJson().toStdString();
    }

    // An object argument arrives as JSON text the page can read; the prices lose their commas.
    page.updatePrice(QStringLiteral("EURUSD"), QStringLiteral("1,234.56"), 1, QStringLiteral("1,234.50"), 3, 2);
    // Compared as a parsed object, so the order of the keys does not matter here.
    const QJsonObject price = QJsonDocument::fromJson(onlyText("pushABPrice").toUtf8()).object();
    EXPECT_EQ(price, (QJsonObject{{"symbol", "EURUSD"}, {"a", "1234.56"}, {"as", 1}, {"b", "1234.50"}, {"bs", 3},
                                  {"digit", 2}}));
    // Without every value nothing goes.
    page.updatePrice(QStringLiteral("EURUSD"), std::nullopt, 1, QStringLiteral("1"), 3, 2);
    page.updatePrice(QStringLiteral("EURUSD"), QStringLiteral("1"), 1, QStringLiteral("1"), 3, std::nullopt);
    // Covers both calls above at once: one lacks the ask price, the other the number of decimals.
    EXPECT_TRUE(calls().empty());
}

// The generated script looks for the function before calling it. A page without it counts as a
// completed run: no exception, no ERROR line, and the callback fires.
TEST_F(ChartModelPageCallTest, AMissingPageFunctionIsANoOpThatStillCallsBack)
{
    LogCapture log;
    bool calledBack = false;
    pane.windowFunctionJudgeAndExecute(QStringLiteral("noSuchFunction"), QStringLiteral("x"), false,
                                       [&] { calledBack = true; });
    ASSERT_TRUE(spinUntil([&] { return calledBack; }, 10000));
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(log.loggedText().contains(QStringLiteral("ERROR")));
}

// An exception in the page ends up in the log with the model's tag, the script and the error text,
// and the completion callback stays silent.
TEST_F(ChartModelPageCallTest, AThrowingPageScriptGivesTheErrorLineAndNoCallBack)
{
    LogCapture log;
    // Defined by the test and not among the recorders, so its calls leave nothing in
    // window.__calls.
    evaluate(QStringLiteral("window.throwsHere = function (a) { throw new Error('boom'); }; true;"));
    bool calledBack = false;
    pane.windowFunctionJudgeAndExecute(QStringLiteral("throwsHere"), QStringLiteral("abc"), false,
                                       [&] { calledBack = true; }, true);
    // Built again from the same name and argument, which gives the exact text the log line has to
    // contain.
    const QString script = pane.windowFunctionScript(QStringLiteral("throwsHere"), QStringLiteral("abc"));
    // A script too long for the log line: its head and its tail.
    const QString longArgument = QStringLiteral("h").repeated(300) + QStringLiteral("t").repeated(300);
    page.windowFunctionJudgeAndExecute(QStringLiteral("throwsHere"), longArgument);
    const QString longScript = page.windowFunctionScript(QStringLiteral("throwsHere"), longArgument);
    // The 600 characters of the argument alone exceed the 512 that the shortened form keeps. Below
    // that length this part would not test the shortening.
    ASSERT_GT(longScript.size(), 512);
    settle(pane);
    // Meaningful because settle has already waited for a later script; a callback of the earlier
    // one would have come by now.
    EXPECT_FALSE(calledBack);

    const QString logged = log.loggedText();
    const QString head = QStringLiteral("==================evaluate JavaScript ERROR=======================chart-2\n")
                         + script + QStringLiteral("\nError: boom\n");
    // The position is kept because the stack trace is looked for in the 200 characters right after
    // this head.
    const qsizetype at = logged.indexOf(head);
    ASSERT_GE(at, 0) << logged.toStdString();
    // The stack trace follows and names the page function that threw.
    EXPECT_TRUE(logged.mid(at + head.size(), 200).contains(QStringLiteral("throwsHere"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("evaluate JavaScript OVER")));

    // 256 characters from the front, 14 of separator and 256 from the back: 526 in all, however
    // long the script is.
    const QString shortForm = longScript.left(256) + QStringLiteral("......, ......") + longScript.right(256);
    EXPECT_EQ(ChartModel::_getJsStrLog(longScript), shortForm);
    EXPECT_TRUE(logged.contains(QStringLiteral("==================evaluate JavaScript ERROR=======================chart-all\n")
                                + shortForm + QStringLiteral("\nError: boom\n")))
        << logged.toStdString();
    EXPECT_FALSE(logged.contains(longScript));
}

// Scripts run only with the wrapper loaded, the chart ready and the chart not closed. The first
// three rows break one condition each, the last breaks two.
TEST_F(ChartModelPageCallTest, ACallWhileThePageCannotRunScriptsIsSkippedWithItsLogLine)
{
    struct Case {
        bool wrapperLoaded;
        bool chartReady;
        bool chartClosed;
    };
    const Case cases[] = {{false, true, false}, {true, false, false}, {true, true, true}, {false, false, false}};
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    LogCapture log;
    QStringList expectedLines;
    for (const Case &c : cases) {
        PaneModel model(1, clock);
        // The controller is present, so a refusal comes from the flags and not from a missing
        // controller.
        model.controller = owner.controller;
        model.setWrapperLoaded(c.wrapperLoaded);
        model.setChartReady(c.chartReady);
        model.setChartClosed(c.chartClosed);
        // With a live tag the ask line is not held back for want of a series; the flags alone stop
        // it.
        model.updatedTag = QStringLiteral("tag-1");
        model._switchSymbol(QStringLiteral("GBPUSD"));
        model.removeAllOrderLines();
        model.addAskPriceLine(1.5);
        model.updatePrice(QStringLiteral("GBPUSD"), QStringLiteral("1"), 1, QStringLiteral("1"), 1, 5);
        // calls() settles through the fixture's page model, which can run scripts whatever flags
        // this row sets.
        EXPECT_TRUE(calls().empty());
        // Collected now and looked up after the loop, because one log capture covers all rows. The
        // three flag values make each row's line distinct.
        expectedLines << QStringLiteral("=====Call window.switchSymbol to GBPUSD failed, chart-1 can't runJS, "
                                        "chartWrapper:%1, chartReady:%2, chartClosed:%3.")
                             .arg(flag(c.wrapperLoaded), flag(c.chartReady), flag(c.chartClosed));
    }
    // A model without a controller drops the call without a line.
    PaneModel detached(3, clock);
    // Both flags are true here, so the missing controller is the sole reason for the drop.
    detached.setWrapperLoaded(true);
    detached.setChartReady(true);
    detached.removeAllOrderLines();
    EXPECT_TRUE(calls().empty());

    const QString logged = log.loggedText();
    for (const QString &line : expectedLines)
        EXPECT_TRUE(logged.contains(line)) << line.toStdString() << "\n" << logged.toStdString();
    // The detached model has index 3, so any line of its own would carry this tag.
    EXPECT_FALSE(logged.contains(QStringLiteral("chart-3")));
}

// Some calls write their complete script to the log when it has run, others stay out of it, which
// keeps frequent calls such as the ask line from filling it.
TEST_F(ChartModelPageCallTest, TheOverLineCarriesTheWholeScriptOnlyWhenAsked)
{
    LogCapture log;
    page.updatedTag = QStringLiteral("tag-1");
    page.removeAllTicketLines();  // logged
    page.addAskPriceLine(1.25);   // not logged
    // Reading the calls also waits for both scripts to finish, after which their log lines can be
    // expected.
    ASSERT_EQ(calls().size(), 2u);

    // Awaited runs always write it.
    const QString awaited = pane.windowFunctionScript(QStringLiteral("removeAskPriceLine"), QStringLiteral("0"));
    // Model and script are parameters rather than captures, so the coroutine's own frame holds
    // them. The returned true gives awaitTask a value to hand back.
    testsupport::awaitTask(
        [](ChartModel &model, QString script) -> QCoro::Task<bool> {
            co_await model.runJavaScriptAwaited(script);
            co_return true;
        }(pane, awaited),
        10000);
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("================== evaluate JavaScript OVER =======================chart-all\n")
                                + page.windowFunctionScript(QStringLiteral("removeAllTicketLines"), QStringLiteral("0"))));
    EXPECT_FALSE(logged.contains(QStringLiteral("drawAskPriceLine")));
    EXPECT_TRUE(logged.contains(
        QStringLiteral("================== evaluate JavaScript OVER =======================chart-2\n") + awaited));
}

// Follows the limit on a repeated ask line: sent at 0 ms, held at 999 ms, sent again at 1000 ms. A
// changed tag, a changed price or a forgotten line lifts the limit at once.
TEST_F(ChartModelPageCallTest, AskLineAtOneSecondAtMostForTheSameSeriesAndPrice)
{
    pane.addAskPriceLine(1.25);
    EXPECT_TRUE(calls().empty());  // no live series yet
    pane.updatedTag = QStringLiteral("tag-1");
    const QString expected = QStringLiteral("{\"chartIndex\": 2, \"data\": 1.25}");
    pane.addAskPriceLine(1.25);
    EXPECT_EQ(onlyText("drawAskPriceLine"), expected);
    clock.advance(999);
    pane.addAskPriceLine(1.25);
    EXPECT_TRUE(calls().empty());
    // Brings the time since the last sent line to exactly 1000 ms, so the boundary itself is
    // allowed.
    clock.advance(1);
    pane.addAskPriceLine(1.25);
    EXPECT_EQ(onlyText("drawAskPriceLine"), expected);
    // A new series or a forgotten line lets it through at once.
    pane.updatedTag = QStringLiteral("tag-2");
    // The clock has not moved since the last send, so the new tag alone lets this one through.
    pane.addAskPriceLine(1.25);
    EXPECT_EQ(onlyText("drawAskPriceLine"), expected);
    pane._forgetAskLine();
    pane.addAskPriceLine(1.25);
    EXPECT_EQ(onlyText("drawAskPriceLine"), expected);
    // No price is sent as 0. It differs from the remembered 1.25, so it goes without a wait.
    pane.addAskPriceLine(std::nullopt);
    EXPECT_EQ(onlyText("drawAskPriceLine"), QStringLiteral("{\"chartIndex\": 2, \"data\": 0}"));
    // Removing forgets the line too.
    pane.removeAskPriceLine();
    EXPECT_EQ(onlyText("removeAskPriceLine"), QStringLiteral("{\"chartIndex\": 2, \"data\": 0}"));
    // Same tag, same missing price and same time as the last ask line; it passes because the
    // removal cleared the memory of it.
    pane.addAskPriceLine(std::nullopt);
    EXPECT_EQ(onlyText("drawAskPriceLine"), QStringLiteral("{\"chartIndex\": 2, \"data\": 0}"));
}

// Zero and infinite prices are filtered out before anything is sent, and what remains is held
// while no series is live.
TEST_F(ChartModelPageCallTest, OrderLinesWithoutAPriceAreNotDrawnAndLinesWaitForALiveSeries)
{
    LogCapture log;
    ChartPanelOrder unpriced;
    unpriced.price = 0;
    ChartPanelOrder infinite;
    infinite.price = std::numeric_limits<double>::infinity();
    ChartPanelOrder limit;
    limit.id = QStringLiteral("C1");
    limit.side = mds::OrderSide::buy;
    limit.orderType = mds::OrderType::limit;
    // With no number of decimals given, six are used: 1.123456789 becomes 1.123457 with digit 6.
    limit.setPriceWithPx(std::nullopt, 1.123456789);
    limit.quantity = QStringLiteral("2");

    page.updatedTag = QStringLiteral("tag-1");
    // Orders were given but none can be drawn, and nothing is sent, not even a removal. An empty
    // list, further down, does send one.
    page.addAllOrderLines({unpriced, infinite});
    EXPECT_TRUE(calls().empty());
    page.addAllOrderLines({unpriced, limit, infinite});
    EXPECT_EQ(onlyText("drawLineByOrders"),
              QStringLiteral(R"([{"side":"buy","price":1.123457,"digit":6,"quantity":"2","orderId":"C1","type":"limit"}])"));
    // An empty list means that there are no orders any more, so it turns into a removal of the
    // lines.
    page.addAllOrderLines({});
    EXPECT_EQ(onlyText("removeAllOrderLines"), QStringLiteral("0"));

    // No live series: held, with a line that counts the kept ones.
    page.updatedTag.clear();
    // The held count is taken after filtering, so the unpriced order is left out and the line says
    // 1 orders.
    page.addAllOrderLines({unpriced, limit});
    ChartPanelTicket ticket;
    page.addAllTicketLines({ticket, ticket});
    EXPECT_TRUE(calls().empty());
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("chart-all drawLineByOrders held until the SET_SYMBOL_SUCCESS replay (1 orders)")));
    EXPECT_TRUE(logged.contains(QStringLiteral("chart-all drawLineByTickets held until the SET_SYMBOL_SUCCESS replay (2 tickets)")));
}

// Work asked for too early waits in the model's fields until the wrapper is loaded and the chart
// ready, then goes out once in a fixed order.
TEST_F(ChartModelPageCallTest, BecomingReadyHidesTheSettingsButtonOnceAndSendsAWaitingHeight)
{
    PageModel model(clock);
    model.controller = owner.controller;
    // Both wishes are set before the flags, because the change to ready is what sends them.
    model.hideSettingsButton = true;
    model.pendingHeight = QStringLiteral("420");
    model.setWrapperLoaded(true);
    EXPECT_TRUE(calls().empty());  // not ready yet: the height waits
    model.setChartReady(true);
    const std::vector<PageCall> received = calls();
    ASSERT_EQ(received.size(), 2u);
    // The order is part of the check: the button is hidden first, then the height is set.
    EXPECT_EQ(received.at(0).function, QStringLiteral("changeElementVisible"));
    EXPECT_EQ(received.at(0).args, (QJsonArray{".price-axis-stub-3MoqVLRB-", "off"}));
    EXPECT_EQ(received.at(1).function, QStringLiteral("setHeight"));
    // The model adds the unit to the stored 420.
    EXPECT_EQ(received.at(1).args, QJsonArray{"420px"});
    EXPECT_FALSE(model.pendingHeight.has_value());
    // Writing the value a flag already has triggers nothing.
    model.setChartReady(true);
    model.setWrapperLoaded(true);
    EXPECT_TRUE(calls().empty());

    // The reset call, and clear leaves the model without a controller.
    model._clear({.clearCache = true, .resetHistoryBar = true});
    EXPECT_EQ(onlyText("resetHistory"), QStringLiteral("0"));
    // The cache wish is kept as a flag on the model; the page itself received nothing but the
    // reset call.
    EXPECT_TRUE(model.clearCacheRequested);
    model.clear();
    // Without the controller the model can reach no page, so the call after this is dropped.
    EXPECT_FALSE(model.controller);
    model.removeAllOrderLines();
    EXPECT_TRUE(calls().empty());
}

} // namespace

namespace {

// The script is already on its way when the model dies. The page still receives the call, but its
// completion must not reach a callback through a destroyed model.
TEST_F(ChartModelPageCallTest, ACompletionAfterTheModelIsGoneCallsNobodyBack)
{
    bool calledBack = false;
    {
        // The inner scope ends before the event loop runs again, so the model is gone when the
        // completion arrives.
        PaneModel gone(1, clock);
        gone.controller = owner.controller;
        gone.setWrapperLoaded(true);
        gone.setChartReady(true);
        gone.windowFunctionJudgeAndExecute(QStringLiteral("echo"), QStringLiteral("x"), false,
                                           [&] { calledBack = true; });
    }
    // x stands without quotes because the call was made with false for quoting; the recorder
    // stores the text without parsing it.
    EXPECT_EQ(onlyText("echo"), QStringLiteral("{\"chartIndex\": 1, \"data\": x}"));
    EXPECT_FALSE(calledBack);
}

TEST_F(ChartModelPageCallTest, StoredChartSettingsArePushedBeforeTheContinuation)
{
    QTemporaryDir preferences;
    // Points the preferences at a temporary folder, so the test starts with nothing stored.
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(preferences.path())));
    // Pushes the settings through one model and returns what the continuation recorded. A single
    // entry proves that it ran exactly once.
    const auto push = [&](ChartModel &model, bool wanted) {
        std::vector<QString> order;
        // Not part of the common recorder list, so it is installed here and writes to the same
        // window.__calls.
        evaluate(QStringLiteral("window.setChartSettings = function (s) { window.__calls.push({f: 'setChartSettings', "
                                "args: [s]}); }; true;"));
        const auto task = [](ChartModel &m, bool w, std::vector<QString> &o) -> QCoro::Task<bool> {
            co_await m.pushChartSettings(w, [&o] { o.push_back(QStringLiteral("continued")); });
            co_return true;
        };
        EXPECT_TRUE(testsupport::awaitTask(task(model, wanted, order), 10000).has_value());
        return order;
    };

    // Nothing stored: nothing sent, the continuation runs.
    EXPECT_EQ(push(page, true), std::vector<QString>{QStringLiteral("continued")});
    EXPECT_TRUE(calls().empty());

    ASSERT_TRUE(QCoro::waitFor(ChartMetaStore::saveSettings({{"settings", {{"theme", "dark"}}}}, 0)));
    // Read back from the store, since the page must receive exactly this text and not the object
    // that was saved.
    const QString stored = ChartMetaStore::loadSettings(QStringLiteral("desktop"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(push(page, true), std::vector<QString>{QStringLiteral("continued")});
    EXPECT_EQ(onlyText("setChartSettings"), stored);

    // Not wanted, or the pane is closed: only the continuation.
    EXPECT_EQ(push(page, false), std::vector<QString>{QStringLiteral("continued")});
    // Closing the pane has the same effect as not wanting the settings.
    pane.setChartClosed(true);
    EXPECT_EQ(push(pane, true), std::vector<QString>{QStringLiteral("continued")});
    EXPECT_TRUE(calls().empty());
    // Called while the temporary folder still exists; its destructor removes it when the test
    // ends.
    SpUtils::instance().flush();
}

} // namespace
