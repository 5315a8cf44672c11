/*
 * Runs the chart web server on real loopback sockets and checks which ports it takes, how it
 * restarts, what it serves or refuses, and which native calls it turns into business events. The
 * fixture builds a temporary asset folder, points AppAssets at it and collects events from the
 * business bus. Tests start the shared manager through startServer, which also stores the address
 * that later checks are compared with, and then talk to it in raw HTTP through send and get.
 * Because the manager is a singleton, TearDown has to stop and clear it, or its server and address
 * would carry over into the next test.
 */
#include "business/chart/server/local_web_server.h"

#include "app/app_context.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "foundation/utils/app_assets.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "platform/native_runner.h"
#include "state/session.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/offline_session.h"
#include "support/spin.h"

#include <ravlen_mds/business/event_buses.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// Gives an optional, so a task that yields no value stays distinct from one that answers false: an
// empty optional compares unequal to both true and false in EXPECT_EQ.
template <class T>
std::optional<T> run(QCoro::Task<T> task, int limitMs = 10000)
{
    return testsupport::awaitTask(std::move(task), limitMs);
}

// A status of 0 means that no number could be read from the status line, for example after an
// empty answer.
struct Reply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Both names are lowercased, so case does not matter, and the colon keeps a name from matching
    // a longer one that starts the same way. The first match wins; trimming also removes the
    // carriage return that splitting on the line feed leaves behind.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// Sends raw bytes to the server and reads the answer until the server closes the connection.
Reply send(int port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    // Client and server share this process, so the waits have to keep events moving instead of
    // blocking on the socket.
    spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    socket.write(request);
    // The close marks the end of the reply and no Content-Length is read, so a connection left
    // open would hold the test up here.
    spinUntil([&] { return closed; });
    // Picks up bytes that arrived together with the close and were not yet taken by the readyRead
    // handler.
    received += socket.readAll();
    Reply reply;
    // Without a blank line everything received counts as head and the body stays empty. With one,
    // the body starts four bytes further on, past the separator itself.
    const qsizetype end = received.indexOf("\r\n\r\n");
    reply.head = end < 0 ? received : received.left(end);
    reply.body = end < 0 ? QByteArray() : received.mid(end + 4);
    const QList<QByteArray> first = reply.head.split(' ');
    // A head starting "HTTP/1.1 200 OK" splits at spaces into "HTTP/1.1", "200" and the rest, so
    // the second piece is the status. toInt gives 0 when that piece is no number.
    reply.status = first.size() > 1 ? first.at(1).toInt() : 0;
    return reply;
}

Reply get(int port, const QByteArray &target)
{
    // The target goes out exactly as written, so sequences such as ".." and "%2e%2e" reach the
    // server without a client library normalising them first.
    return send(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

using testsupport::LogCapture;

// Creates the parent folders first, since QFile does not, and truncates so that a second call
// replaces the content. A failed ASSERT leaves this helper but not its caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class LocalWebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_home.isValid());
        const QString root = _home.path() + QStringLiteral("/web/chart/");
        writeFile(root + QStringLiteral("index.html"), "<!doctype html><title>chart</title>");
        writeFile(root + QStringLiteral("app/main.js"), "console.log('chart');");
        writeFile(root + QStringLiteral("blob.unknownext"), "raw");
        // One bait file lies directly above the served folder, where a single ".." would lead. The
        // next one lies two levels up and is the target of the link below.
        writeFile(_home.path() + QStringLiteral("/web/secret.txt"), "outside the folder");
        writeFile(_home.path() + QStringLiteral("/secret.txt"), "outside the folder");
        // The link's own path is inside the served folder while its target is outside, so a check
        // of the path text alone would let it through.
        QFile::link(_home.path() + QStringLiteral("/secret.txt"), root + QStringLiteral("link.txt"));
        // A directory named like a script, to show that the extension is not enough to have
        // something served.
        QDir().mkpath(root + QStringLiteral("folder.js"));
        AppAssets::setOverrideRoot(_home.path());
        AppUtils::instance().chartServerBaseUrl.clear();
        _events = mds::businessEventBus().subscribe<WSMsgType>(nullptr, [this](const WSMsgType &e) { _fired.push_back(e); });
    }
    void TearDown() override
    {
        // The argument true also drops the server object and the native call handler, which a
        // plain stop keeps.
        LocalWebServerManager::_instance().stopServer(true);
        AppAssets::setOverrideRoot({});
        AppUtils::instance().chartServerBaseUrl.clear();
        testsupport::signOutOffline();
    }
    // checkWebServer does nothing while the session's canUpdate is false, so tests that expect a
    // check to act need this first.
    static void signIn()
    {
        testsupport::signInOffline();
        ASSERT_TRUE(Session::instance().canUpdate());
    }
    // Starts the manager's server as the application does and keeps its address.
    int startServer()
    {
        const std::optional<QString> address = run(LocalWebServerManager::_instance().start());
        EXPECT_TRUE(address.has_value());
        // The check tests read this address back to tell a restart on the same port from one on a
        // new port. A failed start stores an empty string.
        AppUtils::instance().chartServerBaseUrl = address.value_or(QString());
        // An unbound server gives 0, which no bound port can be, so callers can test for a value
        // above zero.
        return LocalWebServerManager::_instance().server()->boundPort().value_or(0);
    }
    // Delivers pending events, then hands over the list and leaves it empty, so each expectation
    // sees just what happened since the previous call.
    std::vector<WSMsgType> fired()
    {
        drainEvents();
        return std::exchange(_fired, {});
    }

    QTemporaryDir _home;
    mds::EventBus::Subscription _events;
    std::vector<WSMsgType> _fired;
};

// The cases sit on both sides of each range edge: 1026 is refused and 1027 accepted, 6969 accepted
// and 6970 refused, 7170 refused and 7171 accepted. Others, such as 6000 and 10080, are single
// refused ports. Port 0 passes because binding to it asks the system to choose one.
TEST_F(LocalWebServerTest, PortRulesAtEveryBoundary)
{
    const struct { int port; bool safe; } cases[] = {
        {0, true},      {1, false},     {1024, false},  {1025, false},  {1026, false},  {1027, true},
        {6000, false},  {31789, false}, {6969, true},   {6970, false},  {7170, false},  {7171, true},
        {32769, true},  {32770, false}, {32900, false}, {32901, true},  {33433, true},  {33434, false},
        {33600, false}, {33601, true},  {8080, true},   {10080, false}, {65535, true},
    };
    LogCapture log;
    for (const auto &c : cases)
        EXPECT_EQ(LocalWebServerManager::_isSafePort(c.port), c.safe) << c.port;
    EXPECT_TRUE(log.logged().contains("===== LocalWebServerManager ===== unsafePortDetected, dynamic port=6970"));
}

TEST_F(LocalWebServerTest, StartsOnLoopbackAndComesBackOnTheRememberedPort)
{
    const int port = startServer();
    ASSERT_GT(port, 0);
    EXPECT_EQ(AppUtils::instance().chartServerBaseUrl, QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(LocalWebServerManager::_instance().server()->address(), QHostAddress(QHostAddress::LocalHost));
    LocalWebServerManager::_instance().stopServer();
    // After a stop boundPort() is empty, yet the server object still remembers its number, which
    // is why the next start lands on the same port.
    EXPECT_FALSE(LocalWebServerManager::_instance().server()->boundPort().has_value());
    EXPECT_EQ(startServer(), port);

    // A remembered port that browsers refuse is dropped before binding.
    LocalWebServerManager::_instance().stopServer();
    LocalWebServerManager::_instance().server()->setPort(6000);
    const int next = startServer();
    EXPECT_NE(next, 6000);
    EXPECT_TRUE(LocalWebServerManager::_isSafePort(next));
    // A real request shows that the server answers on the new port and does not merely report it.
    EXPECT_EQ(get(next, "/").status, 200);
}

// The answer of checkWebServer tells whether the address changed: false with a checkChart event
// when the page can keep its address, true with resetWebServer when it has to load from a new one.
TEST_F(LocalWebServerTest, CheckRestartsOnlyWhenTheAddressIsGoneAndSaysSo)
{
    signIn();
    const int port = startServer();
    const QString first = AppUtils::instance().chartServerBaseUrl;

    // In place: checkChart, false.
    EXPECT_EQ(run(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("test"))), false);
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::checkChart});

    // Stopped without a port reset: back on the same address, still checkChart.
    LocalWebServerManager::_instance().stopServer();
    EXPECT_EQ(run(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("test"), false, false)), false);
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::checkChart});
    EXPECT_EQ(AppUtils::instance().chartServerBaseUrl, first);

    // A port reset: a new address, stored, resetWebServer, true.
    LocalWebServerManager::_instance().stopServer(false, true);
    EXPECT_EQ(run(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("test"))), true);
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::resetWebServer});
    EXPECT_NE(AppUtils::instance().chartServerBaseUrl, first);
    // Falling back to the old port makes an unbound server fail this expectation too.
    EXPECT_NE(LocalWebServerManager::_instance().server()->boundPort().value_or(port), port);

    // Signed out: nothing fired, nothing restarted.
    LocalWebServerManager::_instance().stopServer(false, true);
    // Clearing the token is enough to turn canUpdate off; the rest of the offline session stays in
    // place.
    Session::instance().userInfo().token.clear();
    LogCapture log;
    EXPECT_EQ(run(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("signed out"))), false);
    EXPECT_TRUE(fired().empty());
    EXPECT_FALSE(LocalWebServerManager::_instance().server()->boundPort().has_value());
    EXPECT_TRUE(log.logged().contains("=====checkChartJsServer===== do nothing, canUpdate=false. ==== reason=signed out"));
}

TEST_F(LocalWebServerTest, ABindFailureInACheckKeepsTheAddressAndAnswersFalse)
{
    signIn();
    startServer();
    const QString stored = AppUtils::instance().chartServerBaseUrl;
    // Another listener takes the remembered port while the server is stopped.
    LocalWebServerManager::_instance().stopServer();
    QTcpServer squatter;
    // port() still gives the remembered number while the server is stopped. The listener takes the
    // same loopback address, so the restart cannot bind.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(LocalWebServerManager::_instance().server()->port())));
    LogCapture log;
    // False here means that no new address exists, not that the server runs. The missing event and
    // the log line set this apart from a check that found the server in place.
    EXPECT_EQ(run(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("taken"))), false);
    EXPECT_TRUE(fired().empty());
    EXPECT_EQ(AppUtils::instance().chartServerBaseUrl, stored);
    EXPECT_TRUE(log.logged().contains("=====checkChartJsServer===== restart failed ==== reason=taken"));
    // Once the port is free again the next check brings the server back on it.
    squatter.close();
    EXPECT_EQ(run(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("free"))), false);
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::checkChart});
    EXPECT_EQ(AppUtils::instance().chartServerBaseUrl, stored);
}

TEST_F(LocalWebServerTest, ServesThePageFromTheRootAndBelowThePrefixFromTheCache)
{
    const int port = startServer();
    LocalWebServer *server = LocalWebServerManager::_instance().server();
    const Reply root = get(port, "/");
    // The prefix is dropped before the file lookup, so both targets end at index.html.
    const Reply prefixed = get(port, "/ru7/chart/");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, QByteArray("<!doctype html><title>chart</title>"));
    EXPECT_EQ(prefixed.body, root.body);
    EXPECT_EQ(root.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    EXPECT_EQ(root.header("Content-Security-Policy"),
              QByteArray("default-src 'self'; style-src 'self' 'sha256-3pRED1tOXas1FXFoPb9TGCjmYe9XQsmO9OV23khV2nY='"));

    // The query is not part of the file name: with "?v=1" the same file is found as through the
    // prefixed path without it.
    const Reply script = get(port, "/app/main.js?v=1");
    const Reply prefixedScript = get(port, "/ru7/chart/app/main.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.body, prefixedScript.body);
    EXPECT_EQ(script.header("Content-Type"), QByteArray("text/javascript; charset=utf-8"));
    // For an extension without a known type just the charset suffix is checked, leaving the type
    // itself open.
    EXPECT_TRUE(get(port, "/blob.unknownext").header("Content-Type").endsWith("; charset=utf-8"));

    // The second read of a path comes from memory, until the server stops.
    const int reads = server->folderReads();
    writeFile(_home.path() + QStringLiteral("/web/chart/app/main.js"), "changed");
    EXPECT_EQ(get(port, "/app/main.js").body, script.body);
    EXPECT_EQ(server->folderReads(), reads);
    LocalWebServerManager::_instance().stopServer();
    // Stopping empties the shared cache, so the restarted server reads the folder again and sees
    // the changed script.
    EXPECT_TRUE(AssetsCache::assets.isEmpty());
    const int again = startServer();
    EXPECT_EQ(get(again, "/app/main.js").body, QByteArray("changed"));
}

TEST_F(LocalWebServerTest, AMissingFileIs404WithOneLogLineAndTheServerGoesOn)
{
    const int port = startServer();
    LogCapture log;
    const Reply missing = get(port, "/nothing.css");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.isEmpty());
    const QByteArray logged = log.logged();
    EXPECT_EQ(logged.count("404; mime"), 1);
    // The three escaped bytes are the UTF-8 form of an en dash. The type comes from the extension
    // although the file is missing, and the path is logged without its leading slash.
    EXPECT_TRUE(logged.contains("=====listenChartJsServer===== url=nothing.css \xe2\x80\x93 404; mime: text/css"));
    EXPECT_EQ(get(port, "/").status, 200);
}

TEST_F(LocalWebServerTest, NothingOutsideTheFolderIsEverRead)
{
    const int port = startServer();
    LocalWebServer *server = LocalWebServerManager::_instance().server();
    // Covers plain and percent-encoded parent steps, where %2e is a dot, %2f a slash and %5c a
    // backslash. Further entries hold an encoded null byte, paths still absolute once the first
    // slash is gone, a link leading outside, a directory, a drive letter and bytes that are not
    // valid UTF-8.
    const char *targets[] = {
        "/../secret.txt",       "/ru7/chart/../secret.txt", "/%2e%2e/secret.txt",  "/app/..%2f..%2fsecret.txt",
        "/..%5csecret.txt",     "/app%5c..%5c..%5csecret.txt", "/index.html%00.js", "//etc/passwd",
        "/%2fetc/passwd",       "/link.txt",                "/folder.js",          "/ru7/chart/..",
        "/C:/secret.txt",       "/%ff%fe",
    };
    for (const char *target : targets) {
        const Reply reply = get(port, target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_TRUE(reply.body.isEmpty()) << target;
    }
    // A count of zero shows that the refusals come before any file is read, also for the link and
    // the directory.
    EXPECT_EQ(server->folderReads(), 0);
    EXPECT_EQ(get(port, "/./app//main.js").status, 200);
}

TEST_F(LocalWebServerTest, BadRequestsAreRefusedWithoutReadingAndTheServerGoesOn)
{
    const int port = startServer();
    LocalWebServer *server = LocalWebServerManager::_instance().server();
    // Requests that break the request-line rules or a size limit get 400; well-formed ones with a
    // method other than GET get 405, HEAD included. The lowercase "get" counts as malformed
    // because method names are case-sensitive. The long target exceeds its limit by one, the
    // slash. The oversized head has no closing blank line, so the server must answer at the limit
    // instead of waiting for the end.
    const struct { QByteArray request; int status; } cases[] = {
        {"garbage\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/1.1 extra\r\n\r\n", 400},
        {"GET index.html HTTP/1.1\r\n\r\n", 400},
        {"GET / SPDY/3\r\n\r\n", 400},
        {"get / HTTP/1.1\r\n\r\n", 400},
        {"GET /" + QByteArray(LocalAssetsServer::kMaxTargetLength, 'a') + " HTTP/1.1\r\n\r\n", 400},
        {"GET /" + QByteArray(LocalAssetsServer::kMaxHeadBytes + 100, 'a'), 400},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405},
        {"PUT /index.html HTTP/1.1\r\n\r\n", 405},
        {"DELETE /index.html HTTP/1.1\r\n\r\n", 405},
        {"HEAD / HTTP/1.1\r\n\r\n", 405},
    };
    for (const auto &c : cases) {
        const Reply reply = send(port, c.request);
        EXPECT_EQ(reply.status, c.status) << c.request.left(40).constData();
        EXPECT_TRUE(reply.body.isEmpty());
    }
    EXPECT_EQ(server->folderReads(), 0);
    EXPECT_EQ(get(port, "/").status, 200);
}

// Keeps the changes in order, so a swapped blur and focus would show.
class NotedForeground final : public AppForegroundSink
{
public:
    void onAppForegroundChanged(bool foreground) override { changes.push_back(foreground); }
    std::vector<bool> changes;
};

TEST_F(LocalWebServerTest, NativeCallsReachTheTerminalUntilTheServerIsCleared)
{
    NotedForeground foreground;
    // Declared after foreground and so destroyed before it, which keeps the sink alive for as long
    // as the replacement is.
    auto noted = AppContext::replaceForTest<AppForegroundSink>(foreground);
    NativeRunnerChannel &channel = NativeRunnerChannel::instance();
    startServer();
    ASSERT_TRUE(channel.hasMethodCallHandler());
    LogCapture log;
    // Of these eight calls just the first may raise an event. Another key, or a number in place of
    // a key name, raises none; blur and focus go to the foreground sink, while resize and onLog
    // end up in the log.
    channel.deliverFromNative(QStringLiteral("onKeyboardEvent"), Json("VK_ESCAPE"));
    channel.deliverFromNative(QStringLiteral("onKeyboardEvent"), Json("VK_RETURN"));
    channel.deliverFromNative(QStringLiteral("onKeyboardEvent"), Json(27));
    channel.deliverFromNative(QStringLiteral("onWindowsEvent"), Json("blur:outer"));
    channel.deliverFromNative(QStringLiteral("onWindowsEvent"), Json("focus:outer"));
    channel.deliverFromNative(QStringLiteral("onWindowsEvent"), Json("resize"));
    channel.deliverFromNative(QStringLiteral("onLog"), Json("native says hi"));
    channel.deliverFromNative(QStringLiteral("somethingElse"), Json("x"));
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::exitFullScreen});
    EXPECT_EQ(foreground.changes, (std::vector<bool>{false, true}));
    const QByteArray logged = log.logged();
    EXPECT_TRUE(logged.contains("win32 -> resize"));
    EXPECT_TRUE(logged.contains("win32 -> native says hi"));

    // A stop keeps the handler; only a clearing stop removes it, until the next start.
    LocalWebServerManager::_instance().stopServer();
    channel.deliverFromNative(QStringLiteral("onKeyboardEvent"), Json("VK_ESCAPE"));
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::exitFullScreen});
    // Clearing removes the handler and the server together, so the key press below has no receiver
    // until startServer installs the handler again.
    LocalWebServerManager::_instance().stopServer(true);
    EXPECT_FALSE(channel.hasMethodCallHandler());
    EXPECT_EQ(LocalWebServerManager::_instance().server(), nullptr);
    channel.deliverFromNative(QStringLiteral("onKeyboardEvent"), Json("VK_ESCAPE"));
    EXPECT_TRUE(fired().empty());
    startServer();
    channel.deliverFromNative(QStringLiteral("onKeyboardEvent"), Json("VK_ESCAPE"));
    EXPECT_EQ(fired(), std::vector<WSMsgType>{WSMsgType::exitFullScreen});
}

} // namespace
