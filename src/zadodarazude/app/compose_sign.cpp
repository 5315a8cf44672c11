#include "app/app_context.h"

#include "business/sign/pages/sign_certificate_hooks.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/webca/web_ca_client.h"
#include "app/ravlen_app.h"
#include "state/session.h"

// The sign-in pages, the certificate store and the web certificate authority.
void AppContext::composeSign()
{
    installCertificateHooks();
    // The sign-in page set up last refills its untouched form; without one only the user info reloads.
    RavlenAppLogic::onVaultRecovered = [] {
        if (SignInPageDesktop::refillSavedSignInHook)
            SignInPageDesktop::refillSavedSignInHook();
        else
            Session::instance().reloadUserInfo();
    };
    // The sign-in page asks the certificate store through these.
    SignCertificateHooks::hasPfxData = [](const QString &login, const QString &host) {
        return PFXFileViewModel::hasPfxData(login, host);
    };
    SignCertificateHooks::hasCache = [](QString login, QString host) {
        return PFXFileViewModel::hasCache(std::move(login), std::move(host));
    };
    SignCertificateHooks::getPfxFilePwd = [](const QString &login, const QString &host) {
        return PFXFileViewModel::getPFXFilePwd(login, host);
    };
    SignCertificateHooks::setPfxFilePwd = [](const QString &password, const QString &login, const QString &host) {
        PFXFileViewModel::setPFXFilePwd(password, login, host);
    };
    SignCertificateHooks::verifyPassword = [](QString login, QString host) {
        return PFXFileViewModel::verifyPassword(std::move(login), std::move(host));
    };
    // The web certificate authority: the application's one client.
    SignCertificateHooks::webCaCertSelected = [] { return WebCaClient::shared().certSelected; };
    SignCertificateHooks::webCaLoadWebView = [](QString host) -> QCoro::Task<> {
        QCoro::Task<bool> loading = WebCaClient::shared().loadWebView(std::move(host));
        const bool loaded = co_await std::move(loading);
        Q_UNUSED(loaded);
    };
    SignCertificateHooks::webCaStart = [](QString account, QString caUrl, QString caEnv, QString password,
                                          std::function<void(bool)> showPasswordField) {
        return WebCaClient::shared().caStart(std::move(account), std::move(caUrl), std::move(caEnv),
                                                          std::move(password), std::move(showPasswordField));
    };
    SignCertificateHooks::selectFile = [](QWidget *context, const QString &login, std::function<void(bool)> done,
                                          const QString &host) {
        PFXFileViewModel::selectFile(context, login, std::move(done), host);
    };
    SignCertificateHooks::onReady = [](QWidget *context, std::function<void(bool, bool)> onResult) {
        PFXFileViewModel::onReady(context, std::move(onResult));
    };
    SignCertificateHooks::dispose = [] { PFXFileViewModel::dispose(); };
}
