#include "business/main/main_sign_out.h"

#include "business/chart/chart_command.h"
#include "business/main/chart_page_server.h"
#include "business/main/global_data_manager.h"
#include "platform/app_activity.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/sign/modules/sign_in_helper.h"

#include "foundation/languages/message_tables.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "platform/audio_player_utils.h"
#include "platform/system_utils.h"
#include "foundation/storage/web_ca_store.h"
#include "ui/custom_images.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "ui/route_utils.h"
#include "ui/toast_utils_desktop.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "state/pending_trade_texts.h"

#include <QWidget>

#include <exception>

namespace MainSignOut {

namespace {

bool gRunning = false;

// Tells the back office that this token is done with. The token is given with the request
// itself: the session forgets it before the answer comes.
QCoro::Task<> signOutOfBackOffice(QString token)
{
    HttpOptions options;
    options.setHeader(QStringLiteral("authorization"), token);
    QB::Args args;
    args.options = std::move(options);
    args.showLoading = true;
    QCoro::Task<HttpReply> request = QB::post(QBUrl::logOutBO(), std::move(args));
    const HttpReply reply = co_await std::move(request);
    Q_UNUSED(reply);  // an answer or a failure both let the sign-out go on
}

} // namespace

bool running()
{
    return gRunning;
}

QCoro::Task<> logout(std::function<void()> afterRoute)
{
    if (gRunning)
        co_return;
    gRunning = true;
    Session &session = Session::instance();
    const QString who = session.userInfo().account + QLatin1Char('@') + session.userInfo().hostUrl;
    const QString boToken = session.userInfo().boToken;

    BusinessManager::instance().clear();
    if (SessionScope *scope = SessionScope::filled())
        scope->stopAccessServer();
    QCoro::Task<> sounds = AudioPlayerUtils::disposeAll();
    co_await std::move(sounds);
    if (!boToken.isEmpty()) {
        QCoro::Task<> backOffice = signOutOfBackOffice(boToken);
        co_await std::move(backOffice);
    }

    if (afterRoute)
        afterRoute();
    try {
        // Nothing of the old account may survive into the next sign-in, whatever the back
        // office answered: its favourites and order memory are reset here either way.
        TradeManager::instance().clear();
        session.clearUserInfo();
        PendingTradeTexts::instance().pendingTexts.clear();
        // The order notices and the toast over the window are the old account's (a refused
        // order's reason): the next account's main window opens on the same window and must
        // not show them.
        ToastUtilsDesktop::hide();
        if (OverlayHost *overlay = OverlayHost::current())
            overlay->hideToast();
        if (SessionScope *scope = SessionScope::filled())
            scope->end();
        ImageCache::instance().clear();
        if (AppActivity *activity = AppActivity::filled())
            activity->forgetAll();
        SignInHelper::clear();
        if (ChartPageServer *server = ChartPageServer::filled())
            server->stop();
        SettingsDataManager::instance().clear();
        AppConfigs::instance().serverKind = 0;
        ChartCommand::clear();
        WebCaStore::reset();
        WidgetStateRegistry::clear();
    } catch (const std::exception &error) {
        Log::e(who + QStringLiteral(" -- logout error --"), QString::fromUtf8(error.what()));
    }
    Log::d(who + QStringLiteral(" -- logout"));
    gRunning = false;
}

void logoutTo(QWidget *page, bool userPwdChanged)
{
    QPointer<QWidget> context(page);
    QCoro::Task<> task = logout([context, userPwdChanged] {
        if (context)
            pushReplacement(context, Pages::filled()->signInPageAfterSignOut(userPwdChanged));
    });
    Q_UNUSED(task);  // runs on by itself; its end is seen through running()
}

} // namespace MainSignOut

ForcedLogoutWatch::ForcedLogoutWatch(QWidget *page) : QObject(page), _page(page)
{
    _subscription = mds::businessEventBus().subscribe<ForceLogoutEvent>(this, [this](const ForceLogoutEvent &event) {
        if (event.type == WSMsgType::userPwdChanged)
            _userPwdChanged(true);
        else if (event.type == WSMsgType::forceLogout && !Session::instance().forcedLogout)
            _forceLogout(event.error);
    });
}

QString ForcedLogoutWatch::forcedLogoutText(const std::optional<mds::HalvexErrInfo> &error)
{
    if (!error)
        return QStringLiteral("invalid session.");
    if (error->code == 19)
        return translate(QStringLiteral("security_invalid_login_pwd"));
    const QString text = error->descInfo();
    return text.isEmpty() ? QStringLiteral("invalid session.") : text;
}

void ForcedLogoutWatch::_forceLogout(const std::optional<mds::HalvexErrInfo> &error)
{
    if (_signedOut)
        return;
    Session::instance().forcedLogout = true;
    if (_page)
        UIUtils::showToast(forcedLogoutText(error));
    _userPwdChanged(false);
}

void ForcedLogoutWatch::_userPwdChanged(bool userPwdChanged)
{
    // The sign-out clears the session's forced-logout mark again, while events fired before it
    // may still be queued: this watch signs out once. A password change that comes while a
    // forced logout runs still reaches the sign-in page that is about to open.
    if (_signedOut) {
        if (userPwdChanged)
            _passwordChanged = true;
        return;
    }
    _signedOut = true;
    _passwordChanged = userPwdChanged;
    QPointer<ForcedLogoutWatch> self(this);
    QPointer<QWidget> context(_page);
    QCoro::Task<> task = MainSignOut::logout([self, context] {
        if (context)
            pushReplacement(context, Pages::filled()->signInPageAfterSignOut(self && self->_passwordChanged));
    });
    Q_UNUSED(task);
}
