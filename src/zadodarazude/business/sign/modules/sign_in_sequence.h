#pragma once

#include "business/sign/modules/sign_in_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class SignInViewModel;

// What the screen that signs in does where the sequence leaves the view model: the widgets
// follow the form, the code page, the certificate pickers and the main window. UI thread.
class SignInScreen
{
public:
    // The form's state changed (the loading view, the button).
    virtual void refresh() = 0;
    // The signed-in account's certificate from the web certificate authority; false when none
    // was picked.
    virtual QCoro::Task<bool> selectWebCaCertificate(QString account) = 0;
    // The platform asks for the web certificate authority's certificate.
    virtual QCoro::Task<> checkWebCaCertificate() = 0;
    // The second factor's code was sent: the code page takes over.
    virtual void goToCodePage() = 0;
    // Everything is signed in: the main window takes over.
    virtual void signedIn() = 0;

protected:
    ~SignInScreen() = default;
};

// The sign-in the sign-in page runs once the user presses Enter: the checks before the platform
// sign-in, then the old or the new process, the second factor and the back office, until the
// screen is told the account is signed in. The page and the tests' headless sign-in run this
// same sequence; the screen is the only part that differs. Lives no longer than its screen.
class SignInSequence final : public QObject, public SignInProcess
{
public:
    SignInSequence(SignInViewModel &viewModel, SignInScreen &screen);

    // The form check, the signed sign-in's certificate, the saved access point, then the
    // platform sign-in; false when the attempt did not start.
    QCoro::Task<bool> start();
    // The platform sign-in or the old process's, as the form and the reply chose.
    void goToLoginAction(bool showLoading);

    // ---- SignInProcess
    void signInOldProcess() override;
    void signInNewProcess() override;
    void signInNewProcessAfterGetWLInfo() override;
    void signIn2FAVerification() override;
    QCoro::Task<> signInCheckCert() override;

private:
    QCoro::Task<> continueLegacyLogin();
    QCoro::Task<> afterWlInfo();
    void logProgress(const QString &step);

    SignInViewModel &_vm;
    SignInScreen &_screen;
};
