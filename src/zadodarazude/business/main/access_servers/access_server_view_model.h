#pragma once

#include "foundation/models/user_info.h"
#include "ui/cleanup_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BottomStatusBarWidget;
class QWidget;

namespace mds {
class CancelToken;
class Timer;
} // namespace mds

// One row of the access-point list. latencyMs 0 means not measured or unreachable.
struct AccessServerModel
{
    QString name;
    QString ip;
    int latencyMs = 0;

    // The access point in use: its address is the session's host, both lower-cased.
    bool isSelected() const;
    friend bool operator==(const AccessServerModel &, const AccessServerModel &) = default;
};

// The access points of the signed-in session: measures their latency in rounds of concurrent
// echoes, keeps the fastest one as the login host's preferred point for the next sign-in, and
// moves the running session to another point on request. One per session, held by the global
// data manager (which stops the old one before it stores a new one); the status bar starts the
// rounds and opens the list. UI thread.
class AccessServerViewModel final : public CleanupController
{
    Q_OBJECT
public:
    static constexpr int kIntervalSeconds = 6;
    static constexpr int kOpenListIntervalSeconds = 3;
    static constexpr int kConfirmRounds = 3;
    // An echo this fast after a return to the foreground proves the link is live again.
    static constexpr int kLiveLatencyMs = 600;

    // One echo: true when the access point answered. The default goes over the binary session
    // when the point is the socket's own host, else posts an echo to the point's REST address.
    using EchoSender = std::function<QCoro::Task<bool>(QString host, bool currentServer,
                                                      std::shared_ptr<mds::CancelToken> token, int timeoutSeconds)>;
    // The platform sign-in of a switch: the login reply's token, none when it failed. The
    // default signs in through the service client and opens its socket.
    using ReLogin = std::function<QCoro::Task<std::optional<QString>>()>;
    // One back-office sign-in at an address: the new back-office token, none when it failed.
    using BoSignIn = std::function<QCoro::Task<std::optional<QString>>(QString ip)>;

    explicit AccessServerViewModel(QObject *parent = nullptr);
    ~AccessServerViewModel() override;

    // Ties the model's rounds to a status bar while both live: faster while its list is open,
    // the bar's latency repainted when the point in use changes. A null model links nothing.
    static void followStatusBar(BottomStatusBarWidget *bar, AccessServerViewModel *model);
    // The list of model's access points shown above the status bar; a tap on a measured row
    // switches to it, and close hides the list.
    static QWidget *makeList(AccessServerViewModel *model, std::function<void()> close);

    const std::vector<AccessServerModel> &accessServers() const { return _accessServers; }
    int pingIntervalSeconds() const { return _pingIntervalSeconds; }
    void setPingIntervalSeconds(int seconds) { _pingIntervalSeconds = seconds; }
    bool isSwitching() const { return _isSwitching; }
    const std::optional<QString> &lowestIP() const { return _lowestIP; }
    int confirmCyclesLeft() const { return _confirmCyclesLeft; }
    bool isReloading() const { return _isReloading; }
    void setReloading(bool reloading) { _isReloading = reloading; }
    bool showLatency() const { return _showLatency; }
    bool pingScheduled() const;
    int openEchoes() const { return int(_echoCancelTokens.size()); }
    int reloadListenerCount() const { return int(_reloadListeners.size()); }

    // Whether a round may send its echoes (default: the service client can execute commands)
    // and whether the application is in the foreground (default: the connection says so).
    using Gate = std::function<bool()>;
    void setCommandGate(Gate gate) { _commandGate = std::move(gate); }
    void setForegroundGate(Gate gate) { _foregroundGate = std::move(gate); }
    // Whether a due round may start (default: the session allows updates).
    void setUpdateGate(Gate gate) { _updateGate = std::move(gate); }
    // Whether a service client exists (default: the business manager holds one).
    void setClientGate(Gate gate) { _clientGate = std::move(gate); }
    void setEchoSender(EchoSender sender) { _echoSender = std::move(sender); }
    void setReLogin(ReLogin reLogin) { _reLoginCall = std::move(reLogin); }
    void setBoSignIn(BoSignIn signIn) { _boSignInCall = std::move(signIn); }

    void stopAndClear();
    void clearReloadListener() { _reloadListeners.clear(); }
    void addReloadListener(const QString &id, std::function<void()> callback);
    void removeReloadListener(const QString &id);

    AccessServerModel currentAccessServer();
    static QString displayMS(int ms);

    // One round over rows; next runs when the following round is due.
    void ping(std::vector<AccessServerModel> rows, std::function<void()> next);
    QCoro::Task<> reloadAccessServerInfo(std::function<void()> onDone);
    QCoro::Task<> switchIP(QString ip, std::function<void()> onSwitched);

    void _prepareDatasource(const std::vector<AccessServer> &servers);
    void _clearTokens();
    void _pingCompletion(std::function<void()> next, bool immediate = false);
    void _resetLowestIP();
    void _saveLowestIP(const QString &host);

signals:
    // The rows were rebuilt.
    void rowsChanged();
    // A row's latency changed.
    void latencyChanged(int row);

protected:
    void onCleanup() override { stopAndClear(); }

private:
    struct Round {
        quint64 id = 0;
        int rows = 0;
        int answers = 0;
        QString bestHost;
        std::optional<int> bestMs;
    };

    QCoro::Task<> _echo(QString host, bool currentServer, std::shared_ptr<mds::CancelToken> token,
                        std::shared_ptr<Round> round);
    void _echoAnswered(bool ok, QString host, qint64 sendTime, const std::shared_ptr<Round> &round);
    void _updateMS(const QString &host, int latencyMs);
    void _roundAnswer(const QString &host, int latencyMs, bool ok, const std::shared_ptr<Round> &round);
    QCoro::Task<bool> _reLogin();
    QCoro::Task<bool> _signInBO(QString ip);
    QCoro::Task<> _reSignInBo(QString ip);
    QCoro::Task<> _restoreOriginServer(QString originHost);
    void _onBackground();
    void _onForeground();
    QString _listenerId() const;
    bool _atForeground() const;
    QCoro::Task<bool> _defaultEcho(QString host, bool currentServer, std::shared_ptr<mds::CancelToken> token,
                                   int timeoutSeconds);
    static QCoro::Task<std::optional<QString>> _defaultReLogin();
    static QCoro::Task<std::optional<QString>> _defaultBoSignIn(QString ip);

    std::unique_ptr<mds::Timer> _pingTimer;
    int _pingIntervalSeconds = kIntervalSeconds;
    std::vector<std::shared_ptr<mds::CancelToken>> _echoCancelTokens;
    std::vector<AccessServerModel> _accessServers;
    bool _isSwitching = false;
    std::optional<QString> _lowestIP;
    int _confirmCyclesLeft = kConfirmRounds;
    bool _isReloading = false;
    bool _showLatency = true;
    std::vector<std::pair<QString, std::function<void()>>> _reloadListeners;
    std::function<void()> _onCycleDone;
    quint64 _roundSeq = 0;
    bool _listening = false;

    Gate _commandGate;
    Gate _foregroundGate;
    Gate _updateGate;
    Gate _clientGate;
    EchoSender _echoSender;
    ReLogin _reLoginCall;
    BoSignIn _boSignInCall;
};
