#include "app/app_context.h"

#include "business/main/widgets/main_index_page.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "app/ravlen_app.h"
#include "app/session_scope.h"
#include "foundation/utils/log.h"
#include "ui/order_message_settings.h"
#include "ui/pages.h"

namespace {

class PagesImpl final : public Pages
{
public:
    explicit PagesImpl(SessionScopeHolder &sessions) : _sessions(sessions) {}
    QWidget *signInPage() override { return new SignInPageDesktop; }
    QWidget *signInPageAfterSignOut(bool userPwdChanged) override
    {
        SignInPageDesktop::Options options;
        options.userPwdChanged = userPwdChanged;
        return new SignInPageDesktop(std::move(options));
    }
    // The main window takes its objects from the session the sign-in opened.
    QWidget *mainIndexPage() override { return new MainIndexPage(_sessions.open()); }
    bool openNamedRoute(const QString &name) override
    {
        RavlenApp *app = RavlenApp::running();
        return app && app->openNamedRoute(name);
    }

private:
    SessionScopeHolder &_sessions;
};

// Stands in for the settings screen: the choice is not kept, so order messages keep showing.
class OrderMessageSettingsStandIn final : public OrderMessageSettings
{
public:
    void disableOrderEntryMessages() override
    {
        Log::d(QStringLiteral("Order messages stay on: no settings screen keeps the choice yet."));
    }
};

} // namespace

// The pages the navigator's routes end on, and what the shared widgets reach above the ui layer.
void AppContext::composePages()
{
    fill<Pages>("Pages", own<PagesImpl>(*_sessionScope));
    fillStandIn<OrderMessageSettings>("OrderMessageSettings", own<OrderMessageSettingsStandIn>());
}
