/*
 * Test support that runs back-office network code against a local simulated server. SetUp installs
 * message texts, starts the server, fills the shared session with its address and signs in, so a
 * test body begins with a valid back-office token and an empty request log. Tests then build
 * request tasks, pass them to runAll and check the replies, the collected toasts and the server's
 * records. Session, message tables and business manager are process-wide singletons, so TearDown
 * puts them back for the next test.
 */
#pragma once

#include "support/spin.h"
#include "support/test_ca.h"

#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <simserver/sim_server.h>

#include <QObject>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace bofixture {

inline MessageTable englishTexts()
{
    return {{"bo_api_error_other", "Failed. Contact %s."},
            {"bo_api_error401", "Signed out."},
            {"request_connect_timeout", "connect timeout"},
            {"request_receive_timeout", "receive timeout"},
            {"request_request_cancel", "cancelled"},
            {"request_host_unreachable", "cannot reach %s"},
            {"request_certificate_error", "bad certificate"},
            {"request_response_error_5xx", "server error"},
            {"request_response_error_new", "unexpected answer from %s"},
            {"request_unknown_error", "unknown"},
            {"incorrect_input", "incorrect input"}};
}

// Takes the task by value so it lives in this coroutine's frame until the reply arrives; the slot
// is a bare pointer, so its target must stay in place until then.
inline QCoro::Task<> storeInto(QCoro::Task<HttpReply> task, std::optional<HttpReply> *slot)
{
    *slot = co_await std::move(task);
}

// Gives -1 unless the body is an object with an integer code, so a text body or {"code": "0"}
// cannot pass for success, which is 0.
inline int codeOf(const HttpReply &reply)
{
    return reply.data.is_object() && reply.data.contains("code") && reply.data["code"].is_number_integer()
               ? reply.data["code"].get<int>()
               : -1;
}

// A signed-in session against the simulated back office over TLS on 127.0.0.1, whose
// certificate names only "localhost"; toasts and the journal are observed.
class BackOfficeTest : public ::testing::Test
{
protected:
    static constexpr const char *kLogin = "demo1001";
    static constexpr const char *kPassword = "demo-pass-1001";

    // The server's certificate comes from a test authority, which must be known before the first
    // TLS connection of the suite.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void SetUp() override
    {
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), englishTexts());
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
        // The port is known once listen() has succeeded. The name must be localhost, since the
        // certificate would not match the numeric address.
        host = QStringLiteral("localhost:%1").arg(server->port());

        // A reference into the session: the sign-in below reads the host from it, and the token is
        // later stored through it.
        UserInfo &user = Session::instance().userInfo();
        user = UserInfo();
        user.hostUrl = host;
        user.account = user.defaultAccount = QString::fromLatin1(kLogin);
        user.password = QString::fromLatin1(kPassword);
        user.token = QStringLiteral("platform-token");
        BusinessManager::instance().setupBiz(QString::fromLatin1(kLogin), nullptr, host + "/DIROZAROR", nullptr);
        Session::instance().loginDone = true;
        // HttpUtils outlives the test; with receiver as context the connection ends when the
        // fixture is destroyed.
        QObject::connect(&HttpUtils::instance(), &HttpUtils::toastRequested, &receiver,
                         [this](const QString &message) { toasts.push_back(message); });

        QB::Args args;
        args.params = Json{{"login", kLogin}, {"password", kPassword}};
        const HttpReply login = QCoro::waitFor(QB::post(QBUrl::loginBO(), args));
        ASSERT_EQ(codeOf(login), 0);
        user.boToken = QString::fromStdString(login.data["data"]["token"].get<std::string>());
        // Drops the sign-in request, so requestsTo counts from zero in the test body.
        server->clearRecords();
    }

    void TearDown() override
    {
        mds::Clock::setInstance(nullptr);
        BusinessManager::instance().clear();
        Session::instance().loginDone = false;
        Session::instance().userInfo() = UserInfo();
        MessageTables::instance().reset();
        testsupport::drainEvents();
    }

    // Matches by ending, so a short suffix can count several endpoints together.
    int requestsTo(const QString &suffix) const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.path.endsWith(suffix) ? 1 : 0;
        return count;
    }

    // Starts every task at once and waits until all have a reply.
    std::vector<std::optional<HttpReply>> runAll(std::vector<QCoro::Task<HttpReply>> tasks)
    {
        // Sized once up front: the wrappers hold pointers to these elements, and growing the
        // vector would move them. Reply i belongs to task i.
        std::vector<std::optional<HttpReply>> replies(tasks.size());
        std::vector<QCoro::Task<>> running;
        for (size_t i = 0; i < tasks.size(); ++i)
            running.push_back(storeInto(std::move(tasks[i]), &replies[i]));
        const bool done = testsupport::spinUntil(
            [&] {
                for (const auto &reply : replies)
                    if (!reply)
                        return false;
                return true;
            },
            20000);
        // Running out of time marks the test failed but still returns, so some replies may be
        // empty; check them before use.
        EXPECT_TRUE(done);
        return replies;
    }

    QString base() const { return QStringLiteral("https://") + host; }

    std::unique_ptr<simserver::SimServer> server;
    QString host;
    QObject receiver;
    std::vector<QString> toasts;
};

} // namespace bofixture
