#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

#include <functional>

// What the sign pages ask of the certificate store and of the web certificate-authority
// client. The certificate screens install these at start-up; unset, no certificate is stored
// and no web certificate authority is asked, so every account signs in without one. UI thread.
struct SignCertificateHooks
{
    // A PFX certificate is stored for (login, login host).
    static inline std::function<bool(const QString &login, const QString &host)> hasPfxData;
    // The stored certificate's password, empty when none was kept.
    static inline std::function<QString(const QString &login, const QString &host)> getPfxFilePwd;
    static inline std::function<void(const QString &password, const QString &login, const QString &host)> setPfxFilePwd;
    // Whether the certificate accepts its stored password.
    static inline std::function<QCoro::Task<bool>(QString login, QString host)> verifyPassword;
    // Looks the pair up in the certificate box and loads a found certificate into memory.
    static inline std::function<QCoro::Task<bool>(QString login, QString host)> hasCache;
    // Picks a certificate file for (login, host) and asks for its password; onImported runs
    // once the import ended, with whether a certificate is stored now.
    static inline std::function<void(QWidget *context, const QString &login, std::function<void(bool)> onImported,
                                     const QString &host)>
        selectFile;
    // Follows the service's certificate requests for the sign-in page set up last:
    // onResult(hasCertificate, showResult) after an import or a "no certificate needed".
    static inline std::function<void(QWidget *context, std::function<void(bool, bool)> onResult)> onReady;
    static inline std::function<void()> dispose;

    // The web certificate authority: a certificate is selected already.
    static inline std::function<bool()> webCaCertSelected;
    // Loads the hidden certificate page for the login host once.
    static inline std::function<QCoro::Task<>(QString host)> webCaLoadWebView;
    // Selects the account's certificate; showPasswordField(true) asks for its password,
    // (false) says none was found.
    static inline std::function<QCoro::Task<bool>(QString account, QString caUrl, QString caEnv, QString password,
                                                  std::function<void(bool)> showPasswordField)>
        webCaStart;

    static bool storedPfx(const QString &login, const QString &host)
    {
        return hasPfxData && !login.isEmpty() && !host.isEmpty() && hasPfxData(login, host);
    }
    static void reset()
    {
        hasPfxData = {};
        getPfxFilePwd = {};
        setPfxFilePwd = {};
        verifyPassword = {};
        hasCache = {};
        selectFile = {};
        onReady = {};
        dispose = {};
        webCaCertSelected = {};
        webCaLoadWebView = {};
        webCaStart = {};
    }
};
