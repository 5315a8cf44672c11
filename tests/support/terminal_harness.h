#pragma once

#include "support/simulated_server.h"

#include <QString>
#include <QStringList>

class MainIndexPage;
class MarketWatchPage;
class QWidget;
class SignInPageDesktop;
class SignInViewModel;
class StartUp;
class TopTitleBarWidget;
class TradeViewModelDesktop;

namespace mds {
class RavlenClientBiz;
} // namespace mds

namespace testsupport {

// The simulated server's demo account (tools/simserver's fixtures).
inline constexpr const char *kDemoLogin = "DEMO1001";
inline constexpr const char *kDemoPassword = "demo-pass-1001";

// The terminal as the user starts it: the test main's composition, then the real start-up order
// in a throwaway support folder, once per test process (the order runs once in a process, as in
// the terminal). Everything a test does to it goes through the screens: the sign-in form typed
// into, the main window found on the root navigator, the title bar's sign-out.
class Terminal final
{
public:
    // Starts the terminal on first use; the same one afterwards.
    static Terminal &instance();

    // The start-up order ran through and the root window is up; why not, otherwise.
    bool running() const { return _problem.isEmpty(); }
    const QString &problem() const { return _problem; }
    StartUp &startUp() const { return *_startUp; }
    QWidget *window() const;
    QWidget *topPage() const;

    // A fresh sign-in page in place of every route, as the terminal opens on it, with no one
    // signed in (a test that left the main window open is signed out first). Null when it does
    // not show.
    SignInPageDesktop *openSignInPage();
    SignInPageDesktop *signInPage() const;
    // Types into the sign-in page's form as a user does; nothing is sent.
    void fillSignInForm(const QString &login, const QString &password, const QString &host);
    // Signs in through the form (typed, then Enter) and waits for the main window's first frame;
    // the main window's page, or null when it did not come.
    QWidget *signIn(const QString &host, const QString &login = QString::fromLatin1(kDemoLogin),
                    const QString &password = QString::fromLatin1(kDemoPassword));
    // Signs in through the form with an account the server refuses and waits until the form
    // takes input again: the error row's text, or empty when the main window came after all.
    QString signInRefused(const QString &host, const QString &login, const QString &password);
    // The toasts the sign-in page asked for since it was opened (openSignInPage).
    const QStringList &signInToasts() const { return _signInToasts; }
    // The main window's page while it is on top; null otherwise.
    QWidget *mainPage() const;
    MainIndexPage *mainIndexPage() const;
    TopTitleBarWidget *titleBar() const;
    // The main window's market watch column and the view model its pages show; null while the
    // main window is not on top.
    MarketWatchPage *marketWatch() const;
    TradeViewModelDesktop *marketWatchViewModel() const;
    // The service client of the signed-in account, as the screens send through it; null while
    // no one is signed in.
    static mds::RavlenClientBiz *serviceClient();
    // Signs out through the title bar and waits for the sign-in page and the end of the sign-out;
    // true at once when no one is signed in.
    bool signOut();

private:
    Terminal();
    // Points the process-wide stores back at the terminal's support folder where another suite of
    // the process left them on a folder of its own, or closed.
    void reopenStores();

    QString _supportDir;
    QString _problem;
    QStringList _signInToasts;
    StartUp *_startUp = nullptr;
};

} // namespace testsupport
