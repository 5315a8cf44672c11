/*
 * Connects the sign-in and the main window to one AnnouncementCoordinator, held by a single
 * runtime object. The constructor gives the coordinator its session check, failure message,
 * repository and event call. A sign-in passes its host in through beginLoginAttempt() and
 * prefetchForLogin(), then onLogin() builds the session record from the signed-in user; an
 * exception in these steps resets the coordinator and is logged, so the sign-in goes on.
 * onHomeReady() and reset() act on an existing runtime and do not create one.
 */
#include "business/announcements/announcement_runtime.h"
#include "business/announcements/announcement_toast.h"

#include "foundation/languages/message_tables.h"
#include "foundation/models/client_info_utils.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/network_session.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <QRegularExpression>
#include <QUuid>

namespace {

// Returned by reference so that instance() can fill the pointer and destroyForTests() can empty
// it; it stays null until the first instance().
std::unique_ptr<AnnouncementRuntime> &slot()
{
    static std::unique_ptr<AnnouncementRuntime> runtime;
    return runtime;
}

// Shared by _buildSession() and _isSessionCurrent(), so both sides of the host comparison are
// derived alike. Throws when the chosen host does not normalise.
QString userAnnouncementHost(const UserInfo &user)
{
    return normalizeAnnouncementHost(user.displayHost.isEmpty() ? user.hostUrl : user.displayHost);
}

}  // namespace

AnnouncementRuntime::AnnouncementRuntime()
{
    auto repository = std::make_unique<AnnouncementRepository>(
        [](QString host) { return AnnouncementApi::fetchCurrent(std::move(host)); },
        [](const QString &reason) {
            Q_UNUSED(reason);  // the reason may name the host; the fixed line is enough
            Log::print(QStringLiteral("J7 announcement fetch or persistence unavailable."), true);
        });
    _coordinator = std::make_unique<AnnouncementCoordinator>(
        &AnnouncementRuntime::_isSessionCurrent,
        [] {
            // Text and toast are looked up at each failure, as the toast may not be there yet or
            // any more; without one the message goes out through the HTTP layer's signal.
            const QString text = translate(QStringLiteral("announcement_event_failed"));
            if (AnnouncementToast *toast = AnnouncementToast::filled())
                toast->show(text);
            else
                emit HttpUtils::instance().toastRequested(text);
        },
        std::move(repository),
        [](J7AnnouncementEvent event, J7AnnouncementSession session, std::shared_ptr<mds::CancelToken> token) {
            return AnnouncementApi::recordEvent(std::move(event), std::move(session), std::move(token));
        });
}

AnnouncementRuntime &AnnouncementRuntime::instance()
{
    if (!slot())
        slot().reset(new AnnouncementRuntime());
    return *slot();
}

bool AnnouncementRuntime::exists() { return bool(slot()); }

void AnnouncementRuntime::destroyForTests() { slot().reset(); }

void AnnouncementRuntime::reset()
{
    // The runtime object stays, and with it an ID held in _deviceId.
    if (slot())
        slot()->_coordinator->reset();
}

void AnnouncementRuntime::beginLoginAttempt(const QString &host) { instance()._beginLoginAttempt(host); }
void AnnouncementRuntime::prefetchForLogin(const QString &host) { instance()._prefetchForLogin(host); }
void AnnouncementRuntime::onLogin() { instance()._onLogin(); }

void AnnouncementRuntime::onHomeReady()
{
    if (slot())
        slot()->_coordinator->onHomeReady();
}

void AnnouncementRuntime::_beginLoginAttempt(const QString &host)
{
    if (host.trimmed().isEmpty())
        return;
    try {
        _coordinator->beginLoginAttempt(host);
    } catch (const std::exception &) {
        // The exception may have come midway through the call, so the flow is cleared rather than
        // left half begun.
        _coordinator->reset();
        Log::d(QStringLiteral("J7 announcement preparation unavailable; continuing login."));
    }
}

void AnnouncementRuntime::_prefetchForLogin(const QString &host)
{
    if (host.trimmed().isEmpty())
        return;
    try {
        _coordinator->prefetchForLogin(host);
    } catch (const std::exception &) {
        _coordinator->reset();
        Log::print(QStringLiteral("J7 announcement prefetch unavailable; continuing login."), true);
    }
}

void AnnouncementRuntime::_onLogin()
{
    try {
        // _buildSession() runs first; if it throws, the coordinator gets no session and the flow
        // prepared for this attempt is dropped below.
        _coordinator->onLogin(_buildSession());
    } catch (const std::exception &) {
        _coordinator->reset();
        Log::print(QStringLiteral("J7 announcement session unavailable; continuing login."), true);
    }
}

J7AnnouncementSession AnnouncementRuntime::_buildSession()
{
    const UserInfo &user = NetworkSession::user();
    J7AnnouncementSession session;
    // The HTTP layer matches event posts against the default account; the session must agree.
    session.account = user.defaultAccount.isEmpty() ? user.account : user.defaultAccount;
    session.host = userAnnouncementHost(user);
    session.apiHost = user.hostUrl;
    // A new ID on each call, so two sign-ins with the same account and host still give unequal
    // sessions.
    session.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.appVersion = AppUtils::instance().appInfo.version;
    const QString clientId = ClientInfoUtils::current().CID.trimmed();
    // A blank client ID, spaces included, falls back to the device ID kept by this class.
    session.deviceId = clientId.isEmpty() ? _loadDeviceId() : clientId;
    return session;
}

bool AnnouncementRuntime::_isSessionCurrent(const J7AnnouncementSession &session)
{
    if (!NetworkSession::signInDone())
        return false;
    const UserInfo &user = NetworkSession::user();
    try {
        return user.defaultAccount == session.account && userAnnouncementHost(user) == session.host;
    } catch (const std::exception &) {
        // A host that no longer normalises cannot match the session's, so the session counts as
        // not current.
        return false;
    }
}

// Looks in three places in turn: the ID made in this run, the stored one if it has the UUID form,
// then a new one.
QString AnnouncementRuntime::_loadDeviceId()
{
    if (_deviceId)
        return *_deviceId;
    // Eight, three times four and twelve hex digits joined by dashes, 36 characters in all: the
    // form that WithoutBraces produces below. An empty or otherwise shaped stored value is
    // replaced.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$"));
    const QString stored = SpUtils::instance().getString(QString::fromLatin1(kDeviceIdKey));
    if (uuid.match(stored).hasMatch())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Set before the write starts, so a call made while it is still under way gets the same ID
    // instead of making another.
    _deviceId = made;
    _saveDeviceId(made);
    return made;
}

QCoro::Task<> AnnouncementRuntime::_saveDeviceId(QString id)
{
    bool stored = false;
    // _loadDeviceId() drops the task, so an exception would reach nobody; it is treated like a
    // refused write.
    try {
        stored = co_await SpUtils::instance().setString(QString::fromLatin1(kDeviceIdKey), id);
    } catch (const std::exception &) {
        stored = false;
    }
    if (!stored)
        Log::print(QStringLiteral("J7 device ID could not be persisted; keeping it for this app run."), true);
}
