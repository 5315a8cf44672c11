#pragma once

#include <QWidget>

#include <functional>

// The two pages every route change ends on: the sign-in page and the main window page. The
// screens that build them register here at start-up, so the sign-in flow can open the main
// window and a sign-out can return to sign-in without either screen including the other.
// Until a screen registers, a plain named stand-in page keeps the route working.
class PageFactories final
{
public:
    using Factory = std::function<QWidget *()>;

    static PageFactories &instance()
    {
        static PageFactories factories;
        return factories;
    }

    Factory signInPage;
    Factory mainIndexPage;
    // The sign-in page a sign-out returns to; userPwdChanged: the password was changed elsewhere
    // and the page says so. Unset: signInPage.
    std::function<QWidget *(bool userPwdChanged)> signInPageAfterSignOut;

    QWidget *makeSignInPage() const { return make(signInPage, "signInPage"); }
    QWidget *makeSignInPage(bool userPwdChanged) const
    {
        if (signInPageAfterSignOut)
            if (QWidget *page = signInPageAfterSignOut(userPwdChanged))
                return page;
        return makeSignInPage();
    }
    QWidget *makeMainIndexPage() const { return make(mainIndexPage, "mainIndexPage"); }

private:
    static QWidget *make(const Factory &factory, const char *standInName)
    {
        if (factory)
            if (QWidget *page = factory())
                return page;
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(standInName));
        return page;
    }
};
