// An order request whose answer is lost on the way: the simulated server reads the whole
// request over REST and then closes or resets the connection. The pools' real order calls go
// through the terminal's own REST requester (HttpUtilsMds) over TLS; the server must see each
// request exactly once, and the user is told that the outcome is not known.
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "bridge/http_utils_mds.h"
#include "foundation/languages/message_tables.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/tls_settings.h>

#include <simserver/sim_server.h>

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The login doubles as the account: the order and the ticket pushed in SetUp carry it as their
// acct, and the pools are asked for them under it.
const QString kLogin = QStringLiteral("demo1001");
const QString kPassword = QStringLiteral("demo-pass-1001");

using Drop = simserver::SimServer::RestDrop;

class OrderRequestLostAnswerTest : public ::testing::Test
{
protected:
    // Runs once, ahead of the first SetUp, because every SetUp signs in over TLS and the simulated
    // server's certificate has to verify by then.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    // Each step waits for the one before: login, socket, symbol list, then the order and the
    // ticket that name a symbol from that list. The pushes arrive asynchronously, so every group
    // is followed by a spin until its effect can be seen.
    void SetUp() override
    {
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<HttpUtilsMds>(), false, 0,
            0, nullptr, QStringLiteral("localhost:%1").arg(server->port()), kLogin,
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        // authority() cuts the URL down to host and port, so the entry names this server's port
        // only. It has to be in place before the login below.
        biz->comm()->socketLoginRefusals().insert(QUrl(biz->comm()->webSocketUrl()).authority());
        const mds::RequestResult login = QCoro::waitFor(biz->api()->login(kPassword, kLogin));
        ASSERT_TRUE(login.ok) << login.message.toStdString();
        ASSERT_TRUE(QCoro::waitFor(biz->api()->loginSuccessAndInitWS(login)).ok);
        ASSERT_TRUE(testsupport::spinUntil([&] { return biz->basicBiz()->status() == mds::ConnectionStatus::loginDone; }));
        server->pushToAll(server->fixtures().symbolList);
        ASSERT_TRUE(testsupport::spinUntil([&] { return biz->symbolDict()->findSymByName(QStringLiteral("EUR/USD")) != nullptr; }));
        server->pushToAll(Json{{"MT", "OpenOrdReq"},
                               {"OpenOrdAry",
                                {{{"method", "NEW"}, {"acct", kLogin.toStdString()}, {"clOrdId", "77"},
                                  {"sym", "EUR/USD"}, {"ordUser", kLogin.toStdString()}, {"side", "1"},
                                  {"ordType", "2"}, {"execType", "0"}, {"ordStatus", "0"}, {"tif", "1"},
                                  {"px", 1.07}, {"ordQty", 10000}, {"tag", "T77"}}}}});
        server->pushToAll(Json{{"MT", "GetTickets"},
                               {"TicketAry",
                                {{{"acct", kLogin.toStdString()}, {"tktId", "5002"}, {"sym", "EUR/USD"}, {"side", "2"},
                                  {"opPx", 1.1}, {"opQty", 40000}, {"opCnvRt", 1}, {"status", 0}}}}});
        // The test dereferences order 77 and closes ticket 5002 without checking again, so both
        // must be in their pools before SetUp ends.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            return pools().orderPool().getOrder(kLogin, "77") && pools().positionPool().getTicket(kLogin, "5002");
        }));
        biz->symbolDict()->findSymByName(QStringLiteral("EUR/USD"))->updateBidAsk(1.2345, 1.2347);

        window.resize(800, 600);
        // The root is process-wide: it is remembered here and put back in TearDown, before this
        // fixture's own navigator is destroyed.
        savedRoot = Navigator::root();
        Navigator::setRoot(&pages);
        pages.setParent(&window);
        window.show();
        // Comes last, so the sign-in's own requests are not among the records a test starts with.
        server->clearRecords();
    }

    void TearDown() override
    {
        PlaceOrdersMsgManager::stopOrderRequest();
        // The signed-in terminal's navigator, which the terminal tests after this one go on using.
        Navigator::setRoot(savedRoot);
        // biz is still null when the server did not start, since TearDown also runs after a failed
        // SetUp.
        if (biz)
            biz->stop();
        testsupport::drainEvents();
    }

    // The cast holds because the factory given to the client in SetUp builds a RavlenAMS for
    // whatever kind it is asked.
    ams::RavlenAMS &pools() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }

    // The requests of a type the server read, after waiting long enough for a resend to arrive.
    int restRequestsOf(const QString &mt) const
    {
        // The predicate is never true, so this spends its whole 1500 limit with events being
        // handled, and a late second request would still be counted.
        testsupport::spinUntil([] { return false; }, 1500);
        int count = 0;
        // The type is looked up only in a body that is an object; a body without "MT" yields null,
        // which equals no type name.
        for (const simserver::RestRecord &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", Json()) == Json(mt.toStdString());
        return count;
    }

    QStringList alerts() const
    {
        // Labels of dialogs that were finished but not yet deleted are left out, so one round's
        // alert does not show up in the next.
        QStringList texts;
        for (QLabel *label : window.findChildren<QLabel *>(QStringLiteral("alertMessage")))
            if (OverlayDialog *dialog = OverlayDialog::of(label); dialog && dialog->isOpen())
                texts << label->text();
        return texts;
    }

    testsupport::SimulatedServer server;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    // The navigator is parented to this window but is also a member. Declared later, it is
    // destroyed first and leaves the window's children, so the window does not delete it a second
    // time.
    QWidget window;
    OverlayHost host{&window};
    Navigator pages;
    // Becomes null by itself if the earlier root is deleted during the test.
    QPointer<Navigator> savedRoot;
};

// Three calls times two ways of losing the answer make six rounds. Each round arms the drop, shows
// the loading, sends, counts what the server read and then hands the result to the user-facing
// callback.
TEST_F(OrderRequestLostAnswerTest, EachRequestIsSentOnceAndItsOutcomeIsUnknown)
{
    struct Call {
        const char *name;
        const char *mt;
        // Called once per kind of drop, so each round builds a fresh request instead of awaiting a
        // finished task again.
        std::function<QCoro::Task<ams::OrderResult>()> send;
    };
    const std::vector<Call> calls = {
        {"order", "OrdReq",
         [&] {
             return pools().placeMarketOrder(kLogin, kLogin, mds::OrderSide::buy, biz->symbolDict()->findSymByName(QStringLiteral("EUR/USD")),
                                             mds::TimeInForce::IOC, 10000, 0, 0, 0, mds::ExecInst::PartialFill);
         }},
        {"close", "OrdReq", [&] { return pools().closeTicket(kLogin, "5002", "close"); }},
        {"cancel-replace", "OrdCxlRepReq",
         [&] {
             // A copy, so the pool's own order keeps its price and the second round starts from
             // the same state.
             mds::Order changed = *pools().orderPool().getOrder(kLogin, "77");
             changed.px = 1.06;
             return pools().modifyOrder(changed);
         }},
    };
    const QString unknown = translate(QStringLiteral("order_outcome_unknown"));
    for (Drop drop : {Drop::close, Drop::reset}) {
        for (const Call &call : calls) {
            SCOPED_TRACE(testing::Message() << call.name << (drop == Drop::reset ? " reset" : " closed"));
            server->clearRecords();
            server->setRestDrop(QString::fromLatin1(call.mt), drop);
            const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
            const ams::OrderResult result = QCoro::waitFor(call.send());
            // A lost answer still yields a result, one that is not ok; the lines below dereference
            // it, hence the assertion.
            ASSERT_TRUE(result.has_value());
            EXPECT_FALSE(result->ok);
            // 0 would mean the request never arrived, 2 that it was sent again, which could place
            // the order twice.
            EXPECT_EQ(restRequestsOf(QString::fromLatin1(call.mt)), 1);
            OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
            testsupport::drainEvents();
            // Comparing whole lists also catches a second alert or a different text.
            EXPECT_EQ(alerts(), QStringList{unknown}) << result->message.toStdString() << ' ' << result->reply.dump();
            EXPECT_FALSE(host.loadingVisible());
            // Open dialogs would be counted by alerts() in the next round, so all are closed and
            // their events handled first.
            for (OverlayDialog *dialog : window.findChildren<OverlayDialog *>())
                dialog->done(0);
            testsupport::drainEvents();
            server->setRestDrop(QString::fromLatin1(call.mt), Drop::none);
        }
    }
}

} // namespace
