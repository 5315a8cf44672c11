/*
 * Measures the latency of the access points in rounds, remembers the fastest one and moves the
 * session from one point to another. ping starts one _echo per row; each ends in _echoAnswered,
 * which updates the row and counts the answer in _roundAnswer. The last answer of the newest round
 * arms a single timer through _pingCompletion, whose callback lets the caller start the next
 * round. switchIP moves the socket first, then signs in again, and records the new host once that
 * succeeded. Coroutines here hold a QPointer to the model and check it after each wait before
 * touching members.
 */
#include "business/main/access_servers/access_server_view_model.h"
#include "platform/app_activity.h"

#include "business/main/status_bar/widgets/status_indicators.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "foundation/storage/host_meta_store.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/session.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace {

// Names the row of the host the user signed in on; ping also recognises that row by this name.
const QString kDefaultName = QStringLiteral("default");
const QString kServicePath = QStringLiteral("/DIROZAROR");
const QString kAccessPointUpdate = QStringLiteral("kAccessPointUpdate");
const QString kSwitchFailed = QStringLiteral("IP switching failed.");

QString restAddress(const QString &host)
{
    return QStringLiteral("https://") + host + kServicePath + QStringLiteral("/rest");
}

// The host and port of an address, as the rows and the socket name them.
QString authorityOf(const QString &url)
{
    // An address that cannot be parsed or has no host gives an empty text, which _defaultEcho
    // takes as having no socket address.
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return {};
    // QUrl reports a missing port as -1, so the colon and number appear just for an address that
    // states its port.
    return parsed.port() > 0 ? parsed.host() + QLatin1Char(':') + QString::number(parsed.port()) : parsed.host();
}

// Starts a coroutine whose result nobody waits for; it keeps itself alive until it ends.
void detach(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

bool AccessServerModel::isSelected() const
{
    // Both sides are lowered, because the host in the session and the one in the row may differ in
    // case.
    return Session::instance().userInfo().hostUrl.toLower() == ip.toLower();
}

AccessServerViewModel::AccessServerViewModel(QObject *parent) : CleanupController(parent)
{
    _prepareDatasource(Session::instance().userInfo().accessServers);
    // Registers for background and foreground changes if an activity object exists. The callbacks
    // are held outside this model, so they go through a QPointer, and _listening records that
    // stopAndClear has something to unregister.
    if (AppActivity *activity = AppActivity::filled()) {
        QPointer<AccessServerViewModel> self(this);
        activity->listen(
            _listenerId(),
            [self](int) {
                if (self)
                    self->_onForeground();
            },
            [self] {
                if (self)
                    self->_onBackground();
            });
        _listening = true;
    }
}

AccessServerViewModel::~AccessServerViewModel()
{
    stopAndClear();
}

QString AccessServerViewModel::_listenerId() const
{
    return QStringLiteral("AccessServerViewModel@") + QString::number(quintptr(this));
}

void AccessServerViewModel::_onBackground()
{
    // With the flag off, _updateMS ignores answers that still arrive, so a time stretched by the
    // stay in the background does not reach the rows.
    _showLatency = false;
    _pingTimer.reset();
}

void AccessServerViewModel::_onForeground()
{
    // Takes up the callback of the last ping call with no waiting time. If ping was never called,
    // or the model was stopped, the callback is empty and the timer does nothing.
    _pingCompletion(_onCycleDone, true);
}

bool AccessServerViewModel::pingScheduled() const
{
    return _pingTimer && _pingTimer->isActive();
}

// Ends the ping loop and lets go of everything registered. It can be called before the destructor
// calls it again: the containers are then empty and _listening is false.
void AccessServerViewModel::stopAndClear()
{
    _pingTimer.reset();
    _clearTokens();
    _accessServers.clear();
    _onCycleDone = nullptr;
    // A round in flight must not schedule another one after this.
    ++_roundSeq;
    clearReloadListener();
    if (_listening)
        if (AppActivity *activity = AppActivity::filled())
            activity->stopListening(_listenerId());
    _listening = false;
}

void AccessServerViewModel::addReloadListener(const QString &id, std::function<void()> callback)
{
    // An id already present gets its callback replaced in place, so registering twice does not
    // lead to two calls and the calling order stays.
    for (auto &entry : _reloadListeners) {
        if (entry.first == id) {
            entry.second = std::move(callback);
            return;
        }
    }
    _reloadListeners.emplace_back(id, std::move(callback));
}

void AccessServerViewModel::removeReloadListener(const QString &id)
{
    std::erase_if(_reloadListeners, [&id](const auto &entry) { return entry.first == id; });
}

QString AccessServerViewModel::displayMS(int ms)
{
    return LatencyIndicator::displayMS(ms);
}

// Builds the rows from a server list, with all latencies at 0. The login host is renamed to
// "default", and is appended if the list lacks it: servers a and b with login host b give a and
// default, with login host c they give a, b and default. The result therefore has at least one
// row.
void AccessServerViewModel::_prepareDatasource(const std::vector<AccessServer> &servers)
{
    // The echoes under way belong to the rows about to be replaced.
    _clearTokens();
    const QString loginHost = Session::instance().userInfo().displayHost.toLower();
    std::vector<AccessServerModel> rows;
    rows.reserve(servers.size() + 1);
    bool listed = false;
    for (const AccessServer &server : servers) {
        if (server.ip == loginHost) {
            rows.push_back(AccessServerModel{kDefaultName, loginHost, 0});
            listed = true;
        } else {
            rows.push_back(AccessServerModel{server.name, server.ip, 0});
        }
    }
    if (!listed)
        rows.push_back(AccessServerModel{kDefaultName, loginHost, 0});
    // Stored before the signal, because a receiver may call currentAccessServer, which refills an
    // empty list and would emit again.
    _accessServers = std::move(rows);
    emit rowsChanged();
}

// Cancels the echoes still waiting. Each one is counted as failed when its sender returns, so its
// round can still reach its full number of answers.
void AccessServerViewModel::_clearTokens()
{
    // Cancelling may answer an echo at once, which must not see the list it is being taken from.
    const auto tokens = std::exchange(_echoCancelTokens, {});
    for (const auto &token : tokens)
        if (!token->isCancelled())
            token->cancel();
}

bool AccessServerViewModel::_atForeground() const
{
    // A gate that is set replaces the real check. Without a client there is no link to ask, and
    // the state counts as foreground.
    if (_foregroundGate)
        return _foregroundGate();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return !biz || biz->comm()->atForeground();
}

// Arms the wait between two rounds and then runs next. In the background it arms nothing, which
// pauses the loop until _onForeground calls it again.
void AccessServerViewModel::_pingCompletion(std::function<void()> next, bool immediate)
{
    if (!_atForeground())
        return;
    _clearTokens();
    QPointer<AccessServerViewModel> self(this);
    // Assigning drops a timer armed earlier, so two overlapping calls do not lead to two loops.
    _pingTimer = mds::Clock::instance().createTimer(
        [self, next = std::move(next)] {
            if (!self)
                return;
            // Dropping the timer from inside its own callback is allowed; the copy keeps next alive.
            const std::function<void()> run = next;
            self->_pingTimer.reset();
            // Asked when the timer fires, not when it is armed, since the session may have ended
            // during the wait.
            const bool canUpdate = self->_updateGate ? self->_updateGate() : Session::instance().canUpdate();
            if (run && canUpdate)
                run();
        },
        true);
    // An interval of 5 gives 5000 ms. It is read now, so a change made while the timer runs counts
    // from the next wait on.
    _pingTimer->start(immediate ? 0 : qint64(_pingIntervalSeconds) * 1000);
}

// Returns a copy of the row in use: first the row of the host the session is on, then that of the
// login host, and otherwise a default-built row. The second step covers a session host that the
// list does not contain.
AccessServerModel AccessServerViewModel::currentAccessServer()
{
    const UserInfo &user = Session::instance().userInfo();
    if (_accessServers.empty())
        _prepareDatasource(user.accessServers);
    const QString inUse = user.hostUrl.toLower();
    for (const AccessServerModel &row : _accessServers)
        if (row.ip == inUse)
            return row;
    const QString login = user.displayHost.toLower();
    for (const AccessServerModel &row : _accessServers)
        if (row.ip == login)
            return row;
    return AccessServerModel{};
}

// Starts one round over the given rows; next is run after the round and the wait that follows it.
// A call made while another round is running overtakes it: the older round still counts its
// answers but schedules nothing.
void AccessServerViewModel::ping(std::vector<AccessServerModel> rows, std::function<void()> next)
{
    // Kept as a member so that the end of the round and a return to the foreground can both
    // continue the loop with it.
    _onCycleDone = next;
    auto round = std::make_shared<Round>();
    round->id = ++_roundSeq;
    // The full number is set before the first echo starts. An echo may answer without suspending,
    // and a number that grew along with the loop would make that first answer look like the last.
    round->rows = int(rows.size());
    const bool canExecute = _commandGate ? _commandGate() : BusinessManager::instance().canExecuteCommands();
    if (!canExecute || rows.empty()) {
        // A client whose link is down reaches no access point: its rows read as unreachable
        // instead of keeping the last figure measured over a link that is gone. Without a
        // client (signed out) the rows keep what they showed.
        const bool hasClient = _clientGate ? _clientGate() : BusinessManager::instance().biz() != nullptr;
        if (!canExecute && hasClient)
            for (const AccessServerModel &row : rows)
                _updateMS(row.ip, 0);
        // The wait is armed even though nothing was sent, so the loop tries again later and
        // recovers when commands can be executed.
        _pingCompletion(std::move(next));
        return;
    }
    const QString display = Session::instance().userInfo().displayHost.toLower();
    for (const AccessServerModel &row : rows) {
        auto token = std::make_shared<mds::CancelToken>();
        _echoCancelTokens.push_back(token);
        // True for the login host's row, whether known by name or by address; _defaultEcho then
        // uses the address of the open socket for it.
        const bool currentServer = row.name == kDefaultName || row.ip.toLower() == display;
        detach(_echo(row.ip, currentServer, token, round));
    }
}

// Measures one row and reports exactly one answer to its round while the model lives, whether the
// sender succeeds, fails, throws or is cancelled. Without that the round would not complete and
// the loop would stop. The parameters are taken by value, because the coroutine outlives the loop
// in ping that started it.
QCoro::Task<> AccessServerViewModel::_echo(QString host, bool currentServer, std::shared_ptr<mds::CancelToken> token,
                                           std::shared_ptr<Round> round)
{
    QPointer<AccessServerViewModel> self(this);
    const qint64 sendTime = mds::Clock::instance().nowMs();
    bool ok = false;
    try {
        if (_echoSender) {
            QCoro::Task<bool> sent = _echoSender(host, currentServer, token, _pingIntervalSeconds);
            ok = co_await sent;
        } else {
            QCoro::Task<bool> sent = _defaultEcho(host, currentServer, token, _pingIntervalSeconds);
            ok = co_await sent;
        }
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[AccessServer] echo failed: ") + host, QString::fromUtf8(error.what()));
        ok = false;
    }
    if (!self)
        co_return;
    // A cancelled echo counts as a failed answer of its round.
    if (token->isCancelled())
        ok = false;
    // Removed before the answer is reported: the last answer leads to _pingCompletion, which
    // cancels the tokens still in the list.
    std::erase(_echoCancelTokens, token);
    _echoAnswered(ok, host, sendTime, round);
}

// Tries the echo over the socket first and falls back to an HTTP request if the client offers
// none. Returns whether an answer came; the time is taken by _echo.
QCoro::Task<bool> AccessServerViewModel::_defaultEcho(QString host, bool currentServer,
                                                      std::shared_ptr<mds::CancelToken> token, int timeoutSeconds)
{
    const UserInfo &user = Session::instance().userInfo();
    // Taken before host may be replaced by the connect address on the next lines, since the
    // certificate is checked against this name.
    const QString verifyName = QUrl(QStringLiteral("https://") + host).host();
    if (user.needUseIP())
        host = *user.connectIp;
    const QString url = restAddress(host);
    const QString key = authorityOf(url);
    const qint64 sendTime = mds::Clock::instance().nowMs();
    if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz()) {
        QString authority = authorityOf(biz->comm()->webSocketUrl());
        // The authority of the open socket is used for the current server alone; other rows, or a
        // client without a socket address, use the one built from the row's host.
        if (!currentServer || authority.isEmpty())
            authority = key;
        std::optional<QCoro::Task<bool>> binary = biz->comm()->zelkEcho(authority, sendTime, qint64(timeoutSeconds) * 1000);
        // An empty optional means that no binary echo was started, and the request below is sent
        // instead. A binary echo that was started decides the result, so a failed one is not
        // repeated over HTTP.
        if (binary) {
            const bool answered = co_await std::move(*binary);
            co_return answered;
        }
    }
    QB::Args args;
    args.cancelToken = token;
    args.isBO = false;
    args.params = Json{{"MT", "Echo"}, {"Tok", user.token.toStdString()}, {"SendTime", sendTime}};
    // An address in place of the access point's name must still show that name's certificate.
    if (user.needUseIP()) {
        HttpOptions options;
        options.method = QStringLiteral("POST");
        options.peerVerifyName = verifyName;
        args.options = options;
    }
    const HttpReply reply = co_await QB::post(url, std::move(args));
    // Status 200 is enough; the body of the reply is not looked at.
    co_return reply.statusCode == 200;
}

// Takes half of the elapsed time as the latency, at least 1: 87 ms there and back gives 43, and 1
// ms would give 0 but is raised to 1. A failed echo is passed on as 0.
void AccessServerViewModel::_echoAnswered(bool ok, QString host, qint64 sendTime, const std::shared_ptr<Round> &round)
{
    // An answer within a millisecond on a near link is still an answer: it must not read as the
    // 0 that stands for unreachable.
    const int latency = std::max(1, int(std::llabs(mds::Clock::instance().nowMs() - sendTime) / 2));
    // Turns the figures back on after a stay in the background. An echo that slept through it
    // comes back with a long time and does not pass the limit, so the first quick one decides.
    if (!_showLatency && latency < kLiveLatencyMs && _atForeground())
        _showLatency = true;
    const UserInfo &user = Session::instance().userInfo();
    // With a connect address in use, _defaultEcho sent the request there whatever the row was, so
    // the answer is credited to the host of the session.
    if (user.needUseIP())
        host = user.hostUrl;
    _updateMS(host, ok ? latency : 0);
    _roundAnswer(host, ok ? latency : 0, ok, round);
}

void AccessServerViewModel::_updateMS(const QString &host, int latencyMs)
{
    if (!_showLatency)
        return;
    for (int i = 0; i < int(_accessServers.size()); ++i) {
        if (_accessServers[size_t(i)].ip != host)
            continue;
        // A figure that did not change emits nothing, so a steady latency causes no repaint in
        // each round.
        if (_accessServers[size_t(i)].latencyMs != latencyMs) {
            _accessServers[size_t(i)].latencyMs = latencyMs;
            emit latencyChanged(i);
        }
        return;
    }
}

// Counts one answer and, on the last one, closes the round. It keeps the fastest host of the round
// and compares it with the one remembered from earlier rounds. It only remembers a host; it does
// not switch to it.
void AccessServerViewModel::_roundAnswer(const QString &host, int latencyMs, bool ok, const std::shared_ptr<Round> &round)
{
    ++round->answers;
    // One row leaves nothing to choose, and during a switch the figures must not change the
    // remembered host.
    const bool choosing = !_isSwitching && round->rows > 1;
    if (choosing) {
        // The comparison is strict, so of equal times the first to answer wins: 30, 20 and 20 keep
        // the second.
        if (ok && (!round->bestMs || latencyMs < *round->bestMs)) {
            round->bestMs = latencyMs;
            round->bestHost = host;
        }
        if (!ok) {
            // The stored host is forgotten as soon as it fails, without waiting for the rest of
            // the round, so an unreachable host does not stay stored as the fastest.
            const QString saved = HostMetaStore::lowestHost(Session::instance().userInfo().displayHost);
            if (!saved.isEmpty() && saved == host) {
                _resetLowestIP();
                Log::d(QStringLiteral("[AccessServer] unavailable lowest host: ") + host);
            }
        }
    }
    if (round->answers != round->rows)
        return;
    if (!_isSwitching && round->rows > 1) {
        if (!_lowestIP) {
            // While no host is remembered, each complete round takes one from the counter, and the
            // round that brings it to zero supplies the host. With a start of 3, two rounds pass
            // and the winner of the third is saved.
            if (--_confirmCyclesLeft == 0)
                _saveLowestIP(round->bestHost);
        } else if (!round->bestHost.isEmpty() && round->bestHost != *_lowestIP) {
            // Another host won, so the remembered one is dropped and the confirmation rounds start
            // over; the new winner is not taken from a single round.
            _resetLowestIP();
        }
    }
    // A round overtaken by a newer one (a return to the foreground, a stop) schedules nothing.
    if (round->id == _roundSeq)
        _pingCompletion(_onCycleDone);
}

// Forgets the fastest host in memory and in the store and starts the confirmation over. It also
// ends the switching state, so later rounds choose again.
void AccessServerViewModel::_resetLowestIP()
{
    _isSwitching = false;
    _confirmCyclesLeft = kConfirmRounds;
    _lowestIP.reset();
    detach([]() -> QCoro::Task<> {
        const QString display = Session::instance().userInfo().displayHost;
        // An empty host stands for none; _roundAnswer tests for it when it reads the store.
        co_await HostMetaStore::saveLowestHost(display, QString());
    }());
}

void AccessServerViewModel::_saveLowestIP(const QString &host)
{
    // Empty when no echo of the round succeeded; there is nothing to remember then.
    if (host.isEmpty())
        return;
    _lowestIP = host;
    const QString display = Session::instance().userInfo().displayHost;
    // Host and address are parameters, not captures: captures live in the lambda object, which is
    // gone at the end of this statement, while parameters are kept in the coroutine until it ends.
    detach([](QString displayHost, QString address) -> QCoro::Task<> {
        co_await HostMetaStore::saveLowestHost(displayHost, address);
    }(display, host));
    Log::d(QStringLiteral("[AccessServer] detected lowest latency host: ") + host);
}

// Fetches the list of access points and rebuilds the rows from it. onDone runs after a failed
// request too, so a caller can end its waiting state, but not if the model was destroyed
// meanwhile. On failure the old rows stay.
QCoro::Task<> AccessServerViewModel::reloadAccessServerInfo(std::function<void()> onDone)
{
    QPointer<AccessServerViewModel> self(this);
    const UserInfo &user = Session::instance().userInfo();
    QB::Args args;
    args.isBO = false;
    args.params = Json{{"MT", "GetAccessServerInfo"}, {"Tok", user.token.toStdString()}};
    const HttpReply reply = co_await QB::post(restAddress(user.displayHost), std::move(args));
    if (!self)
        co_return;
    _isReloading = false;
    // A request that failed carries its error as data; only an answer is a list.
    if (reply.statusCode != 200 || !reply.data.is_object()) {
        if (onDone)
            onDone();
        co_return;
    }
    std::vector<AccessServer> list;
    // A reply without the list counts as an empty one, which leaves the login host as the single
    // row.
    const Json entries = reply.data.value("AccessServerList", Json::array());
    if (entries.is_array()) {
        for (const Json &entry : entries) {
            if (!entry.is_object())
                continue;
            // A field that is missing or not a string gives an empty text instead of an exception.
            auto text = [&entry](const char *name) {
                const auto it = entry.find(name);
                return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
            };
            list.push_back(AccessServer{text("name"), text("ip")});
        }
    }
    _prepareDatasource(list);
    // The remembered host may not be in the new list, so it is dropped and confirmed anew.
    _resetLowestIP();
    // Iterates over a copy, because a callback may add or remove listeners.
    const auto listeners = _reloadListeners;
    for (const auto &entry : listeners)
        if (entry.second)
            entry.second();
    if (onDone)
        onDone();
}

// Moves the session to another access point: socket, sign-in, stored host, then back office. If
// the sign-in fails, the previous point is restored. onSwitched runs once the new point is in use,
// before the back office has answered.
QCoro::Task<> AccessServerViewModel::switchIP(QString ip, std::function<void()> onSwitched)
{
    UserInfo &user = Session::instance().userInfo();
    if (ip == user.hostUrl)
        co_return;
    QPointer<AccessServerViewModel> self(this);
    Log::d(QStringLiteral("[AccessServer] switch start: ") + ip);
    // Keeps _roundAnswer from choosing a host while the session is being moved.
    _isSwitching = true;
    // Copied by value, because it is needed after the waits for going back to the old point.
    const QString origin = user.hostUrl;
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        co_return;
    biz->comm()->switchToServer(ip + kServicePath);
    const bool signedIn = co_await _reLogin();
    if (!self)
        co_return;
    if (!signedIn) {
        UIUtils::showToast(kSwitchFailed);
        co_await _restoreOriginServer(origin);
        co_return;
    }
    Log::d(QStringLiteral("[AccessServer] switch success: ") + ip);
    // Set after the successful sign-in, so that isSelected and currentAccessServer keep naming the
    // old point until the new one really carries the session. The session is looked up again after
    // the wait.
    Session::instance().userInfo().hostUrl = ip;
    const QString display = Session::instance().userInfo().displayHost;
    // A point picked by hand is stored in the same place as the one found by measuring, and so
    // replaces it.
    co_await HostMetaStore::saveLowestHost(display, ip);
    if (!self)
        co_return;
    if (onSwitched)
        onSwitched();
    mds::businessEventBus().fire(kAccessPointUpdate);
    // A failed back-office sign-in does not undo the switch; it is tried up to twice more through
    // _reSignInBo.
    const bool bo = co_await _signInBO(ip);
    if (!self || bo)
        co_return;
    co_await _reSignInBo(ip);
}

// Signs in over the current socket address and saves the new token. Returns false if the sign-in
// failed or threw, or if the model is gone; the session's token is then left as it was.
QCoro::Task<bool> AccessServerViewModel::_reLogin()
{
    QPointer<AccessServerViewModel> self(this);
    std::optional<QString> token;
    try {
        if (_reLoginCall) {
            QCoro::Task<std::optional<QString>> call = _reLoginCall();
            token = co_await call;
        } else {
            QCoro::Task<std::optional<QString>> call = _defaultReLogin();
            token = co_await call;
        }
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[AccessServer] sign-in after the switch failed"), QString::fromUtf8(error.what()));
        token.reset();
    }
    if (!self || !token)
        co_return false;
    Session &session = Session::instance();
    session.userInfo().token = *token;
    Session::SaveParts parts;
    // Marks the token as the part that changed, for saveUserInfo.
    parts.newTok = true;
    session.saveUserInfo(parts);
    co_return true;
}

// Signs in with the account and password of the session and then opens the socket session. The
// token is returned after both steps succeeded, so the caller does not store one without a working
// link.
QCoro::Task<std::optional<QString>> AccessServerViewModel::_defaultReLogin()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        co_return std::nullopt;
    QPointer<mds::RavlenClientBiz> client(biz);
    const UserInfo &user = Session::instance().userInfo();
    const mds::RequestResult result = co_await biz->api()->login(user.password, user.account);
    // Checked after each wait: the pointer covers a client that was destroyed, the comparison one
    // that was replaced by another, whose session this reply does not belong to.
    if (!client || client != BusinessManager::instance().biz() || !result.ok || !result.reply.is_object())
        co_return std::nullopt;
    const auto tok = result.reply.find("Tok");
    if (tok == result.reply.end() || !tok->is_string())
        co_return std::nullopt;
    const QString token = QString::fromStdString(tok->get<std::string>());
    const mds::RequestResult opened = co_await client->api()->loginSuccessAndInitWS(result);
    if (!client || client != BusinessManager::instance().biz() || !opened.ok)
        co_return std::nullopt;
    co_return token;
}

// Goes back to the point used before a failed switch. If no session can be opened there either,
// the user is signed out.
QCoro::Task<> AccessServerViewModel::_restoreOriginServer(QString originHost)
{
    QPointer<AccessServerViewModel> self(this);
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        co_return;
    biz->comm()->switchToServer(originHost + kServicePath);
    // The switch closed the old socket for good; a live session on the old point needs a fresh
    // sign-in there, or the trader would look signed in over a dead link.
    const bool restored = co_await _reLogin();
    if (!self || restored)
        co_return;
    Log::w(QStringLiteral("[AccessServer] no session on the previous access point either: ") + originHost);
    mds::HalvexErrInfo error;
    error.desc = kSwitchFailed;
    // Takes the forced logout path with the switch error as its reason, as no working session is
    // left on either point.
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::forceLogout, error});
}

// One attempt to sign in to the back office at the given address. Success replaces boToken and
// saves it; a failure or an exception gives false and leaves the old token.
QCoro::Task<bool> AccessServerViewModel::_signInBO(QString ip)
{
    QPointer<AccessServerViewModel> self(this);
    std::optional<QString> token;
    try {
        if (_boSignInCall) {
            QCoro::Task<std::optional<QString>> call = _boSignInCall(ip);
            token = co_await call;
        } else {
            QCoro::Task<std::optional<QString>> call = _defaultBoSignIn(ip);
            token = co_await call;
        }
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[AccessServer] back-office sign-in failed: ") + ip, QString::fromUtf8(error.what()));
        token.reset();
    }
    if (!self || !token)
        co_return false;
    Session &session = Session::instance();
    session.userInfo().boToken = *token;
    Session::SaveParts parts;
    parts.newBOTok = true;
    session.saveUserInfo(parts);
    co_return true;
}

// Uses the default account, unlike _defaultReLogin, and a signer made for that account and the
// login host.
QCoro::Task<std::optional<QString>> AccessServerViewModel::_defaultBoSignIn(QString ip)
{
    const UserInfo &user = Session::instance().userInfo();
    // Copied rather than read through the reference later, since the session may change during the
    // wait.
    const QString account = user.defaultAccount;
    const QString password = user.password;
    std::shared_ptr<mds::MsgEncryptor> signer = PFXFileViewModel::createEncryptor(account, user.displayHost);
    const BoSignInResult result = co_await SignInHelper::signInToBO(account, std::move(signer), ip, password);
    // A refusal, a reply that is not an object and an empty object all count as no token.
    if (!result.value || !result.data.is_object() || result.data.empty())
        co_return std::nullopt;
    const auto token = result.data.find("token");
    if (token == result.data.end() || !token->is_string())
        co_return std::nullopt;
    co_return QString::fromStdString(token->get<std::string>());
}

// Makes the second attempt and, if that fails, starts a third. The caller waits for the second one
// but not for the third.
QCoro::Task<> AccessServerViewModel::_reSignInBo(QString ip)
{
    QPointer<AccessServerViewModel> self(this);
    const bool second = co_await _signInBO(ip);
    if (!self || second)
        co_return;
    // The third try runs on its own; nobody waits for it.
    detach([](QPointer<AccessServerViewModel> model, QString address) -> QCoro::Task<> {
        if (model) {
            const bool third = co_await model->_signInBO(address);
            Q_UNUSED(third);
        }
    }(self, ip));
}
