/*
 * Fills two page factories with lambdas that build a new sign-in page per call; the one used after
 * sign-out passes on whether the password changed.
 */
#include "business/sign/pages/sign_pages.h"

#include "business/sign/pages/sign_in_page_desktop.h"
#include "ui/page_factories.h"

void registerSignPages()
{
    PageFactories::instance().signInPage = [] { return new SignInPageDesktop; };
    PageFactories::instance().signInPageAfterSignOut = [](bool userPwdChanged) {
        SignInPageDesktop::Options options;
        options.userPwdChanged = userPwdChanged;
        return new SignInPageDesktop(std::move(options));
    };
}
