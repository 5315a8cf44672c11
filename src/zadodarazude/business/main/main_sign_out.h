#pragma once

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_err_info.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

// The one sign-out of the main window: the service client is cleared, then the sign-in page
// takes the place of the main window, and only after that are the user's data and the shared
// view models released, so no screen of the old account outlives its data. UI thread.
namespace MainSignOut {

// Runs the sign-out; afterRoute replaces the page (it runs between the two halves).
void logout(const std::function<void()> &afterRoute);
// The sign-in page in place of page, then the rest of the sign-out.
void logoutTo(QWidget *page);

} // namespace MainSignOut

// Watches, for the main window, the forced logouts and password changes on the business bus and
// signs out once: a second event of the same end, however it arrives, neither toasts nor signs
// out again. The title bar takes this over when it lands. UI thread; dies with its page.
class ForcedLogoutWatch final : public QObject
{
    Q_OBJECT
public:
    explicit ForcedLogoutWatch(QWidget *page);
    bool signedOut() const { return _signedOut; }

private:
    void _forceLogout(const std::optional<mds::HalvexErrInfo> &error);
    void _userPwdChanged(bool userPwdChanged);

    QPointer<QWidget> _page;
    mds::EventBus::Subscription _subscription;
    bool _signedOut = false;
};
