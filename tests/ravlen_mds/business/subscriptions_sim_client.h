// A request API signed in over REST to the simulated server, for the subscription tests: the
// token is real, the status is set to loginDone by hand, and requests travel as REST posts.
#pragma once

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/market_data_service.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>

#include <simserver/sim_server.h>

#include "support/spin.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace subtest {

using namespace mds;

// Keeps the debug lines passed to the application handler, so a test can look for them afterwards.
class RecordingApp final : public BizMsgHandler
{
public:
    void onPrintDbgMsg(const QString &text, bool isAbnormal, const LoginInfo *) override
    {
        lines << (isAbnormal ? QStringLiteral("E ") : QStringLiteral("D ")) + text;
    }
    // Matches whole lines including the prefix: the normal text "abc" is found as "D abc", not as
    // "abc".
    bool has(const QString &line) const { return lines.contains(line); }
    QStringList lines;
};

// Owns the simulated server and the client objects connected to it. Construction only wires them
// together and starts listening; a test must still call signIn() or log in by its own steps before
// sending requests.
class SimClient
{
public:
    SimClient()
    {
        // The client connects over https and wss, so the test CA is registered before anything
        // connects. The settings object is shared by the whole process.
        TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        // Fatal gtest assertions cannot be used in a constructor, so the outcome is stored for
        // signIn() or the test to check. The port is read after this call, once the server is
        // listening.
        listening = server->listen();
        const QString address = QStringLiteral("localhost:%1").arg(server->port());
        dispatcher.setAccount(QStringLiteral("demo1001"));
        dispatcher.setClientAppType(ClientAppType::ravlen7Win);
        comm = std::make_unique<HalvexClientComm>(&http, QStringLiteral("https://%1/rest").arg(address), true,
                                                  QStringLiteral("wss://%1/ws").arg(address), &dispatcher);
        api = std::make_unique<HalvexClientAPI>(nullptr, &dispatcher, comm.get(), false, &mds, nullptr);
        // The API and the dispatcher point to each other, so this half of the link has to wait
        // until the API exists.
        dispatcher.setApi(api.get());
    }
    ~SimClient()
    {
        // Teardown runs against the wiring: the dispatcher lets go of the API first, then the API
        // goes before the comm object it points to.
        dispatcher.setApi(nullptr);
        api.reset();
        comm.reset();
    }

    // REST sign-in; the socket stays closed so every request is a REST post.
    bool signIn()
    {
        if (!listening)
            return false;
        // Straight over REST: a refused compact login would close its socket on the test clock.
        comm->socketLoginRefusals().insert(QUrl(comm->webSocketUrl()).authority());
        const RequestResult login =
            QCoro::waitFor(api->login(QStringLiteral("demo-pass-1001"), QStringLiteral("demo1001")));
        if (!login.ok)
            return false;
        // The token is installed before the status becomes loginDone, so requests allowed by that
        // status already carry it.
        api->changeSessToken(QString::fromStdString(login.reply.value("Tok", std::string())));
        dispatcher.setStatus(ConnectionStatus::loginDone);
        // Drops the login's own posts, so tests count only what they send themselves.
        server->clearRecords();
        return true;
    }

    // Returns the recorded REST bodies whose MT equals mt. Bodies that are not JSON objects are
    // skipped first, because value() throws on them.
    std::vector<Json> posted(const QString &mt) const
    {
        std::vector<Json> out;
        for (const simserver::RestRecord &record : server->restRequests()) {
            if (record.json.is_object() && record.json.value("MT", std::string()) == mt.toStdString())
                out.push_back(record.json);
        }
        return out;
    }
    QByteArray lastBody() const
    {
        return server->restRequests().empty() ? QByteArray() : server->restRequests().back().body;
    }

    // Declared first, so the server is destroyed last, after the client objects that talk to it.
    std::unique_ptr<simserver::SimServer> server;
    MarketDataService mds;
    bool listening = false;
    // Comes before dispatcher, which is given its address.
    RecordingApp app;
    BasicBizHandler dispatcher{nullptr, &app, false, nullptr, 0, nullptr, nullptr};
    NetworkHttpRequester http;
    std::unique_ptr<HalvexClientComm> comm;
    std::unique_ptr<HalvexClientAPI> api;
};

} // namespace subtest
