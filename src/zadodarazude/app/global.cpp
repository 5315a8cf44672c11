/*
 * Decides whether a tap or a trading action may go ahead. The two methods answer with opposite
 * sense: true from the tap check lets the action run, true from the trading guard stops it.
 */
#include "app/global.h"

#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"

bool Global::validDelayButtonCanClick(const QString &tag, int milliseconds)
{
    return !SystemUtils::isDuplicatedClick(milliseconds, tag);
}

bool Global::globalPermissionIfViewOnly()
{
    // View-only is tested first, so such a user never reaches the question that switches trading
    // on.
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
        if (AccountPageIndicator *indicator = AccountPageIndicator::filled())
            indicator->setTradingDisabled(!Session::instance().isEnabledTrading());
    };
    // show() is not waited for: the guard returns true at once, and onOk changes the session
    // later.
    MovableAlertDialog::show(navigatorKey(), std::move(options));
    return true;
}
