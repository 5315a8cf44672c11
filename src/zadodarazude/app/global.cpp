#include "app/global.h"

#include "state/session.h"
#include "common/languages/message_tables.h"
#include "common/system/system_utils.h"
#include "common/ui/alert_dialog.h"
#include "common/ui/navigator.h"
#include "common/ui/ui_utils.h"

bool Global::validDelayButtonCanClick(const QString &tag, int milliseconds)
{
    return !SystemUtils::isDuplicatedClick(milliseconds, tag);
}

bool Global::globalPermissionIfViewOnly()
{
    Session &session = Session::instance();
    if (session.isViewOnly()) {
        UIUtils::showPlatformToast(translate(QStringLiteral("user_exceeding_permission_level")));
        return true;
    }
    if (session.isEnabledTrading())
        return false;
    MovableAlertDialog::Options options;
    options.message = translate(QStringLiteral("user_disabled_trading"));
    options.withCancel = true;
    options.onOk = [] {
        Session::instance().setIsEnabledTrading(true);
        if (setAccountPageTradingDisabled)
            setAccountPageTradingDisabled(!Session::instance().isEnabledTrading());
    };
    MovableAlertDialog::show(navigatorKey(), std::move(options));
    return true;
}
