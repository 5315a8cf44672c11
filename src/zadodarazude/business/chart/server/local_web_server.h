#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/util/json.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

// The chart page's version: the page reports it in its ready message and its address carries it.
// Defined once, beside the page's sources (web/chart/version.json), for the page and for us.
QString chartPageVersion();

// Where the native runner's focus and blur reach the application's foreground state (filled by
// the composition root).
class AppForegroundSink : public ContextSlot<AppForegroundSink>
{
public:
    virtual ~AppForegroundSink() = default;
    virtual void onAppForegroundChanged(bool foreground) = 0;
};

// The chart page's files as read once per server run, by request path. UI thread.
class AssetsCache final
{
public:
    AssetsCache() = delete;
    static inline QHash<QString, QByteArray> assets;
    static void clear() { assets.clear(); }
};

class WebServerLogger final
{
public:
    void logNotFound(const QString &path, const QString &mime);
};

// A small HTTP/1.1 server for the chart page's asset files: GET only, one request per
// connection, bound to one address. Paths are decoded and checked before anything is read:
// only regular files under the asset folder are served. UI thread.
class LocalAssetsServer : public QObject
{
    Q_OBJECT
public:
    // Longest request head (request line and headers) read before answering 400.
    static constexpr int kMaxHeadBytes = 8192;
    static constexpr int kMaxTargetLength = 2048;

    LocalAssetsServer(QHostAddress address, int port, QString assetRoot, QObject *parent = nullptr);
    ~LocalAssetsServer() override;

    // Binds the address on port (0: the system chooses); throws std::runtime_error when the
    // port cannot be bound. The previous listener must be stopped first.
    void serve(int port, bool shared);
    // Empties the cache and closes the listener; force also cuts the open connections.
    void stop(bool force);
    // "http://<address>:<port>"; none without a listener.
    std::optional<QString> initialUrl() const;
    std::optional<int> boundPort() const;

    int port() const { return _port; }
    void setPort(int port) { _port = port; }
    const QHostAddress &address() const { return _address; }
    const QString &assetRoot() const { return _assetRoot; }

    // The request path's asset: decoded, prefix removed, "index.html" for the root; none when the
    // path may not be served (outside the folder, backslash, NUL, absolute).
    static std::optional<QString> assetPathOf(const QString &target);
    static QString mimeTypeOf(const QString &path);
    // The bytes of an asset path from the cache, else from the asset folder (then cached).
    std::optional<QByteArray> _loadAsset(const QString &path);

    // Reads of the asset folder so far (every one goes into the cache); tests.
    int folderReads() const { return _folderReads; }

private:
    void _onConnection();
    void _onReadable(QTcpSocket *socket);
    void _handleReq(QTcpSocket *socket, const QByteArray &head);
    void _answer(QTcpSocket *socket, int status, const QByteArray &mime, const QByteArray &body);
    QString _folder() const;

    QHostAddress _address;
    int _port = 0;
    QString _assetRoot;
    WebServerLogger _logger;
    QPointer<QTcpServer> _listener;
    QString _url;
    int _folderReads = 0;
};

class LocalWebServer final : public LocalAssetsServer
{
    Q_OBJECT
public:
    explicit LocalWebServer(QObject *parent = nullptr);
    // Binds port and returns the page server address; throws when it cannot be bound.
    QString start(int port);
};

// Starts, checks, restarts and stops the chart page's loopback server and chooses its port;
// installs the handler for the native runner's calls while a server is wanted. UI thread.
class LocalWebServerManager final : public QObject
{
    Q_OBJECT
public:
    static LocalWebServerManager &_instance();

    // Rebinds on a system-chosen port at most this often when the system keeps giving unsafe ones.
    static constexpr int kMaxUnsafeRebinds = 5;

    // The page server address; throws when no port could be bound.
    QCoro::Task<QString> start(bool force = false);
    void stopServer(bool clear = false, bool resetPort = false);
    // True only when the server was restarted on a new address.
    QCoro::Task<bool> checkWebServer(QString reason, bool forceRestart = true, bool isOptional = true);

    static bool _isSafePort(int port);
    static void _unsafePortDetected(int port);

    LocalWebServer *server() const { return _server.get(); }
    bool handlesNativeCalls() const { return _handlerInstalled; }

private:
    LocalWebServerManager() = default;
    void _installNativeHandler();
    void _onNativeCall(const QString &method, const Json &argument);

    std::unique_ptr<LocalWebServer> _server;
    bool _handlerInstalled = false;
};
