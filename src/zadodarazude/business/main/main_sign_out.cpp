#include "business/main/main_sign_out.h"

#include "business/sign/modules/sign_in_helper.h"

#include "common/languages/message_tables.h"
#include "common/mds/business_events.h"
#include "common/mds/business_manager.h"
#include "common/ui/page_factories.h"
#include "common/ui/route_utils.h"
#include "common/ui/toast_utils_desktop.h"
#include "common/utils/app_utils.h"
#include "common/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <QWidget>

#include <exception>

namespace MainSignOut {

void logout(const std::function<void()> &afterRoute)
{
    Session &session = Session::instance();
    const QString who = session.userInfo().account + QLatin1Char('@') + session.userInfo().hostUrl;
    BusinessManager::instance().clear();
    if (afterRoute)
        afterRoute();
    try {
        session.clearUserInfo();
        AppUtils::instance().clearGlobalData();
        SignInHelper::clear();
        AppConfigs::instance().serverKind = 0;
    } catch (const std::exception &error) {
        Log::e(who + QStringLiteral(" -- logout error --"), QString::fromUtf8(error.what()));
    }
    Log::d(who + QStringLiteral(" -- logout"));
}

void logoutTo(QWidget *page)
{
    QPointer<QWidget> context(page);
    logout([context] {
        if (context)
            pushReplacement(context, PageFactories::instance().makeSignInPage());
    });
}

} // namespace MainSignOut

ForcedLogoutWatch::ForcedLogoutWatch(QWidget *page) : QObject(page), _page(page)
{
    _subscription = mds::businessEventBus().subscribe<ForceLogoutEvent>(this, [this](const ForceLogoutEvent &event) {
        if (event.type == WSMsgType::userPwdChanged)
            _userPwdChanged(true);
        else if (!Session::instance().forcedLogout)
            _forceLogout(event.error);
    });
}

void ForcedLogoutWatch::_forceLogout(const std::optional<mds::HalvexErrInfo> &error)
{
    if (_signedOut)
        return;
    Session::instance().forcedLogout = true;
    if (_page) {
        QString text = QStringLiteral("invalid session.");
        if (error && error->code == 19)
            text = translate(QStringLiteral("security_invalid_login_pwd"));
        else if (error && !error->descInfo().isEmpty())
            text = error->descInfo();
        ToastUtilsDesktop::show(text);
    }
    _userPwdChanged(false);
}

void ForcedLogoutWatch::_userPwdChanged(bool userPwdChanged)
{
    Q_UNUSED(userPwdChanged);  // the sign-in page takes no notice flag yet
    // The sign-out clears the session's forced-logout mark again, while events fired before it
    // may still be queued: this watch ends after its first sign-out.
    if (_signedOut)
        return;
    _signedOut = true;
    _subscription.cancel();
    MainSignOut::logoutTo(_page);
}
