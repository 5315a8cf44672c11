#pragma once

#include <QString>

#include <memory>

class QWidget;
class SignInPageDesktop;
class StartUp;
class TopTitleBarWidget;

namespace simserver {
class SimServer;
}

namespace testsupport {

// The simulated server's demo account (tools/simserver's fixtures).
inline constexpr const char *kDemoLogin = "DEMO1001";
inline constexpr const char *kDemoPassword = "demo-pass-1001";

// A simulated trading server and back office on loopback over TLS, its certificate signed by the
// test CA the terminal trusts; null when it could not listen (the reason goes to the test log).
std::unique_ptr<simserver::SimServer> startSimServer();
// What a user types into the sign-in form's host field for server.
QString hostOf(const simserver::SimServer &server);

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
    // The main window's page while it is on top; null otherwise.
    QWidget *mainPage() const;
    TopTitleBarWidget *titleBar() const;
    // Signs out through the title bar and waits for the sign-in page and the end of the sign-out;
    // true at once when no one is signed in.
    bool signOut();

private:
    Terminal();
    QString _problem;
    StartUp *_startUp = nullptr;
};

} // namespace testsupport
