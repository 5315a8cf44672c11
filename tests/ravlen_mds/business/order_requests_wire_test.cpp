// Order and ticket requests as the simulated server receives them: byte-exact over REST,
// decoded over the binary session, and what comes back when the answer never does.
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/sim_server.h>

#include "support/spin.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>
#include <QUrl>

#include <QCoro/QCoroTask>

using namespace mds;
using testsupport::spinUntil;

namespace {

// The login also serves as the account, so the expected texts below contain it literally as "user"
// and "acct" and must change with it.
const QString kLogin = QStringLiteral("demo1001");
const QString kPassword = QStringLiteral("demo-pass-1001");

class App final : public BizMsgHandler
{
public:
    void onPrintDbgMsg(const QString &, bool, const LoginInfo *) override {}
};

// One client stack wired by hand. Its parts are given raw pointers to each other, so it must stay
// where it was built, and the API can be hooked into the dispatcher only after both exist.
struct Client {
    explicit Client(const QString &address)
    {
        dispatcher.setAccount(kLogin);
        dispatcher.setClientAppType(ClientAppType::ravlen7Win);
        comm = std::make_unique<HalvexClientComm>(&http, QStringLiteral("https://%1/rest").arg(address), true,
                                                  QStringLiteral("wss://%1/ws").arg(address), &dispatcher);
        api = std::make_unique<HalvexClientAPI>(nullptr, &dispatcher, comm.get(), false, nullptr, nullptr);
        dispatcher.setApi(api.get());
    }
    ~Client()
    {
        // Unhooks the API first so that the dispatcher is not left with a pointer to a destroyed
        // object, then frees it ahead of the comm it was given. A test may have done this already;
        // resetting an empty unique_ptr does nothing.
        dispatcher.setApi(nullptr);
        api.reset();
        comm.reset();
    }
    // Members are destroyed in reverse order, so app outlives the dispatcher that has its address,
    // and http outlives comm. Reordering these declarations can break that.
    App app;
    BasicBizHandler dispatcher{nullptr, &app, false, nullptr, 0, nullptr, nullptr};
    NetworkHttpRequester http;
    std::unique_ptr<HalvexClientComm> comm;
    std::unique_ptr<HalvexClientAPI> api;
};

// The decimals steer the number texts: with decimals above 0 a zero is written "0.0", while other
// values lose their trailing zeros, so 10000 stays "10000" and 1.0 becomes "1".
SymbolPtr symbol(const QString &code, SecurityType type, int qtyDecimals, int priceDecimals)
{
    auto s = std::make_shared<Symbol>();
    s->code = code;
    s->secType = type;
    s->qtyDecimals = qtyDecimals;
    s->priceDecimals = priceDecimals;
    return s;
}

const SymbolPtr kEurUsd = symbol(QStringLiteral("EURUSD"), SecurityType::FOR, 2, 5);
const SymbolPtr kXauUsd = symbol(QStringLiteral("XAUUSD"), SecurityType::Metals, 2, 2);

// A working limit order as the pool holds it, before a replace or cancel.
Order poolOrder()
{
    // A replace sends these ids under other keys: "olduser" as orgUser, "C1" as orgClOrdId, "TAG1"
    // as orgOrdTag, while the new clOrdId goes out empty. The non-zero filledQty makes it visible
    // whether the filled part is added to the quantity.
    Order o;
    o.ordUser = QStringLiteral("olduser");
    o.account = kLogin;
    o.clOrdId = QStringLiteral("C1");
    o.tag = QStringLiteral("TAG1");
    o.type = OrderType::limit;
    o.side = OrderSide::buy;
    o.symbol = kEurUsd;
    o.symbolCode = kEurUsd->code;
    o.px = 1.1;
    o.ordQty = 1.0;
    o.filledQty = 0.3;
    o.tif = TimeInForce::GTC;
    o.execDst = QStringLiteral("HALVEX");
    o.tktType = TicketType::toOpen;
    return o;
}

// The cancel order the pools build: the id, user and tag of the order to cancel.
Order cancelTarget(const SymbolPtr &sym)
{
    // Unlike in poolOrder(), the target's identity sits in orgUser, origClOrdId and orgTag, while
    // ordUser, clOrdId and tag stay unset.
    Order o;
    o.account = kLogin;
    o.orgUser = QStringLiteral("olduser");
    o.origClOrdId = QStringLiteral("C1");
    o.orgTag = QStringLiteral("TAG1");
    o.type = OrderType::limit;
    o.side = OrderSide::sell;
    o.ordQty = 2500.5;
    o.symbol = sym;
    o.symbolCode = sym->code;
    o.execDst = QStringLiteral("HALVEX");
    o.tif = TimeInForce::GTC;
    return o;
}

// Gives each test a fresh server and a manual clock, so that time stamps inside the requests can
// be compared byte for byte. Tests then delay, silence or disconnect the server as they need.
class OrderRequestsWireTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }
    void SetUp() override
    {
        // The clock is replaced before the server and any client exist. The golden texts show
        // 09:05:03.042 twice: as "20241203-09:05:03.042" in txTime and as the digits 90503042
        // ending fpi, where the hour has no leading zero.
        clock.install();
        clock.setNow(QDateTime(QDate(2024, 12, 3), QTime(9, 5, 3, 42), Qt::UTC).toMSecsSinceEpoch());
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
        // Each answer holds just the request's own MT and no error part, which the client takes as
        // success. The lambda can keep the bare pointer because string literals live as long as
        // the program.
        for (const char *mt : {"OrdReq", "OrdCxlRepReq", "OrdCxlReq", "TktsMergeReq", "EnclosedMsg", "ChgPwd",
                               "TransferCert", "ImportCert"})
            server->setResponder(QString::fromLatin1(mt), [mt](const Json &) { return Json{{"MT", mt}}; });
    }
    QString address() const { return QStringLiteral("localhost:%1").arg(server->port()); }
    // Returns void because the ASSERT macros require it; a failed one ends this function, not the
    // calling test.
    void signIn(Client &client)
    {
        // Straight over REST: a refused compact login would close its socket on the test clock.
        client.comm->socketLoginRefusals().insert(QUrl(client.comm->webSocketUrl()).authority());
        const RequestResult login = QCoro::waitFor(client.api->login(kPassword, kLogin));
        ASSERT_TRUE(login.ok) << login.message.toStdString();
        const RequestResult opened = QCoro::waitFor(client.api->loginSuccessAndInitWS(login));
        ASSERT_TRUE(opened.ok) << opened.message.toStdString();
        // A successful return above does not yet prove a usable session, so the event loop is spun
        // until the dispatcher itself reports loginDone.
        ASSERT_TRUE(spinUntil([&] { return client.dispatcher.status() == ConnectionStatus::loginDone; }));
    }
    // The REST bodies of one message type (the sign-in's own queries run alongside).
    std::vector<QByteArray> restBodies(const std::string &mt) const
    {
        std::vector<QByteArray> out;
        for (const simserver::RestRecord &r : server->restRequests()) {
            // The third argument turns parse exceptions off: a body that is not JSON becomes a
            // discarded value, fails is_object() and is skipped. The raw bytes are returned, since
            // a re-dumped body would hide differences in spacing or escaping.
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            if (r.path.endsWith(QLatin1String("/rest")) && body.is_object() && body.value("MT", "") == mt)
                out.push_back(r.body);
        }
        return out;
    }

    ManualClock clock;
    std::unique_ptr<simserver::SimServer> server;
};

using Send = std::function<QCoro::Task<RequestResult>(HalvexClientAPI &)>;

// Holds a function rather than a ready task, because a QCoro task starts running at once and each
// request must go out after the records are cleared.
struct WireCase {
    const char *name;
    Send send;
    // %TOK% stands for the session token.
    QString golden;
};

// Both parameters are taken by value so that they live in the coroutine frame; references could
// dangle once start() has returned.
QCoro::Task<> collect(QCoro::Task<RequestResult> task, std::shared_ptr<std::optional<RequestResult>> into)
{
    *into = co_await std::move(task);
}

// Sends without waiting, so a test can act while the request is out; an empty optional means it is
// still pending. QCoro does not cancel a coroutine when its Task is dropped, so collect()'s return
// value can be ignored.
std::shared_ptr<std::optional<RequestResult>> start(QCoro::Task<RequestResult> task)
{
    auto out = std::make_shared<std::optional<RequestResult>>();
    collect(std::move(task), out);
    return out;
}

// Used by both the REST and the binary test. Adjacent literals join without a break, so the line
// splits are not part of the text.
const char *const kMarketOpenGolden =
    R"({"MT":"OrdReq","Tok":"%TOK%","OrdReq":{"user":"demo1001","acct":"demo1001","orgUser":"","orgClOrdId":"",)"
    R"("clOrdId":"","sym":"EURUSD","secType":"FOR","side":"1","cumQty":"0.0","orgOrdTag":"","qty":"10000",)"
    R"("px":"0.0","type":"1","tif":"1","sl":"1.05","tp":"1.2","execDst":"HALVEX","minQty":"0.0","stopPx":"0.0",)"
    R"("qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0","txTime":"20241203-09:05:03.042",)"
    R"("handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0003","tktType":"0","tktNo":"","refTktNo":"",)"
    R"("comment":""},"fpi":"9-902-90503042"})";

QCoro::Task<RequestResult> marketOpen(HalvexClientAPI &api)
{
    // In the golden text 0.0003 lands in slpg, 1.05 in sl and 1.2 in tp. The empty second argument
    // is the comment, the later empty one the ticket.
    return api.placeMarketOrder(kLogin, {}, OrderSide::buy, kEurUsd, "HALVEX", 10000, 0.0003, 1.05, 1.2,
                                ExecInst::AllOrNone, {}, TicketType::toOpen, TimeInForce::GTC);
}

} // namespace

// All cases share one signed-in client and are compared with their full text, key order and number
// format included. Because the client is shared, a server version adopted in one case can carry
// over, so each replace case sets its own.
TEST_F(OrderRequestsWireTest, EachRequestGoesOnceAsItsExactText)
{
    Client client(address());
    signIn(client);
    const WireCase cases[] = {
        {"market open", marketOpen, kMarketOpenGolden},
        {"market close of a bulk close",
         [](HalvexClientAPI &api) {
             // Closing names the ticket twice, as tktNo and refTktNo, and the bulk id travels in
             // the comment. Zero sl, tp and slippage are still written.
             return api.placeMarketOrder(kLogin, "BCk1x2y", OrderSide::sell, kEurUsd, "HALVEX", 10000, 0, 0, 0,
                                         ExecInst::AllOrNone, "T77", TicketType::toClose, TimeInForce::IOC);
         },
         R"({"MT":"OrdReq","Tok":"%TOK%","OrdReq":{"user":"demo1001","acct":"demo1001","orgUser":"","orgClOrdId":"",)"
         R"("clOrdId":"","sym":"EURUSD","secType":"FOR","side":"2","cumQty":"0.0","orgOrdTag":"","qty":"10000",)"
         R"("px":"0.0","type":"1","tif":"3","sl":"0.0","tp":"0.0","execDst":"HALVEX","minQty":"0.0","stopPx":"0.0",)"
         R"("qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0","txTime":"20241203-09:05:03.042",)"
         R"("handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0","tktType":"1","tktNo":"T77","refTktNo":"T77",)"
         R"("comment":"BCk1x2y"},"fpi":"9-902-90503042"})"},
        {"limit",
         [](HalvexClientAPI &api) {
             // The stop loss 1.0 goes out as "1", while the unused prices stay "0.0".
             return api.placeLimitOrder(kLogin, {}, OrderSide::buy, kEurUsd, "HALVEX", 2500.5, 1.1, 0.0002, 1.0, 1.3,
                                        ExecInst::AllOrNone, {}, TicketType::toOpen, TimeInForce::GTC);
         },
         R"({"MT":"OrdReq","Tok":"%TOK%","OrdReq":{"user":"demo1001","acct":"demo1001","orgUser":"","orgClOrdId":"",)"
         R"("clOrdId":"","sym":"EURUSD","secType":"FOR","side":"1","cumQty":"0.0","orgOrdTag":"","qty":"2500.5",)"
         R"("px":"1.1","type":"2","tif":"1","sl":"1","tp":"1.3","execDst":"HALVEX","minQty":"0.0","stopPx":"0.0",)"
         R"("qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0","txTime":"20241203-09:05:03.042",)"
         R"("handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0002","tktType":"0","tktNo":"","refTktNo":"",)"
         R"("comment":""},"fpi":"9-942-90503042"})"},
        {"stop closing a ticket",
         [](HalvexClientAPI &api) {
             // 1950.25 goes into stopPx and px stays "0.0". Here refTktNo is empty although tktNo
             // is "T5", unlike in the market close. The Metals symbol is sent as "FOR".
             return api.placeStopOrder(kLogin, {}, OrderSide::sell, kXauUsd, "HALVEX", 1, 1950.25, 0, 0,
                                       ExecInst::AllOrNone, "T5", TicketType::toClose, TimeInForce::GTC);
         },
         R"({"MT":"OrdReq","Tok":"%TOK%","OrdReq":{"user":"demo1001","acct":"demo1001","orgUser":"","orgClOrdId":"",)"
         R"("clOrdId":"","sym":"XAUUSD","secType":"FOR","side":"2","cumQty":"0.0","orgOrdTag":"","qty":"1",)"
         R"("px":"0.0","type":"3","tif":"1","sl":"0.0","tp":"0.0","execDst":"HALVEX","minQty":"0.0","stopPx":"1950.25",)"
         R"("qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0","txTime":"20241203-09:05:03.042",)"
         R"("handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0","tktType":"1","tktNo":"T5","refTktNo":"",)"
         R"("comment":""},"fpi":"9-977-90503042"})"},
        {"threshold",
         [](HalvexClientAPI &api) {
             // The two prices go into px (1.08) and px2 (1.12). No other case in the table expects
             // prnAgc "true".
             return api.placeThresholdOrder(kLogin, {}, OrderSide::buy, kEurUsd, "HALVEX", 1000, 1.08, 1.12, 0, 0,
                                            ExecInst::AllOrNone, "T9", TicketType::toClose, TimeInForce::GTC);
         },
         R"({"MT":"OrdReq","Tok":"%TOK%","OrdReq":{"user":"demo1001","acct":"demo1001","orgUser":"","orgClOrdId":"",)"
         R"("clOrdId":"","sym":"EURUSD","secType":"FOR","side":"1","cumQty":"0.0","orgOrdTag":"","qty":"1000",)"
         R"("px":"1.08","type":"U","tif":"1","sl":"0.0","tp":"0.0","execDst":"HALVEX","minQty":"0.0","stopPx":"0.0",)"
         R"("qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"1.12","txTime":"20241203-09:05:03.042",)"
         R"("handInst":"1","handlInst":"1","prnAgc":"true","slpg":"0.0","tktType":"1","tktNo":"T9","refTktNo":"T9",)"
         R"("comment":""},"fpi":"9-1016-90503042"})"},
        {"replace on a server that takes the filled quantity",
         [](HalvexClientAPI &api) {
             api.adoptServerVersion(Json{{"VER", "20.0.2.7"}});
             return api.replaceOrder(kLogin, "BCz", poolOrder());
         },
         R"({"MT":"OrdCxlRepReq","Tok":"%TOK%","OrdCxlRepReq":{"user":"demo1001","acct":"demo1001","orgUser":"olduser",)"
         R"("orgClOrdId":"C1","clOrdId":"","sym":"EURUSD","secType":"FOR","side":"1","cumQty":"0.3","orgOrdTag":"TAG1",)"
         R"("qty":"1.3","px":"1.1","type":"2","tif":"1","sl":"0.0","tp":"0.0","execDst":"HALVEX","minQty":"0.0",)"
         R"("stopPx":"0.0","qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0",)"
         R"("txTime":"20241203-09:05:03.042","handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0",)"
         R"("tktType":"0","tktNo":"","refTktNo":"","comment":"BCz"},"fpi":"9-1064-90503042"})"},
        {"replace on an older server",
         [](HalvexClientAPI &api) {
             api.adoptServerVersion(Json{{"VER", "20.0.2.6"}});
             return api.replaceOrder(kLogin, {}, poolOrder());
         },
         R"({"MT":"OrdCxlRepReq","Tok":"%TOK%","OrdCxlRepReq":{"user":"demo1001","acct":"demo1001","orgUser":"olduser",)"
         R"("orgClOrdId":"C1","clOrdId":"","sym":"EURUSD","secType":"FOR","side":"1","cumQty":"0.0","orgOrdTag":"TAG1",)"
         R"("qty":"1","px":"1.1","type":"2","tif":"1","sl":"0.0","tp":"0.0","execDst":"HALVEX","minQty":"0.0",)"
         R"("stopPx":"0.0","qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0",)"
         R"("txTime":"20241203-09:05:03.042","handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0",)"
         R"("tktType":"0","tktNo":"","refTktNo":"","comment":""},"fpi":"9-1064-90503042"})"},
        {"replace of a market order before any version, price 0",
         [](HalvexClientAPI &api) {
             // An object without VER gives no version to go by. The expected text then has the
             // older form, with cumQty "0.0" and qty without the filled part.
             api.adoptServerVersion(Json::object());
             Order o = poolOrder();
             o.type = OrderType::market;
             o.px = 0;
             o.tktId = QStringLiteral("T3");
             return api.replaceOrder(kLogin, {}, o);
         },
         R"({"MT":"OrdCxlRepReq","Tok":"%TOK%","OrdCxlRepReq":{"user":"demo1001","acct":"demo1001","orgUser":"olduser",)"
         R"("orgClOrdId":"C1","clOrdId":"","sym":"EURUSD","secType":"FOR","side":"1","cumQty":"0.0","orgOrdTag":"TAG1",)"
         R"("qty":"1","px":"0.0","type":"1","tif":"1","sl":"0.0","tp":"0.0","execDst":"HALVEX","minQty":"0.0",)"
         R"("stopPx":"0.0","qtyRsrv":"0.0","maxShow":"0.0","execBrk":"","execInst":"G","px2":"0.0",)"
         R"("txTime":"20241203-09:05:03.042","handInst":"1","handlInst":"1","prnAgc":"false","slpg":"0.0",)"
         R"("tktType":"0","tktNo":"T3","refTktNo":"T3","comment":""},"fpi":"9-1064-90503042"})"},
        {"cancel without comment",
         [](HalvexClientAPI &api) { return api.cancelOrder(cancelTarget(kEurUsd)); },
         R"({"MT":"OrdCxlReq","Tok":"%TOK%","OrdCxlReq":{"user":"demo1001","acct":"demo1001","orgUser":"olduser",)"
         R"("orgClOrdId":"C1","type":"2","side":"2","qty":"2500.5","sym":"EURUSD","secType":"FOR","execDst":"HALVEX",)"
         R"("orgOrdTag":"TAG1","txTime":"20241203-09:05:03.042","tif":"1"},"fpi":"9-1034-90503042"})"},
        {"cancel with a text comment on a Metals symbol",
         [](HalvexClientAPI &api) {
             // The keys origOrdUser and comment are written when given and are absent from the
             // previous case. The comment keeps its JSON kind: "a b" is quoted here, while the 7
             // of the next case goes out bare.
             Order o = cancelTarget(kXauUsd);
             o.origOrdUser = QStringLiteral("ou");
             return api.cancelOrder(o, Json("a b"));
         },
         R"({"MT":"OrdCxlReq","Tok":"%TOK%","OrdCxlReq":{"user":"demo1001","acct":"demo1001","orgUser":"olduser",)"
         R"("orgClOrdId":"C1","origOrdUser":"ou","comment":"a b","type":"2","side":"2","qty":"2500.5","sym":"XAUUSD",)"
         R"("secType":"FOR","execDst":"HALVEX","orgOrdTag":"TAG1","txTime":"20241203-09:05:03.042","tif":"1"},)"
         R"("fpi":"9-1034-90503042"})"},
        {"cancel with a number comment",
         [](HalvexClientAPI &api) { return api.cancelOrder(cancelTarget(kEurUsd), Json(7)); },
         R"({"MT":"OrdCxlReq","Tok":"%TOK%","OrdCxlReq":{"user":"demo1001","acct":"demo1001","orgUser":"olduser",)"
         R"("orgClOrdId":"C1","comment":7,"type":"2","side":"2","qty":"2500.5","sym":"EURUSD","secType":"FOR",)"
         R"("execDst":"HALVEX","orgOrdTag":"TAG1","txTime":"20241203-09:05:03.042","tif":"1"},)"
         R"("fpi":"9-1034-90503042"})"},
        {"merge",
         [](HalvexClientAPI &api) { return api.mergeTickets(kLogin, kEurUsd, {"T1", "T2"}); },
         R"({"MT":"TktsMergeReq","Tok":"%TOK%","TktsMergeReq":{"txTime":"20241203-09:05:03.042","acct":"demo1001",)"
         R"("sym":"EURUSD","tktNo":"T1,T2"},"fpi":"9-1070-90503042"})"},
        {"bulk close",
         [](HalvexClientAPI &api) { return api.bulkCloseMarker(kLogin, "BCk1", "all", {"T1", "T2"}); },
         R"({"MT":"EnclosedMsg","Tok":"%TOK%","EnclosedMsg":{"acct":"demo1001","id":"BCk1","event":"BulkClose",)"
         R"("msg":"all T1|T2"}})"},
        {"bulk close without tickets",
         [](HalvexClientAPI &api) { return api.bulkCloseMarker(kLogin, "BCk2", "all", {}); },
         R"({"MT":"EnclosedMsg","Tok":"%TOK%","EnclosedMsg":{"acct":"demo1001","id":"BCk2","event":"BulkClose",)"
         R"("msg":"all"}})"},
        {"texts that need escaping",
         [](HalvexClientAPI &api) {
             // Quote, line break and backslash must each be escaped. The golden text is a raw
             // literal, so its backslashes are the very characters expected on the wire.
             return api.sendEnclosedMsg(kLogin, "id\"1", "BulkCancel", QStringLiteral("all T1\nT2\\"));
         },
         R"({"MT":"EnclosedMsg","Tok":"%TOK%","EnclosedMsg":{"acct":"demo1001","id":"id\"1","event":"BulkCancel",)"
         R"("msg":"all T1\nT2\\"}})"},
        {"transfer certificate",
         [](HalvexClientAPI &api) { return api.transferCertificate("QUJD", "5f4dcc3b"); },
         R"({"MT":"TransferCert","Tok":"%TOK%","login":"demo1001","transfer_pwd":"5f4dcc3b","cert_b64":"QUJD"})"},
        {"import certificate",
         [](HalvexClientAPI &api) { return api.importCertificate("5f4dcc3b"); },
         R"({"MT":"ImportCert","login":"demo1001","transfer_pwd":"5f4dcc3b"})"},
    };
    // With an empty token the golden texts would also match requests that carry none, so that is
    // ruled out first.
    const QString token = client.api->loginInfo().token;
    ASSERT_FALSE(token.isEmpty());
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRecords();
        const RequestResult result = QCoro::waitFor(c.send(*client.api));
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        const std::string mt = Json::parse(c.golden.toStdString())["MT"].get<std::string>();
        const std::vector<QByteArray> bodies = restBodies(mt);
        // Exactly one body shows that nothing was sent twice. This has to be an ASSERT, since
        // front() on an empty vector is undefined.
        ASSERT_EQ(bodies.size(), 1u);
        // replace() works in place, hence the copy. The ImportCert text has no %TOK% and passes
        // through unchanged.
        EXPECT_EQ(QString::fromUtf8(bodies.front()), QString(c.golden).replace("%TOK%", token));
    }
}

TEST_F(OrderRequestsWireTest, PasswordChangeWritesTheLoginAsANumberOrRefusesLocally)
{
    Client client(address());
    signIn(client);
    const QString token = client.api->loginInfo().token;

    // loginInfo() gives access to the stored data, so the login is swapped while the token from
    // signIn() stays in use.
    client.api->loginInfo().login = QStringLiteral("1001");
    server->clearRecords();
    const RequestResult sent = QCoro::waitFor(client.api->changePassword("old\"pw", "new", true));
    EXPECT_TRUE(sent.ok) << sent.message.toStdString();
    ASSERT_EQ(restBodies("ChgPwd").size(), 1u);
    EXPECT_EQ(QString::fromUtf8(restBodies("ChgPwd").front()),
              QStringLiteral(R"({"MT":"ChgPwd","Tok":"%1","ChgPwd":{"Login":1001,"CurPwd":"old\"pw","NewPwd":"new",)"
                             R"("IsInvst":true}})")
                  .arg(token));

    // Anything but a plain decimal integer would change the request's shape if pasted raw.
    for (const char *login : {"demo1001", "007", "1 2", "1e5", "-5", "1,\"x\":2", ""}) {
        SCOPED_TRACE(login);
        // Unquoted, "007" is not a JSON number, "1e5" reads as 100000, the text with "x" adds a
        // key, and the empty one leaves no value at all. "-5" would be valid JSON but is refused
        // as well.
        client.api->loginInfo().login = QString::fromUtf8(login);
        server->clearRecords();
        const RequestResult refused = QCoro::waitFor(client.api->changePassword("a", "b", false));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, "The login is not a number.");
        // The empty reply and the missing request body show that the refusal came from the client,
        // not the server.
        EXPECT_TRUE(refused.reply.empty());
        EXPECT_TRUE(restBodies("ChgPwd").empty());
    }
}

TEST_F(OrderRequestsWireTest, AReplyArrivingAfterSignOutIsDropped)
{
    Client client(address());
    signIn(client);
    server->setReplyDelayMs(200);

    // Signed out while the order was on its way: the late acceptance is not reported.
    const auto stopped = start(marketOpen(*client.api));
    // start() has already set the request going, and the delayed reply leaves time to stop before
    // the answer is in.
    client.dispatcher.setStopped(true);
    ASSERT_TRUE(spinUntil([&] { return stopped->has_value(); }));
    EXPECT_FALSE((*stopped)->ok);
    EXPECT_EQ((*stopped)->message, "The user has logged out.\nReqFrom:placeMarketOrder");
    // The order did reach the server, so a false ok does not mean it was not placed; what is
    // dropped is the report.
    EXPECT_EQ(restBodies("OrdReq").size(), 1u);

    // The request API itself gone meanwhile.
    client.dispatcher.setStopped(false);
    const auto gone = start(client.api->cancelOrder(cancelTarget(kEurUsd)));
    client.dispatcher.setApi(nullptr);
    // Unhooked first, as in ~Client(). The waiting cancel must not use this object when it
    // resumes, yet it still has to finish with a result; comm stays alive, so the answer can still
    // come in.
    client.api.reset();
    ASSERT_TRUE(spinUntil([&] { return gone->has_value(); }));
    EXPECT_FALSE((*gone)->ok);
    EXPECT_TRUE((*gone)->message.startsWith("The user has logged out."));
}

// Over the binary session the request is one binary frame; the server reads back the same message.
TEST_F(OrderRequestsWireTest, OverTheBinarySessionTimeOutAndLostLinkStayApart)
{
    server->setBinarySessions(true);
    Client client(address());
    signIn(client);
    // Without a bound binary session the orders would go over REST, and the checks below would
    // look at the wrong path.
    ASSERT_TRUE(client.comm->zelkBound());
    const QString token = client.api->loginInfo().token;

    server->clearRecords();
    const RequestResult sent = QCoro::waitFor(marketOpen(*client.api));
    EXPECT_TRUE(sent.ok) << sent.message.toStdString();
    const std::vector<Json> orders = server->receivedOfType(QStringLiteral("OrdReq"));
    ASSERT_EQ(orders.size(), 1u);
    // The session carries the token; key order is the binary coding's own.
    Json expected = Json::parse(QString(kMarketOpenGolden).replace("%TOK%", token).toStdString());
    expected.erase("Tok");
    // Parsing both sides again as plain nlohmann::json sorts the keys, so their order is ignored
    // but not their values or types.
    EXPECT_EQ(nlohmann::json::parse(orders.front().dump()), nlohmann::json::parse(expected.dump()));
    EXPECT_TRUE(restBodies("OrdReq").empty());

    // No answer in time: code -1.
    server->setSilent(true);
    const auto timedOut = start(marketOpen(*client.api));
    // The count is 2 because the records still hold the answered order. The clock may move only
    // once the request is out, or the time-out might not be running yet.
    ASSERT_TRUE(spinUntil([&] { return server->receivedOfType(QStringLiteral("OrdReq")).size() == 2; }));
    clock.advance(HalvexClientComm::kZelkRequestTimeoutMs);
    ASSERT_TRUE(spinUntil([&] { return timedOut->has_value(); }));
    EXPECT_FALSE((*timedOut)->ok);
    EXPECT_EQ((*timedOut)->reply["ErrInfo"]["code"], -1);

    // Lost with the socket: code -2.
    const auto lost = start(client.api->cancelOrder(cancelTarget(kEurUsd)));
    // The server is still silent, so the cancel stays pending until the sockets go. The clock is
    // not moved, so the time-out cannot be what ends it.
    ASSERT_TRUE(spinUntil([&] { return server->receivedOfType(QStringLiteral("OrdCxlReq")).size() == 1; }));
    server->dropAllSockets();
    ASSERT_TRUE(spinUntil([&] { return lost->has_value(); }));
    EXPECT_FALSE((*lost)->ok);
    // A caller can tell the cases apart by this code, but in both the server had received the
    // request, so a failure leaves its outcome open. ReferenceMsg names the request that went
    // unanswered.
    EXPECT_EQ((*lost)->reply["ErrInfo"]["code"], -2);
    EXPECT_EQ((*lost)->reply["ReferenceMsg"].value("MT", ""), "OrdCxlReq");
}
