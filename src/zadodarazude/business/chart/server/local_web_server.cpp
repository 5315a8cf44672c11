/*
 * Serves the chart page's files over HTTP on the loopback address and restarts that server when
 * its address no longer matches the stored one. A request's bytes gather in _onReadable until its
 * head is complete; _handleReq then checks the request line, turns the target into an asset path,
 * loads the bytes from cache or disk and hands them to _answer, which closes the connection. The
 * manager owns the single page server, picks its port and stops the old listener before binding a
 * new one. The asset cache is static, so it is shared by all server objects.
 */
#include "business/chart/server/local_web_server.h"

#include "business/chart/chart_session.h"

#include "bridge/business_events.h"
#include "foundation/utils/app_assets.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "platform/native_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <stdexcept>

namespace {

const QString kAssetRoot = QStringLiteral("web/chart");
// Has no leading slash because assetPathOf takes that off before it removes the prefix.
const QString kPrefix = QStringLiteral("ru7/chart/");

// Every answer keeps the page to its own origin; nothing is sniffed or cached by the engine.
// The one inline style allowed is the chart library's, by its hash: the rules of its attribution
// logo, which it puts into a style element of every chart. A new library version with other
// rules is refused, and the chart page tests fail on the refusal.
const QByteArray kCommonHeaders = QByteArrayLiteral("Connection: close\r\n"
                                                    "Content-Security-Policy: default-src 'self'; style-src 'self' "
                                                    "'sha256-3pRED1tOXas1FXFoPb9TGCjmYe9XQsmO9OV23khV2nY='\r\n"
                                                    "X-Content-Type-Options: nosniff\r\n"
                                                    "Cache-Control: no-store\r\n");

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 400: return QByteArrayLiteral("Bad Request");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    default: return QByteArrayLiteral("Error");
    }
}

// Accepts capital letters only, so "POST" passes and is later answered 405, while "get" is
// malformed and answered 400.
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString chartPageVersion()
{
    return QStringLiteral(RAVLEN_CHART_PAGE_VERSION);
}

void WebServerLogger::logNotFound(const QString &path, const QString &mime)
{
    Log::e(QStringLiteral("=====listenChartJsServer===== url=") + path + QStringLiteral(" \u2013 404; mime: ") + mime);
}

LocalAssetsServer::LocalAssetsServer(QHostAddress address, int port, QString assetRoot, QObject *parent)
    : QObject(parent), _address(std::move(address)), _port(port), _assetRoot(std::move(assetRoot))
{
}

LocalAssetsServer::~LocalAssetsServer()
{
    stop(true);
}

void LocalAssetsServer::serve(int port, bool shared)
{
    // Qt's listening sockets reuse the address on Unix, so the remembered port binds again right
    // after its previous listener closed; several listeners of one port are never needed here.
    Q_UNUSED(shared);
    // The members are set only after the bind succeeds, so a failed one leaves _listener, _port
    // and _url as they were.
    auto *listener = new QTcpServer(this);
    if (!listener->listen(_address, quint16(port))) {
        // Copied first, because the listener that holds the text is deleted before the throw.
        const QString error = listener->errorString();
        delete listener;
        throw std::runtime_error(QStringLiteral("cannot bind %1:%2: %3")
                                     .arg(_address.toString(), QString::number(port), error)
                                     .toStdString());
    }
    _listener = listener;
    // Port 0 is replaced by the port the system chose, so a later start can ask for the same one
    // and keep the page's address.
    _port = listener->serverPort();
    _url = QStringLiteral("http://") + _address.toString() + QStringLiteral(":") + QString::number(_port);
    connect(listener, &QTcpServer::newConnection, this, &LocalAssetsServer::_onConnection);
    // The address is captured by value: _url changes with the next serve, and the log should name
    // the listener that failed.
    connect(listener, &QTcpServer::acceptError, this, [url = _url](QAbstractSocket::SocketError error) {
        Log::e(QStringLiteral("=====listenChartJsServer===== url=") + url + QStringLiteral(", onError"),
               QString::number(int(error)), QStringLiteral("(accept)"));
    });
    connect(listener, &QObject::destroyed, this, [url = _url] {
        Log::d(QStringLiteral("=====listenChartJsServer===== url=") + url + QStringLiteral(", onDone"));
    });
}

// The remembered port survives a stop, which lets a restart reuse it. The cache is emptied even
// without a listener, so the next run reads the files afresh.
void LocalAssetsServer::stop(bool force)
{
    AssetsCache::clear();
    if (!_listener)
        return;
    QTcpServer *listener = _listener;
    // Cleared before closing, so from here on initialUrl and boundPort report no listener.
    _listener = nullptr;
    listener->close();
    // Accepted connections are the listener's children until they are handed on here.
    for (QTcpSocket *socket : listener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        if (force) {
            // Taken from the listener first, because deleting that below would delete its children
            // at once. With deleteLater a socket whose signal is still being handled goes only
            // when control is back in the event loop.
            socket->setParent(nullptr);
            socket->abort();
            socket->deleteLater();
        } else {
            // It finishes its answer and goes with its disconnection.
            socket->setParent(this);
        }
    }
    delete listener;
}

std::optional<QString> LocalAssetsServer::initialUrl() const
{
    if (!_listener)
        return std::nullopt;
    return _url;
}

// Differs from port(), which still gives the remembered number after a stop.
std::optional<int> LocalAssetsServer::boundPort() const
{
    if (!_listener)
        return std::nullopt;
    return int(_listener->serverPort());
}

void LocalAssetsServer::_onConnection()
{
    QTcpServer *listener = qobject_cast<QTcpServer *>(sender());
    if (!listener)
        return;
    // One newConnection signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Keeps each connection's state in two dynamic properties of its socket: "head" for the bytes
// received so far and "answered" once a reply has been written. A head may arrive in several
// pieces, each bringing another call.
void LocalAssetsServer::_onReadable(QTcpSocket *socket)
{
    if (socket->property("answered").toBool()) {
        // Whatever follows the answered request is read and thrown away, so it neither piles up
        // nor starts a second answer.
        socket->readAll();
        return;
    }
    QByteArray buffered = socket->property("head").toByteArray();
    // The four extra bytes leave room for the blank line after a head of exactly 8192 bytes. With
    // 8000 bytes buffered, at most 196 more are read. A stored head is never above 8192 bytes, so
    // the count stays positive.
    buffered += socket->read(kMaxHeadBytes + 4 - buffered.size());
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > kMaxHeadBytes) {
            _answer(socket, 400, {}, {});
            return;
        }
        socket->setProperty("head", buffered);
        return;
    }
    _handleReq(socket, buffered.left(end));
}

// Traced for "/ru7/chart/js/app.js?v=3": the query goes, then the leading slash, then the prefix,
// which leaves "js/app.js". The result is relative and has no empty, "." or ".." segments;
// _loadAsset uses it as its cache key.
std::optional<QString> LocalAssetsServer::assetPathOf(const QString &target)
{
    QString path = target;
    // Cut before decoding, so an encoded "%3F" stays part of the file name instead of starting a
    // query.
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    // Decoded before any check, so an encoded dot, slash or backslash is seen as what it is.
    const QByteArray decodedBytes = QByteArray::fromPercentEncoding(path.toUtf8());
    QString decoded = QString::fromUtf8(decodedBytes);
    // Bytes that are not valid UTF-8 decode to U+FFFD, so this test refuses them too. Decoding
    // happens once: "%252e" becomes the literal text "%2e".
    if (decodedBytes.contains('\0') || decoded.contains(QLatin1Char('\\')) || decoded.contains(QChar(0xFFFD)))
        return std::nullopt;
    if (decoded.startsWith(QLatin1Char('/')))
        decoded.remove(0, 1);
    // Removes the prefix wherever it occurs, which can join the text around it, so the checks on
    // the path must come after: ".ru7/chart/./x" turns into "../x" and is refused below.
    decoded.remove(kPrefix);
    if (decoded.isEmpty())
        decoded = QStringLiteral("index.html");
    // Only one leading slash was taken off, so "//x" still begins with one and is refused. The
    // colon test covers drive letters such as "C:".
    if (decoded.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(decoded) || decoded.contains(QLatin1Char(':')))
        return std::nullopt;
    QStringList kept;
    for (const QString &segment : decoded.split(QLatin1Char('/'))) {
        if (segment == QLatin1String(".."))
            return std::nullopt;
        // "a//./b" becomes "a/b", so different spellings of a path share one cache entry.
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        kept << segment;
    }
    // Reached with a target such as "/.", where no segment is left; only an empty path stands for
    // index.html.
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('/'));
}

// The type has to be right because every answer carries nosniff: browsers then refuse scripts and
// style sheets sent with a wrong type. An unknown or missing extension gives
// application/octet-stream.
QString LocalAssetsServer::mimeTypeOf(const QString &path)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("js"), QStringLiteral("text/javascript")},
        {QStringLiteral("mjs"), QStringLiteral("text/javascript")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("map"), QStringLiteral("application/json")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral("woff"), QStringLiteral("font/woff")},
        {QStringLiteral("woff2"), QStringLiteral("font/woff2")},
        {QStringLiteral("ttf"), QStringLiteral("font/ttf")},
        {QStringLiteral("otf"), QStringLiteral("font/otf")},
        {QStringLiteral("wasm"), QStringLiteral("application/wasm")},
    };
    // Only the last segment is searched, so the dot in "v1.2/readme" is not taken for an
    // extension.
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("application/octet-stream");
    return table.value(last.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

QString LocalAssetsServer::_folder() const
{
    // The first place that holds the page (beside the executable before the source tree).
    const QString index = AppAssets::path(_assetRoot + QStringLiteral("/index.html"));
    // Canonical, with links resolved, because _loadAsset compares it with the canonical path of
    // the file.
    return index.isEmpty() ? QString() : QFileInfo(index).canonicalPath();
}

std::optional<QByteArray> LocalAssetsServer::_loadAsset(const QString &path)
{
    // Only successful reads are cached, so a file that was missing is looked up again on the next
    // request. A cached file is not checked for changes until the cache is cleared.
    const auto cached = AssetsCache::assets.constFind(path);
    if (cached != AssetsCache::assets.cend())
        return *cached;
    const QString folder = _folder();
    if (folder.isEmpty())
        return std::nullopt;
    const QFileInfo info(folder + QLatin1Char('/') + path);
    // A link may not lead out of the folder, and only plain files are answered.
    const QString real = info.canonicalFilePath();
    // A missing file has an empty canonical path. The slash after the folder makes the comparison
    // stop at a whole name: "/x/chart" must not match "/x/chart-old/a.js".
    if (real.isEmpty() || !real.startsWith(folder + QLatin1Char('/')) || !QFileInfo(real).isFile())
        return std::nullopt;
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ++_folderReads;
    QByteArray bytes = file.readAll();
    AssetsCache::assets.insert(path, bytes);
    return bytes;
}

// Looks at the request line alone; the header lines after it are ignored. "GET /a.js HTTP/1.1"
// splits into exactly three parts, while a doubled space gives four and is answered 400.
void LocalAssetsServer::_handleReq(QTcpSocket *socket, const QByteArray &head)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArray line = lineEnd < 0 ? head : head.left(lineEnd);
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || !parts.at(1).startsWith('/')
        || parts.at(1).size() > kMaxTargetLength || !parts.at(2).startsWith("HTTP/1.")) {
        _answer(socket, 400, {}, {});
        return;
    }
    if (parts.at(0) != "GET") {
        _answer(socket, 405, {}, {});
        return;
    }
    const QString target = QString::fromLatin1(parts.at(1));
    const std::optional<QString> path = assetPathOf(target);
    // A refused path has no cleaned form, so the log shows the raw target instead.
    const QString shown = path.value_or(target);
    const QString mime = mimeTypeOf(shown);
    const std::optional<QByteArray> bytes = path ? _loadAsset(*path) : std::nullopt;
    // A refused path and a missing file both get the same 404.
    if (!bytes) {
        _answer(socket, 404, {}, {});
        _logger.logNotFound(shown, mime);
        return;
    }
    _answer(socket, 200, mime.toLatin1() + QByteArrayLiteral("; charset=utf-8"), *bytes);
}

void LocalAssetsServer::_answer(QTcpSocket *socket, int status, const QByteArray &mime, const QByteArray &body)
{
    // Set before writing, so data that arrives while the answer is going out is discarded by
    // _onReadable. The stored head is no longer needed and is released.
    socket->setProperty("answered", true);
    socket->setProperty("head", QVariant());
    QByteArray out = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonOf(status)
                     + QByteArrayLiteral("\r\n");
    // Error answers come with an empty type and body: they carry no Content-Type and a length of
    // 0.
    if (!mime.isEmpty())
        out += QByteArrayLiteral("Content-Type: ") + mime + QByteArrayLiteral("\r\n");
    if (status == 405)
        out += QByteArrayLiteral("Allow: GET\r\n");
    out += QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n");
    out += kCommonHeaders + QByteArrayLiteral("\r\n");
    socket->write(out);
    socket->write(body);
    // Closes only after the pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

LocalWebServer::LocalWebServer(QObject *parent) : LocalAssetsServer(QHostAddress(QHostAddress::LocalHost), 0, kAssetRoot, parent)
{
}

QString LocalWebServer::start(int port)
{
    serve(port, port != 0);
    // Has a value here, because serve has either set the listener or thrown.
    const QString url = *initialUrl();
    Log::d(QStringLiteral("=====startChartJsServer===== url=") + url + QStringLiteral(", expected chart_version=")
           + chartPageVersion());
    return url;
}

LocalWebServerManager &LocalWebServerManager::_instance()
{
    // Created on first use and not destroyed at exit, so its Qt objects are not torn down after
    // the application object is gone.
    static LocalWebServerManager *manager = new LocalWebServerManager;
    return *manager;
}

// Port 0 passes because it means that the system chooses; the port it then gives must be tested
// again after the bind. 7000 is refused by the range 6970 to 7170, while 8080 passes.
bool LocalWebServerManager::_isSafePort(int port)
{
    static const QSet<int> listed = {1025, 1026, 1033, 1080, 1114, 1170, 1234, 1243, 1245, 1433, 1492,
                                     1500, 1503, 1524, 1719, 1720, 1723, 2049, 3128, 3659, 4045, 5060,
                                     5061, 5632, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6697, 6711,
                                     6776, 7306, 7626, 8011, 10080, 13223, 17027, 27374, 30100, 31337, 31789};
    if (port == 0)
        return true;
    const bool unsafe = (port >= 1 && port <= 1024) || listed.contains(port) || (port >= 6970 && port <= 7170)
                        || (port >= 32770 && port <= 32900) || (port >= 33434 && port <= 33600);
    if (unsafe)
        _unsafePortDetected(port);
    return !unsafe;
}

void LocalWebServerManager::_unsafePortDetected(int port)
{
    Log::d(QStringLiteral("===== LocalWebServerManager ===== unsafePortDetected, dynamic port=") + QString::number(port));
}

void LocalWebServerManager::_installNativeHandler()
{
    NativeRunnerChannel::instance().setMethodCallHandler(
        [this](const QString &method, const Json &argument) { _onNativeCall(method, argument); });
    // Lets stopServer remove the handler only when it was installed here.
    _handlerInstalled = true;
}

// Arguments that are not strings are ignored, as are unknown methods.
void LocalWebServerManager::_onNativeCall(const QString &method, const Json &argument)
{
    if (!argument.is_string())
        return;
    const QString text = QString::fromStdString(argument.get<std::string>());
    if (method == QLatin1String("onKeyboardEvent")) {
        if (text == QLatin1String("VK_ESCAPE"))
            mds::businessEventBus().fire(WSMsgType::exitFullScreen);
    } else if (method == QLatin1String("onWindowsEvent")) {
        Log::d(QStringLiteral("win32 -> ") + text);
        // Only the two ":outer" texts change the foreground state; other window events are just
        // logged. The sink may not be filled yet, in which case the change is dropped.
        const bool focus = text == QLatin1String("focus:outer");
        if (focus || text == QLatin1String("blur:outer")) {
            if (AppForegroundSink *sink = AppForegroundSink::filled())
                sink->onAppForegroundChanged(focus);
        }
    } else if (method == QLatin1String("onLog")) {
        Log::d(QStringLiteral("win32 -> ") + text);
    }
}

// Stops the old listener, binds again and returns the new address. The force flag decides whether
// open connections are cut or may finish their answers.
QCoro::Task<QString> LocalWebServerManager::start(bool force)
{
    _installNativeHandler();
    if (_server)
        _server->stop(force);
    if (!_server)
        _server = std::make_unique<LocalWebServer>();
    // The remembered port is tried first so that the address can stay the same; a new server
    // starts with 0.
    int port = _server->port();
    if (!_isSafePort(port))
        port = 0;
    QString url = _server->start(port);
    // The system may hand out a port that browsers refuse: close it and let the system choose
    // again, a bounded number of times.
    for (int tries = 0; !_isSafePort(_server->boundPort().value_or(0)); ++tries) {
        _server->stop(true);
        if (tries >= kMaxUnsafeRebinds) {
            // Forgets the refused port, so the next start asks the system for one straight away.
            _server->setPort(0);
            throw std::runtime_error("no safe port for the chart page server");
        }
        url = _server->start(0);
    }
    co_return url;
}

// With clear the server object goes too, and its remembered port with it; resetPort matters when
// the object is kept. Without clear the handler for native calls stays installed.
void LocalWebServerManager::stopServer(bool clear, bool resetPort)
{
    if (_server) {
        _server->stop(true);
        if (resetPort)
            _server->setPort(0);
    }
    AssetsCache::clear();
    if (clear) {
        _server.reset();
        if (_handlerInstalled)
            NativeRunnerChannel::instance().setMethodCallHandler({});
        _handlerInstalled = false;
    }
}

// Returns true and fires resetWebServer only when a restart gave a new address. When the address
// is unchanged, with or without a restart, it fires checkChart and returns false. If updates are
// not possible or the restart fails, no event is fired. The reason is taken by value because a
// coroutine may outlive a reference to its caller's string.
QCoro::Task<bool> LocalWebServerManager::checkWebServer(QString reason, bool forceRestart, bool isOptional)
{
    const ChartSession *session = ChartSession::filled();
    if (!session || !session->canUpdate()) {
        Log::d(QStringLiteral("=====checkChartJsServer===== do nothing, canUpdate=false. ==== reason=") + reason);
        co_return false;
    }
    // A copy, so the address from before the restart is still there to compare after the shared
    // one is overwritten.
    const QString stored = AppUtils::instance().chartServerBaseUrl;
    Log::d(QStringLiteral("=====checkChartJsServer===== ") + stored + QStringLiteral(", (frc, opt):(")
           + boolText(forceRestart) + QStringLiteral(", ") + boolText(isOptional) + QStringLiteral(") ==== reason=")
           + reason);
    // Stays true when there is no listener, so a stopped server is restarted. If it gets its
    // remembered port back, the address equals the stored one and the page is only checked, not
    // reset.
    bool differs = true;
    const std::optional<QString> current = _server ? _server->initialUrl() : std::nullopt;
    if (current) {
        differs = *current != stored;
        Log::d(QStringLiteral("=====checkChartJsServer===== ") + stored + QStringLiteral(" ==== ")
               + (differs ? QStringLiteral("to restart") : QStringLiteral("ok")));
    } else {
        Log::e(QStringLiteral("=====checkChartJsServer===== ") + stored + QStringLiteral(" ==== shutdown"),
               QStringLiteral("the server has no listener"), QStringLiteral("(no stack)"));
    }
    if (differs) {
        QString address;
        try {
            QCoro::Task<QString> starting = start(true);
            address = co_await std::move(starting);
        } catch (const std::exception &e) {
            // The check runs from event handlers: a failed bind keeps the stored address and
            // leaves the next check to try again.
            Log::e(QStringLiteral("=====checkChartJsServer===== restart failed ==== reason=") + reason, e.what());
            co_return false;
        }
        AppUtils::instance().chartServerBaseUrl = address;
        if (address != stored) {
            mds::businessEventBus().fire(WSMsgType::resetWebServer);
            co_return true;
        }
    }
    mds::businessEventBus().fire(WSMsgType::checkChart);
    co_return false;
}

#include "moc_local_web_server.cpp"
