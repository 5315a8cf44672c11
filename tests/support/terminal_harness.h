#pragma once

#include "business/sign/modules/sign_in_sequence.h"

#include "support/simulated_server.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QWidget;
class SignInPageDesktop;
class SignInViewModel;
class StartUp;
class TopTitleBarWidget;


namespace testsupport {

// The simulated server's demo account (tools/simserver's fixtures).
inline constexpr const char *kDemoLogin = "DEMO1001";
inline constexpr const char *kDemoPassword = "demo-pass-1001";


// The sign-in the sign-in page runs once the user presses Enter (the same SignInSequence and a
// fresh view model as the page makes), without the page: for tests without a screen, and for
// screen tests that open the main window themselves. The view model lives as long as this does,
// as the page's lives until the page closes.
class HeadlessSignIn final : public SignInScreen
{
public:
    HeadlessSignIn();
    ~HeadlessSignIn();
    HeadlessSignIn(const HeadlessSignIn &) = delete;
    HeadlessSignIn &operator=(const HeadlessSignIn &) = delete;

    // Types login, password and host as the form does, starts the sequence and waits until it
    // hands over to the main window; why not, otherwise (the attempt's error row and toasts).
    ::testing::AssertionResult signIn(const QString &host, const QString &login = QString::fromLatin1(kDemoLogin),
                                      const QString &password = QString::fromLatin1(kDemoPassword));
    SignInViewModel &viewModel() const { return *_vm; }
    // Hand-overs to the main window and to the code page so far.
    int signedInCount() const { return _signedIn; }
    int codePages() const { return _codePages; }
    const QStringList &toasts() const { return _toasts; }

    // ---- SignInScreen
    void refresh() override {}
    QCoro::Task<bool> selectWebCaCertificate(QString account) override;
    QCoro::Task<> checkWebCaCertificate() override;
    void goToCodePage() override;
    void signedIn() override;

private:
    std::unique_ptr<SignInViewModel> _vm;
    std::unique_ptr<SignInSequence> _sequence;
    std::unique_ptr<QObject> _receiver;
    QStringList _toasts;
    int _signedIn = 0;
    int _codePages = 0;
};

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
    // Points the process-wide stores back at the terminal's support folder where another suite of
    // the process left them on a folder of its own, or closed.
    void reopenStores();

    QString _supportDir;
    QString _problem;
    StartUp *_startUp = nullptr;
};

} // namespace testsupport
