#pragma once

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_err_info.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

// The one sign-out of the main window. First everything that still talks for the old account
// stops: the service client, the access-point rounds and the sound players; the back office is
// told (when a token is held) and its answer, or its failure, awaited. Then the sign-in page
// takes the place of the main window, and only after that are the user's data and the shared
// view models released, so no screen of the old account outlives its data. UI thread.
namespace MainSignOut {

// Runs the sign-out; afterRoute replaces the page (it runs between the two halves). Completes
// when everything is released; only one sign-out runs at a time (a second call while one runs
// completes at once and does nothing).
QCoro::Task<> logout(std::function<void()> afterRoute);
// The sign-in page in place of page (when page still exists by then), then the rest of the
// sign-out; userPwdChanged tells the sign-in page to show its changed-password notice.
void logoutTo(QWidget *page, bool userPwdChanged = false);
// True while a sign-out runs.
bool running();

} // namespace MainSignOut

// Watches, for the main window, the forced logouts and password changes on the business bus and
// signs out once: a second forced logout, however it arrives, neither toasts nor signs out
// again, while a password change is still honoured (it tells the sign-in page why). The title
// bar takes this over when it lands. UI thread; dies with its page.
class ForcedLogoutWatch final : public QObject
{
    Q_OBJECT
public:
    explicit ForcedLogoutWatch(QWidget *page);
    bool signedOut() const { return _signedOut; }
    // The toast of a forced logout: "security_invalid_login_pwd" for code 19, else the error's
    // description or hint, else "invalid session.".
    static QString forcedLogoutText(const std::optional<mds::HalvexErrInfo> &error);

private:
    void _forceLogout(const std::optional<mds::HalvexErrInfo> &error);
    void _userPwdChanged(bool userPwdChanged);

    QPointer<QWidget> _page;
    mds::EventBus::Subscription _subscription;
    bool _signedOut = false;
    bool _passwordChanged = false;
};
