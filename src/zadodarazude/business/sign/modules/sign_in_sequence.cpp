/*
 * Runs the steps before the platform sign-in and then steers whichever process the view model
 * calls back into. start() checks the form, asks for the certificates the host and account need,
 * swaps in the saved access point and starts signInHalvex, handing itself over as the
 * SignInProcess. The callbacks then load settings or settle the second factor, and the direct
 * routes meet in goToLoginAction, whose completion tells the screen. The view model holds the form
 * and the progress. Both references are plain, so the view model and the screen must outlive this
 * object.
 */
#include "business/sign/modules/sign_in_sequence.h"

#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/web_ca_store.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "ui/ui_utils.h"

#include <QPointer>
#include <QRandomGenerator>

#include <cmath>

namespace {

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);  // runs on by itself; nobody waits for it
}

// Draws an offset between min and max, adds it to x and rounds to two decimals. swing(0.7, -0.03,
// 0.03) with a drawn 0.0123 gives 0.7123, then 71.23 rounds to 71 and the result is 0.71.
double swing(double x, double min = -0.05, double max = 0.05)
{
    const double drawn = min + QRandomGenerator::global()->generateDouble() * (max - min);
    return std::round((x + drawn) * 100.0) / 100.0;
}

} // namespace

SignInSequence::SignInSequence(SignInViewModel &viewModel, SignInScreen &screen) : _vm(viewModel), _screen(screen)
{
}

QCoro::Task<bool> SignInSequence::start()
{
    // The object may be destroyed while a step is awaited, so self is tested after each wait
    // before _vm or _screen is touched.
    QPointer<SignInSequence> self(this);
    const QString loginHost = SignInViewModel::loginHost();
    if (!_vm.checkLoginInput(loginHost)) {
        _vm.isLoggingIn = false;
        co_return false;
    }
    const QString account = _vm.signIn().account;
    const SignIn form = _vm.signIn();
    // The session takes the card data only when both the type and its password are filled in;
    // otherwise its earlier values stay.
    if (form.idCardType && form.idCardPassword && !form.idCardType->isEmpty() && !form.idCardPassword->isEmpty()) {
        Session::instance().userInfo().idCardType = form.idCardType;
        Session::instance().userInfo().idCardPassword = form.idCardPassword;
    }
    if (WebCaStore::getWebCaWhiteLabel(loginHost, account).kind == WebCaWhiteLabel::mirel) {
        // The attempt starts here already, so that the loading state shows while the user is
        // verified and picks a certificate.
        _vm.startLoginProcess();
        _screen.refresh();
        QCoro::Task<bool> verifying = _vm.verifyUserInfo(loginHost, account, form.password);
        const bool verified = co_await std::move(verifying);
        if (!self)
            co_return false;
        if (!verified)
            co_return false;
        QCoro::Task<bool> selecting = _screen.selectWebCaCertificate(account);
        const bool selected = co_await std::move(selecting);
        if (!self)
            co_return false;
        if (!selected) {
            _vm.dismissLoadingAndCancelTimer();
            _vm.isLoggingIn = false;
            co_return false;
        }
    }
    if (PFXFileViewModel::hasStoredPfx(account, loginHost)) {
        const QString stored = PFXFileViewModel::getPFXFilePwd(account, loginHost);
        if (stored.isEmpty()) {
            UIUtils::showToast(InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips")));
            _vm.isLoggingIn = false;
            co_return false;
        }
        QCoro::Task<bool> verifying = PFXFileViewModel::verifyPassword(account, loginHost);
        const bool accepted = co_await std::move(verifying);
        if (!self)
            co_return false;
        if (!accepted) {
            UIUtils::showToast(translate(QStringLiteral("certificate_password_error")));
            _vm.isLoggingIn = false;
            co_return false;
        }
    }
    // Only the form's host changes here; the login host stays the key under which certificates and
    // white-label data are looked up.
    const QString lowest = HostMetaStore::lowestHost(loginHost);
    if (!lowest.isEmpty()) {
        _vm.signIn.edit().host = lowest;
        _vm.signIn.notify();
    }
    // Starting twice would cancel the token and restart the timeout of an attempt begun in the
    // certificate branch above.
    if (!_vm.isLoggingIn)
        _vm.startLoginProcess();
    detach(_vm.signInHalvex(this, false));
    // True means the platform sign-in is under way, not that it succeeded; the outcome arrives
    // through the callbacks.
    co_return true;
}

void SignInSequence::logProgress(const QString &step)
{
    const SignIn &form = _vm.signIn();
    Log::d(form.account + QLatin1Char('@') + form.host + step + QLatin1Char(' ')
           + QString::number(_vm.progress() * 100.0) + QStringLiteral("%."));
}

void SignInSequence::signInOldProcess()
{
    logProgress(QStringLiteral(" -- login to halvexMT@signInOldProcess -- login progress --"));
    detach(continueLegacyLogin());
}

QCoro::Task<> SignInSequence::continueLegacyLogin()
{
    QPointer<SignInSequence> self(this);
    QCoro::Task<bool> loading = _vm.getWlSettings();
    const bool settings = co_await std::move(loading);
    if (!self || !settings)
        co_return;
    // A server kind that is already known goes straight to the login, without the second-factor
    // question.
    if (AppConfigs::instance().serverKind > 0) {
        goToLoginAction(false);
        co_return;
    }
    QCoro::Task<int> asking = _vm.getEnable2FA(false);
    const int state = co_await std::move(asking);
    if (!self)
        co_return;
    // 1 sends the code and opens the code page, 0 signs in directly, and -1 ends the attempt and
    // redraws the form.
    if (state == 1) {
        detach(_vm.sendPinCode2([self] {
            if (self)
                self->_screen.goToCodePage();
        }, false));
    } else if (state == 0) {
        goToLoginAction(false);
    } else if (state == -1) {
        _vm.isLoggingIn = false;
        _screen.refresh();
    }
}

void SignInSequence::signInNewProcess()
{
    _vm.progress.set(swing(0.88, -0.03, 0.03));
    logProgress(QStringLiteral(" -- login to halvexMT@signInNewProcess -- login progress --"));
    goToLoginAction(false);
}

void SignInSequence::signInNewProcessAfterGetWLInfo()
{
    _vm.progress.set(swing(0.7, -0.03, 0.03));
    logProgress(QStringLiteral(" -- login to halvexMT@signInNewProcessAfterGetWLInfo -- login progress --"));
    detach(afterWlInfo());
}

QCoro::Task<> SignInSequence::afterWlInfo()
{
    QPointer<SignInSequence> self(this);
    QCoro::Task<bool> loading = _vm.getWlSettings(false, 0.9);
    const bool settings = co_await std::move(loading);
    if (self && settings)
        goToLoginAction(true);
}

void SignInSequence::signIn2FAVerification()
{
    QPointer<SignInSequence> self(this);
    detach(_vm.sendPinCode2([self] {
        if (self)
            self->_screen.goToCodePage();
    }, false));
}

QCoro::Task<> SignInSequence::signInCheckCert()
{
    return _screen.checkWebCaCertificate();
}

void SignInSequence::goToLoginAction(bool showLoading)
{
    QPointer<SignInSequence> self(this);
    auto onDone = [self] {
        if (self)
            self->_screen.signedIn();
    };
    // Without user flags from a platform reply the legacy login has to run; with them signInNew
    // reuses the reply already held. showLoading reaches only the legacy route.
    if (!_vm.loginUserInfo)
        detach(_vm.signInLegacy(onDone, showLoading));
    else
        detach(_vm.signInNew(onDone));
}
