#pragma once

#include "business/sign/modules/sign_in_types.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class SignInViewModel;

// A complete sign-in for a screen that is not the sign-in page (the account switch): the same
// checks and decisions as the sign-in page, without showing the form. The screen implements
// SignInProcess and forwards each call to the helper's step of the same name. UI thread.
class SignPageLoginHelper final
{
public:
    // page: the screen, used for navigation and as the process signInHalvex calls back.
    SignPageLoginHelper(SignInViewModel &viewModel, QWidget *page, SignInProcess *process);

    void switchToUser(const SignInSaveModel &saved);
    QCoro::Task<bool> login(bool showLoading);
    QCoro::Task<> continueLegacyLogin();
    void goToLoginAction();
    QCoro::Task<> getWlSettingsAndLogin(double signProcess);
    void sendPinCode2();
    void goLoginPage();
    void cancelSwitch();
    void goToCodePage();

private:
    void goToMainPage();

    SignInViewModel &_vm;
    QPointer<QWidget> _page;
    SignInProcess *_process;
};
