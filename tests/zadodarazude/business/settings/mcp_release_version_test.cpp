/*
 * Drives the release check end to end: parsing of the release JSON, the stored record with its
 * version and day, and the panel that shows the version as a label. The fixture starts a simulated
 * TLS server and a fresh preference store, then points the shared release URL at that server. A
 * test sets the server's answer, triggers a refresh directly or by constructing a panel, and reads
 * the label, the stored day and the request count. The server has to be listening before the URL
 * is built, since the URL contains its port.
 */
#include "support/spin.h"
#include "support/test_ca.h"

#include "business/settings/mcp_release_version.h"
#include "business/settings/widgets/connect_ai_agent_panel.h"
#include "foundation/storage/sp_utils.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <simserver/announcement_routes.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A tag is trimmed and gets a leading "v" if it has none, so "2.0.1" and " v2.0.1 " both become
// "v2.0.1". A blank tag, a missing or numeric tag_name, an array and plain HTML give no version.
TEST(McpReleaseVersionUnits, ReadsTagsDaysAndStoredRecords)
{
    const struct {
        const char *body;
        std::optional<QString> version;
    } tags[] = {
        {R"({"tag_name":"2.0.1"})", "v2.0.1"},   {R"({"tag_name":" v2.0.1 "})", "v2.0.1"},
        {R"({"tag_name":"   "})", std::nullopt}, {R"({"name":"2.0.1"})", std::nullopt},
        {R"({"tag_name":201})", std::nullopt},   {R"(["v1"])", std::nullopt},
        {"<html>rate limited</html>", std::nullopt},
    };
    for (const auto &c : tags)
        EXPECT_EQ(McpReleaseVersion::versionFromReleaseJson(QString::fromUtf8(c.body)), c.version) << c.body;
    // Month and day are not zero-padded. Stored days are compared as text, so "2026-03-07" would
    // not match "2026-3-7".
    EXPECT_EQ(McpReleaseVersion::dayKey(QDate(2026, 3, 7)), QStringLiteral("2026-3-7"));
    EXPECT_EQ(McpReleaseVersion::dayKey(QDate(2026, 12, 15)), QStringLiteral("2026-12-15"));
}

// The release check against the simulated code-hosting answer over TLS, with a real preference
// file.
class McpReleaseTest : public ::testing::Test
{
protected:
    // The trust setting is process-wide, so one call serves the suite, and it must come before the
    // first handshake with the test server's certificate.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void SetUp() override
    {
        // The store is a singleton. Pointing it at this fixture's own temporary directory gives
        // each test an empty record to start from.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen());
        routes = std::make_unique<simserver::AnnouncementRoutes>(*server);
        // The URL is a static shared by the whole process, so the old value is kept for TearDown
        // to put back.
        savedUrl = McpReleaseSettings::latestReleaseUrl;
        McpReleaseSettings::latestReleaseUrl = QStringLiteral("https://localhost:%1%2")
                                                   .arg(QString::number(server->port()),
                                                        QString::fromLatin1(simserver::AnnouncementRoutes::kReleasePath));
    }

    void TearDown() override
    {
        McpReleaseSettings::latestReleaseUrl = savedUrl;
        // Runs pending events while the server and the temporary directory still exist; the
        // fixture's members are destroyed only after TearDown.
        testsupport::drainEvents();
    }

    static QString today() { return McpReleaseVersion::dayKey(QDate::currentDate()); }

    QTemporaryDir prefs;
    std::unique_ptr<simserver::SimServer> server;
    // Declared after the server it is built on, so it is destroyed before it.
    std::unique_ptr<simserver::AnnouncementRoutes> routes;
    QString savedUrl;
};

// The task starts running at the call and goes on after the returned object is dropped. Both
// pointers must stay valid until it ends, and done is set last so that a true done means the slot
// is filled.
QCoro::Task<> into(bool *slot, bool *done)
{
    *slot = co_await McpReleaseVersion::refreshIfDue();
    *done = true;
}

TEST_F(McpReleaseTest, QuickRefreshesShareOneRequestAndStoreTheVersion)
{
    EXPECT_EQ(McpReleaseVersion::label(), QStringLiteral("-latest-"));
    routes->setRelease(200, R"({"tag_name":"2.0.1","name":"Release 2.0.1"})");
    bool first = false, second = false, firstDone = false, secondDone = false;
    // Both calls are made before the event loop runs again, so the second meets a refresh still
    // under way. It joins that one: two callers get true, the server counts one request.
    into(&first, &firstDone);
    into(&second, &secondDone);
    ASSERT_TRUE(testsupport::spinUntil([&] { return firstDone && secondDone; }, 15000));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(routes->releaseRequests(), 1);
    EXPECT_EQ(McpReleaseVersion::label(), QStringLiteral("v2.0.1"));
    EXPECT_EQ(McpReleaseVersion::_stored().value("checkedDay"), today());
    EXPECT_FALSE(McpReleaseVersion::refreshing());

    // The same version again: no change, but the record carries the new day.
    QCoro::waitFor(SpUtils::instance().setString(McpReleaseVersion::kStoreKey,
                                                 R"({"version":"v2.0.1","checkedDay":"2020-1-1"})"));
    // False means the version did not change, not that nothing was sent: the request count still
    // rises to 2.
    EXPECT_FALSE(QCoro::waitFor(McpReleaseVersion::refreshIfDue()));
    EXPECT_EQ(routes->releaseRequests(), 2);
    EXPECT_EQ(McpReleaseVersion::_stored().value("checkedDay"), today());
}

TEST_F(McpReleaseTest, FailuresKeepTheStoredRecord)
{
    QCoro::waitFor(SpUtils::instance().setString(McpReleaseVersion::kStoreKey, R"({"version":"v1.0.0","checkedDay":"2020-1-1","x":1})"));
    const struct {
        int status;
        QByteArray body;
    } failures[] = {{200, R"({"tag_name":"   "})"}, {404, R"({"message":"Not Found"})"}, {200, "not json"}};
    for (const auto &c : failures) {
        routes->setRelease(c.status, c.body);
        EXPECT_FALSE(QCoro::waitFor(McpReleaseVersion::refreshIfDue())) << c.status;
        EXPECT_EQ(McpReleaseVersion::label(), QStringLiteral("v1.0.0"));
        // The old day stays after a failure, so the check is still due and the next round of the
        // loop asks the server again.
        EXPECT_EQ(McpReleaseVersion::_stored().value("checkedDay"), QStringLiteral("2020-1-1"));
    }
    // A damaged record reads as none, so the label is hidden until the next good check.
    QCoro::waitFor(SpUtils::instance().setString(McpReleaseVersion::kStoreKey, "{broken"));
    EXPECT_TRUE(McpReleaseVersion::_stored().isEmpty());
    // This is valid JSON but not an object, and it too counts as no record.
    QCoro::waitFor(SpUtils::instance().setString(McpReleaseVersion::kStoreKey, R"(["v1"])"));
    EXPECT_EQ(McpReleaseVersion::label(), QStringLiteral("-latest-"));
}

TEST_F(McpReleaseTest, TheNoAnswerCaseEndsAfterEightSeconds)
{
    mds::ManualClock clock;
    clock.install();
    server->setReplyDelayMs(60000);
    routes->setRelease(200, R"({"tag_name":"3.0.0"})");
    // Starts as true so that the later false can only have been written by the finished refresh.
    bool changed = true, done = false;
    into(&changed, &done);
    // The clock may move only once the request has reached the server; the timeout is then what
    // ends the wait, as the reply is held back for 60 s.
    ASSERT_TRUE(testsupport::spinUntil([&] { return routes->releaseRequests() == 1; }, 10000));
    clock.advance(McpReleaseVersion::kTimeoutMs);
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, 5000));
    EXPECT_FALSE(changed);
    EXPECT_EQ(McpReleaseVersion::label(), QStringLiteral("-latest-"));
    // The manual clock is a local object, so it is taken out of the global slot before it goes out
    // of scope.
    mds::Clock::setInstance(nullptr);
}

TEST_F(McpReleaseTest, OpeningThePanelTwiceQuicklySendsOneRequestAndShowsTheNewVersion)
{
    routes->setRelease(200, R"({"tag_name":"v4.1.0"})");
    ConnectAiAgentPanel first;
    ConnectAiAgentPanel second;
    EXPECT_TRUE(first.versionLabel()->isHidden());  // nothing stored yet
    ASSERT_TRUE(testsupport::spinUntil([&] { return !second.versionLabel()->isHidden(); }, 15000));
    EXPECT_EQ(second.versionLabel()->text(), QStringLiteral("v4.1.0"));
    EXPECT_EQ(first.versionLabel()->text(), QStringLiteral("v4.1.0"));
    EXPECT_EQ(routes->releaseRequests(), 1);

    // The size is 480 x 560 cut to the window. The top is 56 or the space left below the panel,
    // whichever is less: 590 - 560 = 30, and 500 - 500 = 0.
    EXPECT_EQ(ConnectAiAgentPanel::panelSize(QSize(1280, 800)), QSize(480, 560));
    EXPECT_EQ(ConnectAiAgentPanel::panelSize(QSize(400, 500)), QSize(400, 500));
    EXPECT_EQ(ConnectAiAgentPanel::panelTop(800, 560), 56);
    EXPECT_EQ(ConnectAiAgentPanel::panelTop(590, 560), 30);
    EXPECT_EQ(ConnectAiAgentPanel::panelTop(500, 500), 0);
    // The sample must be strict JSON, as parse throws on anything else and fails the test.
    const Json sample = Json::parse(ConnectAiAgentPanel::sampleConfig().toStdString());
    EXPECT_EQ(sample["net"], Json({{"timeout", 30}, {"verify_tls", true}}));
    EXPECT_TRUE(sample["sites"]["main"]["accounts"]["USER1"].contains("apikey"));

    first.resize(480, 560);
    first.show();
    testsupport::drainEvents();
    // Saving a picture does not create directories, so the folder is made first.
    QDir().mkpath(QDir::temp().filePath(QStringLiteral("ravlen-screens")));
    first.grab().save(QDir::temp().filePath(QStringLiteral("ravlen-screens/connect_ai_agent.png")));
}

}  // namespace
