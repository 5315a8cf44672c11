/*
 * Runs WindowsUpdateChecker end to end against a simulated HTTPS server that serves
 * /win/latest.json, with a fake native channel answering the package identity question. A test
 * sets the manifest and the identity, calls check(), and judges the result by the requests the
 * server recorded, the count of checks that returned true, and the text in the log file. The
 * checker runs once per process until resetForTest() is called, so the fixture resets it around
 * each test, and a test that needs several real checks resets it in between.
 */
#include "platform/native_runner.h"
#include "platform/windows_update_checker.h"
#include "foundation/utils/log.h"

#include "simserver/sim_server.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include <ravlen_mds/communication/tls_settings.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IdentityRunner final : public NativeRunnerChannel
{
public:
    // By default the call succeeds and answers false, which lets the check go on to the installed
    // version and the manifest. Tests overwrite this before check().
    NativeCallResult identity{true, false, {}};
    QCoro::Task<NativeCallResult> invokeMethod(QString method, Json) override
    {
        if (method == QLatin1String("hasPackageIdentity"))
            co_return NativeCallResult(identity);
        co_return NativeCallResult{false, nullptr, QStringLiteral("unexpected")};
    }
};

// The update check against the simulated server's HTTPS port, the log read back from its file.
class UpdateCheckE2eTest : public ::testing::Test
{
protected:
    // The test CA must be known before the first connection, or the certificate of the simulated
    // server could not be verified.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void SetUp() override
    {
        _server = testsupport::startSimServer();
        ASSERT_TRUE(_server);
        ASSERT_TRUE(_logDir.isValid());
        // Drain ends the writer left from earlier, so that init can start one in this test's own
        // directory.
        Log::drain();
        Log::setSaveLogs(true);
        Log::init(_logDir.path());
        _logFile = Log::logFilePath();
        // The channel is given the address of a fixture member, so TearDown has to clear it before
        // the fixture is destroyed.
        NativeRunnerChannel::setInstance(&_runner);
        WindowsUpdateChecker::resetForTest();
    }
    void TearDown() override
    {
        WindowsUpdateChecker::resetForTest();
        NativeRunnerChannel::setInstance(nullptr);
        Log::drain();
        Log::setSaveLogs(false);
    }

    QString base() const { return QStringLiteral("https://localhost:%1/win/").arg(_server->port()); }
    void serveManifest(const QByteArray &body, int status = 200)
    {
        // The handler runs later, when the request arrives, so it captures the body and status by
        // value.
        _server->setFileRoute("/win/latest.json", [body, status](const simserver::RestRecord &) {
            return std::make_pair(status, body);
        });
    }
    WindowsUpdateChecker::Inputs inputs(const QString &url) const
    {
        WindowsUpdateChecker::Inputs in;
        in.updateBaseUrl = url.toStdString();
        in.installedVersion = QStringLiteral("2.4.0.117");
        in.locale = QStringLiteral("en_US");
        return in;
    }
    void check(WindowsUpdateChecker::Inputs in)
    {
        bool done = false;
        // Without a window the check stops at the dialog step; a newer installer counts as asked.
        auto run = [](WindowsUpdateChecker::Inputs i, bool &flag, int &asked) -> QCoro::Task<> {
            const bool newer = co_await WindowsUpdateChecker::checkOnceWith(std::move(i));
            asked += newer ? 1 : 0;
            // Set last, so that once the spin below ends the counter already includes this check.
            flag = true;
        };
        auto task = run(std::move(in), done, _dialogAsked);
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, 20000));
    }
    // Counts requests for the manifest path only. Zero means that the check ended before asking
    // for it.
    int manifestRequests() const
    {
        int n = 0;
        for (const auto &r : _server->restRequests())
            n += r.path == QLatin1String("/win/latest.json") ? 1 : 0;
        return n;
    }
    QString log()
    {
        Log::drain();  // everything logged so far is on disk; the writer restarts below
        QFile file(_logFile);
        // The guard restarts the writer on both returns, so a test can go on logging and read the
        // log again.
        const auto restart = qScopeGuard([this] { Log::init(_logDir.path()); });
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    testsupport::SimulatedServer _server;
    QTemporaryDir _logDir;
    QString _logFile;
    IdentityRunner _runner;
    // Adds up over all the checks of one test; resetForTest() does not clear it.
    int _dialogAsked = 0;
};

TEST_F(UpdateCheckE2eTest, NewerManifestOverHttpsReachesTheDialogStep)
{
    // The upper-case extension and the unknown key must not stop the check.
    serveManifest(R"({"version":"2.4.0.118","file":"Ravlen-Setup.EXE","notes":"Fixes","extra":1})");
    check(inputs(base()));
    EXPECT_EQ(manifestRequests(), 1);
    EXPECT_EQ(_dialogAsked, 1);
    EXPECT_FALSE(log().contains("Windows update check skipped"));
}

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct ManifestCase {
    const char *name;
    const char *body;
    int status;
    const char *line;  // empty: no line
};

class UpdateManifestE2eTest : public UpdateCheckE2eTest, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(UpdateManifestE2eTest, EachFailureEndsTheCheckWithItsLine)
{
    const ManifestCase &c = GetParam();
    serveManifest(c.body, c.status);
    check(inputs(base()));
    // Exactly one request, also after a server error: the check does not retry.
    EXPECT_EQ(manifestRequests(), 1);
    EXPECT_EQ(_dialogAsked, 0);
    const QString written = log();
    if (*c.line)
        EXPECT_TRUE(written.contains(QString::fromUtf8(c.line))) << written.toStdString();
    else
        EXPECT_FALSE(written.contains("Windows update check skipped")) << written.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, UpdateManifestE2eTest,
    ::testing::Values(
        ManifestCase{"notFound", "", 404, "Windows update check skipped: HTTP 404."},
        ManifestCase{"serverError", "oops", 500, "Windows update check skipped: HTTP 500."},
        ManifestCase{"list", R"([{"version":"2.4.0.118"}])", 200, "Windows update check skipped: invalid manifest."},
        ManifestCase{"notJson", "<html>", 200, "Windows update check skipped: invalid manifest."},
        ManifestCase{"threeParts", R"({"version":"2.4.1","file":"setup.exe"})", 200,
                     "Windows update check skipped: invalid version or installer filename."},
        ManifestCase{"fiveParts", R"({"version":"2.4.0.1.1","file":"setup.exe"})", 200,
                     "Windows update check skipped: invalid version or installer filename."},
        ManifestCase{"versionNumber", R"({"version":2,"file":"setup.exe"})", 200,
                     "Windows update check skipped: invalid version or installer filename."},
        ManifestCase{"msi", R"({"version":"2.4.0.118","file":"setup.msi"})", 200,
                     "Windows update check skipped: invalid version or installer filename."},
        ManifestCase{"pathInName", R"({"version":"2.4.0.118","file":"../../evil.exe"})", 200,
                     "Windows update check skipped: invalid version or installer filename."},
        ManifestCase{"sameVersion", R"({"version":"2.4.0.117","file":"setup.exe"})", 200, ""},
        ManifestCase{"olderVersion", R"({"version":"2.3.9.999","file":"setup.exe"})", 200, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateCheckE2eTest, PlainHttpAddressIsNotAskedWithoutTheEditionFlag)
{
    serveManifest(R"({"version":"2.4.0.118","file":"setup.exe"})");
    check(inputs(QStringLiteral("http://localhost:%1/win/").arg(_server->port())));
    EXPECT_EQ(manifestRequests(), 0);
    EXPECT_EQ(_dialogAsked, 0);
}

TEST_F(UpdateCheckE2eTest, SecondCheckInTheSameRunDoesNothingEvenAfterAFailure)
{
    check(inputs(base()));  // no route: 404
    // This manifest would count as newer, so the zero below shows that the failed first check used
    // up the run.
    serveManifest(R"({"version":"2.4.0.118","file":"setup.exe"})");
    check(inputs(base()));
    EXPECT_EQ(_dialogAsked, 0);
    EXPECT_TRUE(WindowsUpdateChecker::started());
}

TEST_F(UpdateCheckE2eTest, PackagedInstallSkipsAndMissingIdentityIsAFailure)
{
    serveManifest(R"({"version":"2.4.0.118","file":"setup.exe"})");
    // The call succeeds and answers true: the install is packaged, and the check ends before the
    // manifest.
    _runner.identity = {true, true, {}};
    check(inputs(base()));
    EXPECT_TRUE(log().contains("Windows update check skipped: MSIX package identity."));

    WindowsUpdateChecker::resetForTest();
    // A successful call without a yes or no is reported as a failure, not taken as an unpackaged
    // install.
    _runner.identity = {true, nullptr, {}};
    check(inputs(base()));
    EXPECT_TRUE(log().contains("Windows update check skipped: Windows package identity unavailable"));

    WindowsUpdateChecker::resetForTest();
    // Identity is back to false so that the check gets as far as the installed version.
    _runner.identity = {true, false, {}};
    auto in = inputs(base());
    in.installedVersion = QStringLiteral("Unknown.Unknown");
    check(in);
    EXPECT_TRUE(log().contains("Windows update check skipped: invalid installed version."));
    // Covers all three checks above: each ended before the manifest was requested.
    EXPECT_EQ(manifestRequests(), 0);
}

TEST_F(UpdateCheckE2eTest, CertificateForAnotherHostIsRefused)
{
    testsupport::SimServerOptions options;
    options.otherHostCertificate = true;
    testsupport::SimulatedServer other = testsupport::startSimServer(options);
    ASSERT_TRUE(other);
    // The manifest is valid and newer, so only the certificate can keep the dialog count at zero.
    other->setFileRoute("/win/latest.json", [](const simserver::RestRecord &) {
        return std::make_pair(200, QByteArray(R"({"version":"2.4.0.118","file":"setup.exe"})"));
    });
    check(inputs(QStringLiteral("https://localhost:%1/win/").arg(other->port())));
    EXPECT_EQ(_dialogAsked, 0);
    // Only the common start of the line is compared; the reason after it is left open.
    EXPECT_TRUE(log().contains("Windows update check skipped: ")) << log().toStdString();
}

} // namespace
