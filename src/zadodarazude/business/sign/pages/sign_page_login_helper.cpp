/*
 * Runs a sign-in without showing the form: the steps read and write the shared SignInViewModel,
 * and the screen behind SignInProcess decides which step follows. login() checks the input and any
 * stored certificate password, then starts the first request. continueLegacyLogin() or
 * getWlSettingsAndLogin() leads on to goToLoginAction(), in some cases through the code page, and
 * success ends in goToMainPage(). Steps that resume later first test a QPointer to the page,
 * because the helper may have gone with it.
 */
#include "business/sign/pages/sign_page_login_helper.h"

#include "state/app_configs.h"
#include "state/session.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pages/security_tfa_code_page_desktop.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "bridge/bridge_handoffs.h"
#include "foundation/storage/host_meta_store.h"
#include "ui/pages.h"
#include "ui/route_utils.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

// QCoro tasks start at once and keep running after their Task object is destroyed, so dropping the
// temporary does not cancel the work; its result reaches nobody.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

// viewModel and process are kept by plain reference and pointer and must outlive the helper; only
// page clears itself when destroyed.
SignPageLoginHelper::SignPageLoginHelper(SignInViewModel &viewModel, QWidget *page, SignInProcess *process)
    : _vm(viewModel), _page(page), _process(process)
{
}

// Must run before login(), which takes the account from the form. A saved entry without a password
// stores an empty one, so the previous user's password does not stay behind.
void SignPageLoginHelper::switchToUser(const SignInSaveModel &saved)
{
    SignIn &form = _vm.signIn.edit();
    form.account = saved.username;
    form.password = saved.password.value_or(QString());
    form.host = saved.host;
    _vm.signIn.notify();
    UserInfo &user = Session::instance().userInfo();
    user.defaultAccount = saved.username;
    user.account = saved.username;
    user.password = saved.password.value_or(QString());
    user.displayHost = saved.host;
    user.hostUrl = saved.host;
    Session::SaveParts parts;
    parts.all = true;
    Session::instance().saveUserInfo(parts);
}

// True means the attempt was started, not that it succeeded; the outcome reaches _process later.
QCoro::Task<bool> SignPageLoginHelper::login(bool showLoading)
{
    const QString loginHost = SignInViewModel::loginHost();
    if (!_vm.checkLoginInput(loginHost))
        co_return false;
    const QString account = _vm.signIn().account;
    if (PFXFileViewModel::hasStoredPfx(account, loginHost)) {
        const QString stored = PFXFileViewModel::getPFXFilePwd(account, loginHost);
        if (stored.isEmpty()) {
            _vm.inputError.set(true);
            _vm.errorMessage.set(
                DirectionalMessage{InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips")), {}});
            co_return false;
        }
        // The page may close during the check, so the local pointer is tested before any member is
        // touched.
        QPointer<QWidget> page(_page);
        QCoro::Task<bool> verifying = PFXFileViewModel::verifyPassword(account, loginHost);
        const bool accepted = co_await std::move(verifying);
        if (!page)
            co_return false;
        if (!accepted) {
            _vm.inputError.set(true);
            _vm.errorMessage.set(DirectionalMessage{translate(QStringLiteral("certificate_password_error")), {}});
            co_return false;
        }
    }
    // The certificate was looked up under loginHost; only now may the form switch to another host.
    // An empty answer keeps the form's host.
    const QString lowest = HostMetaStore::lowestHost(loginHost);
    if (!lowest.isEmpty()) {
        _vm.signIn.edit().host = lowest;
        _vm.signIn.notify();
    }
    // A fresh token and time-out, and the attempt marked as running: the sequence drops the
    // replies of an attempt that is not.
    _vm.startLoginProcess();
    detach(_vm.signInHalvex(_process, showLoading));
    co_return true;
}

// A serverKind of 2 signs in without asking for the 2FA state. With 0, that state decides: 1 sends
// a code, 0 signs in, -1 shows the cancel message.
QCoro::Task<> SignPageLoginHelper::continueLegacyLogin()
{
    QPointer<QWidget> page(_page);
    const bool settings = co_await _vm.getWlSettings(false);
    if (!page || !settings)
        co_return;
    if (AppConfigs::instance().serverKind > 0) {
        goToLoginAction();
        co_return;
    }
    const int state = co_await _vm.getEnable2FA(false);
    if (!page)
        co_return;
    if (state == 1) {
        sendPinCode2();
    } else if (state == 0) {
        goToLoginAction();
    } else if (state == -1) {
        _vm.inputError.set(true);
        _vm.errorMessage.set(DirectionalMessage{translate(QStringLiteral("request_request_cancel")), {}});
    }
}

void SignPageLoginHelper::goToLoginAction()
{
    Session::instance().beginLoginAttempt(_vm.signIn().account, _vm.signIn().host);
    QPointer<QWidget> page(_page);
    auto onDone = [this, page] {
        if (page)
            goToMainPage();
    };
    // Without loginUserInfo the legacy request is used, otherwise the new one; both finish through
    // onDone.
    if (!_vm.loginUserInfo)
        detach(_vm.signInLegacy(onDone, false));
    else
        detach(_vm.signInNew(onDone, false));
}

void SignPageLoginHelper::goToMainPage()
{
    _vm.dismissLoadingAndCancelTimer();
    pushAndRemoveAllPages(_page, Pages::filled()->mainIndexPage());
    if (auto *server = ChartPageServerHandoff::filled())
        server->checkWebServer(QStringLiteral("The user logs on Ravlen7."), false, false);
}

void SignPageLoginHelper::goToCodePage()
{
    // The attempt counts as stopped while the user types the code, so the callback must call
    // startLoginProcess() before it signs in.
    _vm.isLoggingIn = false;
    emit _vm.changed();
    QPointer<QWidget> page(_page);
    pushNewPage(_page, new SecurityTfaCodePageDesktop(_vm.signIn(), [this, page] {
        if (!page)
            return;
        _vm.startLoginProcess();
        // The draw lies between -0.05 and 0.05, so progress restarts between 0.50 and 0.60: a
        // random 0.73 gives 0.023, and 0.573 rounds to 0.57.
        const double drawn = -0.05 + QRandomGenerator::global()->generateDouble() * 0.1;
        _vm.progress.set(std::round((0.55 + drawn) * 100.0) / 100.0);
        goToLoginAction();
    }));
}

QCoro::Task<> SignPageLoginHelper::getWlSettingsAndLogin(double signProcess)
{
    QPointer<QWidget> page(_page);
    const bool settings = co_await _vm.getWlSettings(false, signProcess);
    if (page && settings)
        goToLoginAction();
}

void SignPageLoginHelper::sendPinCode2()
{
    QPointer<QWidget> page(_page);
    detach(_vm.sendPinCode2([this, page] {
        if (page)
            goToCodePage();
    }, false));
}

void SignPageLoginHelper::goLoginPage()
{
    Session::instance().resetWlWebCaData();
    _vm.dismissLoadingAndCancelTimer();
    pushAndRemoveAllPages(_page, Pages::filled()->signInPage());
}

void SignPageLoginHelper::cancelSwitch()
{
    // Cleared before the cancel, so a reply arriving meanwhile already finds the attempt ended.
    _vm.isLoggingIn = false;
    _vm.cancelRequest();
}
