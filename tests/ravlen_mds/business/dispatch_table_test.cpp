/*
 * Hands inbound messages directly to the dispatcher and checks what comes out: callbacks in order,
 * acknowledgements and log lines. The acknowledgement tests sign in to a simulated server,
 * synchronise, take a baseline, hand over one message and synchronise again before they count.
 * That second step matters because acknowledgements travel over a real socket and are counted at
 * the server. Quote delays run on a manual clock, so their limits are tested to the millisecond.
 * The log test needs no server and uses a dispatcher with just the recording handler.
 */
#include "ravlen_mds/business/dispatch_sim_session.h"
#include "support/socket_barrier.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/util/util.h>

#include <gtest/gtest.h>

using namespace mds;
using testsupport::DispatchRecordingHandler;
using testsupport::DispatchSimSession;

namespace {

// Packs a text the way the GZip case carries it: compressed, then in the URL-safe base64 alphabet,
// which needs no escaping inside a JSON string.
QString gzipBase64(const QString &text)
{
    return QString::fromLatin1(Util::gzip(text.toUtf8()).toBase64(QByteArray::Base64UrlEncoding));
}

// One inbound message, the callbacks it must produce in order, and the acknowledgements
// the server must get for it.
struct DispatchCase
{
    // The defaults state the common rule, one acknowledgement and no abnormal line, so a table row
    // spells out only what departs from it.
    DispatchCase(const char *name, QString message, QStringList calls, int acks = 1, QString logged = {})
        : name(name), message(std::move(message)), calls(std::move(calls)), acks(acks), logged(std::move(logged))
    {
    }
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char *name;
    QString message;
    QStringList calls;
    int acks;
    QString logged;  // a part of an abnormal line it must write, if any
};

class DispatchTableTest : public ::testing::TestWithParam<DispatchCase>
{
};

// Contains no percent sign, so it can be put into other messages with arg() and nested there as an
// object.
const QString kNews = QStringLiteral(R"({"MT":"News","id":1})");

} // namespace

TEST_P(DispatchTableTest, CallsBackAndAcknowledges)
{
    const DispatchCase &c = GetParam();
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    session.server->setSilent(true);
    // Brings the acknowledgements of the sign-in to the server before the baseline is taken;
    // otherwise they could be counted for the message under test.
    ASSERT_TRUE(session.sync());
    session.app.calls.clear();
    const int acksBefore = session.acks();

    // The message does not pass through the server, so the only traffic it causes is what the
    // client sends in response.
    session.dispatcher().onWebsocketData(c.message);

    // The ping is written after any acknowledgement on the same socket, so once it has arrived the
    // count is final, also when it shows that nothing extra was sent.
    ASSERT_TRUE(session.sync());
    // The whole list is compared, so an additional callback or another order fails as well.
    EXPECT_EQ(session.app.calls, c.calls);
    EXPECT_EQ(session.acks() - acksBefore, c.acks);
    if (!c.logged.isEmpty()) {
        EXPECT_TRUE(session.app.logged(c.logged, true)) << session.app.abnormal.join('\n').toStdString();
    }
}

// Every row expects one acknowledgement, whether the message is handled, ignored, dropped or
// fails. A container counts as one message: News, Calendar, News in a batch give two onNews calls
// but a single acknowledgement. An element that fails is logged and the rest of its batch still
// runs. A report for another login is dropped without a callback, while one for demo1001 reaches
// three callbacks from one message. A reject with code 5 stays silent, whereas code 2 is passed
// on.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, DispatchTableTest,
    ::testing::Values(
        DispatchCase{"batchIsAcknowledgedOnce",
                     QStringLiteral(R"({"MT":"MsgAry","MsgAry":[%1,{"MT":"Calendar"},%1]})").arg(kNews),
                     {"onNews", "onNews"}},
        DispatchCase{"batchOfTexts", QStringLiteral(R"({"MT":"MsgAry","MsgAry":["{\"MT\":\"News\"}"]})"), {"onNews"}},
        DispatchCase{"gzipIsUnpackedAndAcknowledgedOnce",
                     QStringLiteral(R"({"MT":"GZip","GZip":"%1"})").arg(gzipBase64(kNews)), {"onNews"}},
        DispatchCase{"pongCarriesABatch", QStringLiteral(R"({"MT":"pong","MsgAry":[%1]})").arg(kNews), {"onNews"}},
        DispatchCase{"pong", QStringLiteral(R"({"MT":"pong"})"), {}},
        DispatchCase{"calendarDoesNothing", QStringLiteral(R"({"MT":"Calendar"})"), {}},
        DispatchCase{"withoutType", QStringLiteral(R"({"x":1})"), {}},
        DispatchCase{"unknownType", QStringLiteral(R"({"MT":"Echo"})"), {}},
        DispatchCase{"notJson", QStringLiteral("not json"), {}, 1, "exception occurred in BasicBizHandler.onWebsocketData()"},
        DispatchCase{"notAMap", QStringLiteral("[1,2]"), {}, 1, "exception occurred in"},
        DispatchCase{"failingHandlerStillAcknowledges", QStringLiteral(R"({"MT":"MsgAry","MsgAry":{"a":1}})"), {}, 1,
                     "exception occurred in"},
        DispatchCase{"failureInABatchStopsOnlyThatElement",
                     QStringLiteral(R"({"MT":"MsgAry","MsgAry":["nope",%1]})").arg(kNews), {"onNews"}, 1,
                     "exception occurred in"},
        DispatchCase{"unsupportedRejectIsSilent",
                     QStringLiteral(R"({"MT":"Reject","ErrInfo":{"code":5,"desc":"unsupported"}})"), {}},
        DispatchCase{"reject", QStringLiteral(R"({"MT":"Reject","ErrInfo":{"code":2,"desc":"internal"}})"),
                     {"onRejectData:2"}},
        DispatchCase{"news", kNews, {"onNews"}},
        DispatchCase{"marginCall", QStringLiteral(R"({"MT":"Margin Call"})"), {"onMarginCall"}},
        DispatchCase{"serverStatus", QStringLiteral(R"({"MT":"ServerStatus","ServerStatus":{"Quote":"Connected"}})"),
                     {"onServerStatus:Connected"}},
        DispatchCase{"serverStatusWithoutQuote", QStringLiteral(R"({"MT":"ServerStatus"})"), {"onServerStatus:null"}},
        DispatchCase{"passwordChanged", QStringLiteral(R"({"MT":"ChgPwd"})"), {"onChangePassword:null"}},
        DispatchCase{"passwordChangeRefused", QStringLiteral(R"({"MT":"ChgPwd","ErrInfo":{"code":16,"desc":"bad"}})"),
                     {"onChangePassword:16"}},
        DispatchCase{"reqConfirmTravelsAsMarketData",
                     QStringLiteral(R"({"MT":"ReqConfirm","RequestInfo":{"trade":{},"id":7}})"),
                     {"onMarketData:ReqConfirmInfo"}},
        DispatchCase{"queryEvents",
                     QStringLiteral(R"({"MT":"QueryEvents","QueryEvents":{"event_types":["a",2]},"EventAry":[]})"),
                     {"onEvent:0:a|2"}},
        DispatchCase{"emptyPositions", QStringLiteral(R"({"MT":"NetPosReq","PositionAry":[]})"), {"onNetPosition:0:1"}},
        DispatchCase{"emptyOrders", QStringLiteral(R"({"MT":"OpenOrdReq","OpenOrdAry":[]})"),
                     {"onOpenOrder:0:1:1:0"}},
        DispatchCase{"emptyTickets", QStringLiteral(R"({"MT":"GetTickets","TicketAry":[]})"), {"onTicket:0:1"}},
        DispatchCase{"executionReportOfAnotherLoginIsDropped",
                     QStringLiteral(R"({"MT":"ExecRp","Login":"someone-else","AcctVal":{"login":"someone-else"}})"),
                     {}},
        DispatchCase{"executionReportOfOurLogin",
                     QStringLiteral(R"({"MT":"ExecRp","Login":"demo1001","TicketAry":[]})"),
                     {"onExecutionData", "onTicket:0:0", "onTicket:0:1"}},
        DispatchCase{"cancelReplaceReject",
                     QStringLiteral(R"({"MT":"OrdCxlRej","ErrInfo":{"code":31,"desc":"rejected"},)"
                                    R"("OrdCxlRej":{"clOrdID":"c1"}})"),
                     {"onOrdRejectData:31:1"}},
        DispatchCase{"chartHistory", QStringLiteral(R"({"MT":"ChartHisReq"})"), {"onChartData"}},
        DispatchCase{"dailyRefresh", QStringLiteral(R"({"MT":"DailyRefresh"})"), {"onDailyRefresh"}},
        DispatchCase{"logout", QStringLiteral(R"({"MT":"Logout"})"), {"onWebsocketLogout"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Acknowledgement rules of quotes: the throttle delays them, "LessAck" keeps only the last of a run.
TEST(DispatchQuoteAcks, ThrottleAndLessAck)
{
    // The marker sits before the last brace, so a case can add a member such as lastMsg, or
    // nothing, and the text stays valid JSON.
    const QString quote = QStringLiteral(R"({"MT":"Q","Q":{"s":"EUR/USD","b":1.1,"a":1.2}%1})");
    struct Case {
        const char *name;
        bool lessAck;
        QString message;
        int acksAtOnce;
        int acksAfterThrottle;
    };
    // The two numbers are totals, not steps: 0, 1 is one delayed acknowledgement, and 1, 1 is one
    // sent at once with none to follow. The batch is acknowledged at once as a whole, and its
    // three quotes add nothing of their own although each has lastMsg set.
    const Case cases[] = {
        {"throttled", false, quote.arg(QString()), 0, 1},
        {"lessAckWithoutLastMsg", true, quote.arg(QString()), 0, 0},
        {"lessAckWithLastMsgFalse", true, quote.arg(R"(,"lastMsg":false)"), 0, 0},
        {"lessAckWithLastMsg", true, quote.arg(R"(,"lastMsg":true)"), 0, 1},
        {"depthThrottled", false, QStringLiteral(R"({"MT":"MD","MD":{"s":"EUR/USD"}})"), 0, 1},
        {"batchOfQuotesOnce", true,
         QStringLiteral(R"({"MT":"MsgAry","MsgAry":[%1,%1,%1]})").arg(quote.arg(R"(,"lastMsg":true)")), 1, 1},
        // A quote whose handling fails keeps the quote's delay.
        {"failingQuoteKeepsItsDelay", false, QStringLiteral(R"({"MT":"Q","Q":{"s":"EUR/USD","b":"x"}})"), 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session with a throttle of 250 ms for each case, so no delayed acknowledgement of
        // one case can fall into the count of the next.
        DispatchSimSession session(250);
        ASSERT_TRUE(session.signIn());
        session.server->setSilent(true);
        session.dispatcher().setLessAck(c.lessAck);
        ASSERT_TRUE(session.sync());
        const int before = session.acks();

        session.dispatcher().onWebsocketData(c.message);
        ASSERT_TRUE(session.sync());
        EXPECT_EQ(session.acks() - before, c.acksAtOnce);
        // One millisecond short of the throttle nothing may have been added; the single
        // millisecond further down reaches 250 and releases the delayed acknowledgement.
        session.clock.advance(249);
        ASSERT_TRUE(session.sync());
        EXPECT_EQ(session.acks() - before, c.acksAtOnce);
        session.clock.advance(1);
        // Advancing the clock only makes the client write; the acknowledgement still has to cross
        // the socket before it can be counted.
        ASSERT_TRUE(session.sync());
        EXPECT_EQ(session.acks() - before, c.acksAfterThrottle);
    }
}

TEST(DispatchStopped, NeitherHandlesNorAcknowledges)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    session.server->setSilent(true);
    ASSERT_TRUE(session.sync());
    session.app.calls.clear();
    const int before = session.acks();

    session.dispatcher().setStopped(true);
    // The same message gives onNews and one acknowledgement in the table above, so silence here
    // comes from the stop.
    session.dispatcher().onWebsocketData(kNews);
    // Proving that nothing was sent needs a full round trip, since an unchanged count could
    // otherwise just mean that it was read too early.
    ASSERT_TRUE(testsupport::socketRoundTrip(session.biz->comm())) << "an acknowledgement would be at the server by now";
    EXPECT_TRUE(session.app.calls.isEmpty());
    EXPECT_EQ(session.acks(), before);
}

// The diagnostic line: tag by server kind, payload bounded, high-rate types left out.
TEST(DispatchLog, BoundsThePayloadAndSkipsHighRateTypes)
{
    DispatchRecordingHandler app;
    BasicBizHandler dispatcher(nullptr, &app, false, nullptr, 0, nullptr, nullptr);
    // Fills the value of "p" up to the wanted total. The bare text has 24 characters, so a length
    // of 599 inserts 575 letters just before the closing quote; the length must be at least 24.
    const auto padded = [](int length) {
        QString text = QStringLiteral(R"({"MT":"Calendar","p":""})");
        text.insert(text.size() - 2, QString(length - text.size(), QLatin1Char('x')));
        return text;
    };
    // The two lengths sit on either side of the limit: 599 is logged in full, 600 only as its
    // size.
    const QString short599 = padded(599);
    const QString long600 = padded(600);
    ASSERT_EQ(short599.size(), 599);

    dispatcher.onWebsocketData(short599);
    dispatcher.onWebsocketData(long600);
    // Without a text to measure, the line gets a fixed placeholder in place of the payload.
    dispatcher.onWebsocketData(Json{{"MT", "Calendar"}}, false);
    // A decoded binary message is logged as its text would be.
    for (const QString &text : {short599, long600}) {
        const Json decoded = Json::parse(text.toStdString());
        dispatcher.onWebsocketData(MessageLogText::of(decoded), decoded);
    }
    // These three types must leave no line, so the expected list ends with the decoded messages.
    dispatcher.onWebsocketData(QStringLiteral(R"({"MT":"MsgAry","MsgAry":[]})"));
    dispatcher.onWebsocketData(QStringLiteral(R"({"MT":"Reject"})"));
    dispatcher.onWebsocketData(QStringLiteral(R"({"MT":"Echo"})"));

    const QStringList expected = {
        "[WS:H6] msgType=Calendar wsMsg=" + short599,
        "[WS:H6] msgType=Calendar wsMsg=<600 bytes>",
        "[WS:H6] msgType=Calendar wsMsg=<obj bytes>",
        "[WS:H6] msgType=Calendar wsMsg=" + short599,
        "[WS:H6] msgType=Calendar wsMsg=<600 bytes>",
    };
    // The handler receives other log texts as well, so only the lines with the socket tag are
    // compared.
    QStringList wsLines;
    for (const QString &line : app.lines)
        if (line.startsWith("[WS:"))
            wsLines << line;
    EXPECT_EQ(wsLines, expected);
}
