#pragma once

#include <algorithm>

#include <QUrl>

#include "ravlen_mds/business/dispatch_recording_handler.h"
#include "simserver/mt_mode.h"
#include "simserver/sim_server.h"
#include "support/simulated_server.h"
#include "support/spin.h"
#include "support/test_ca.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>

namespace testsupport {

// One signed-in service client of the simulated server's demo account, wired by the real
// facade, on a test clock. Acknowledgements are counted where the server received them.
// A server kind of 4 or 5 makes the server a MetaTrader bridge and the client its dispatcher.
class DispatchSimSession
{
public:
    static inline const QString kLogin = QStringLiteral("demo1001");
    static inline const QString kPassword = QStringLiteral("demo-pass-1001");

    explicit DispatchSimSession(int quoteThrottleMs = 0, int serverKind = 0)
    {
        mds::TlsSettings::instance().setExtraCaFile(testPki().caCert);
        clock.install();
        SimServerOptions options;
        options.serverKind = serverKind;
        server = startSimServer(options);
        listening = bool(server);
        if (!listening)
            return;
        if (serverKind > 0) {
            account = simserver::MtMode::kLogin;
            accountPassword = simserver::MtMode::kPassword;
        }
        biz = std::make_unique<mds::RavlenClientBiz>(
            &app, mds::ClientAppType::ravlen7Win, false, true, nullptr,
            std::make_shared<mds::NetworkHttpRequester>(), false, serverKind, quoteThrottleMs, nullptr,
            QStringLiteral("localhost:%1").arg(server->port()), account,
            [](int) -> std::unique_ptr<mds::AccountPools> { return nullptr; });
    }
    ~DispatchSimSession()
    {
        biz.reset();
        server.reset();
    }

    mds::BasicBizHandler &dispatcher() { return *biz->basicBiz(); }

    // REST sign-in, socket, then the login sequence up to its last step.
    ::testing::AssertionResult signIn()
    {
        if (!listening)
            return ::testing::AssertionFailure() << "the simulated server does not listen";
        // Straight over REST: a refused compact login would close its socket on the test clock.
        biz->comm()->socketLoginRefusals().insert(QUrl(biz->comm()->webSocketUrl()).authority());
        const mds::RequestResult login = QCoro::waitFor(biz->api()->login(accountPassword, account));
        if (!login.ok)
            return ::testing::AssertionFailure() << "login: " << login.message.toStdString();
        const mds::RequestResult opened = QCoro::waitFor(biz->api()->loginSuccessAndInitWS(login));
        if (!opened.ok)
            return ::testing::AssertionFailure() << "socket: " << opened.message.toStdString();
        if (!waitForStep(mds::LoginInitSequences::InitDone))
            return ::testing::AssertionFailure() << "no InitDone; steps " << app.steps.size();
        return ::testing::AssertionSuccess();
    }
    bool waitForStep(mds::LoginInitSequences step, std::size_t occurrence = 1)
    {
        return spinUntil([&] { return std::count(app.steps.begin(), app.steps.end(), step) >= long(occurrence); });
    }
    // The same while the test clock moves on in small steps (closes and redials wait on it).
    bool advanceUntilStep(mds::LoginInitSequences step, std::size_t occurrence, qint64 stepMs = 100)
    {
        for (int i = 0; i < 200; ++i) {
            if (spinUntil([&] { return std::count(app.steps.begin(), app.steps.end(), step) >= long(occurrence); },
                          30))
                return true;
            clock.advance(stepMs);
        }
        return false;
    }
    // Compact sign-ins on the socket (a "Login" with "txp") are the first leg, not counted here.
    int received(const QString &mt) const
    {
        const std::vector<Json> messages = server->receivedOfType(mt);
        return int(std::count_if(messages.begin(), messages.end(),
                                 [](const Json &m) { return !(m.is_object() && m.contains("txp")); }));
    }
    // Everything the client wrote before this call has reached the server afterwards: a ping
    // travels behind it on the same socket.
    bool sync()
    {
        const int pings = received(QStringLiteral("ping"));
        if (!biz->comm()->sendPingMsg().ok)
            return false;
        return spinUntil([&] { return received(QStringLiteral("ping")) > pings; });
    }
    int acks() const { return received(QStringLiteral("Ack")); }

    QString account = kLogin;
    QString accountPassword = kPassword;
    mds::ManualClock clock;
    DispatchRecordingHandler app;
    SimulatedServer server;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    bool listening = false;
};

} // namespace testsupport
