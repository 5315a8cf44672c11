#pragma once

#include <ravlen_mds/business/msg_encryptor.h>
#include <ravlen_mds/util/event_bus.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The user's certificate: imports it from a file or from the trading server, keeps it in the
// encrypted certificate box, holds the file and its password in memory until sign-out, checks
// the password, decrypts with it and chooses the request signer of a login on a login host.
// Static; UI thread.
class PFXFileViewModel final
{
public:
    PFXFileViewModel() = delete;

    // The account and login host of the latest sign-in attempt.
    static inline QString currentAccount;
    static inline QString currentHost;
    static inline bool importInProgress = false;
    static inline QString tempFilePath;

    // The signer of the login on the host, none when requests go unsigned: a web-certificate
    // kind of the pair first, else the certificate file and password in memory. Each call
    // makes a fresh one that replaces the pair's kept one; whoever signs with it (a request, the
    // service client through BusinessManager) holds its own share.
    static std::shared_ptr<mds::MsgEncryptor> createEncryptor(const QString &login, const QString &host);
    static void resetSigners();

    static bool isEmpty(const QString &login, const QString &host);
    static bool hasPfxData(const QString &login, const QString &host);
    // A certificate is stored for a complete (login, login host) pair.
    static bool hasStoredPfx(const QString &login, const QString &host)
    {
        return !login.isEmpty() && !host.isEmpty() && hasPfxData(login, host);
    }
    static QByteArray getPFXData(const QString &login, const QString &host);
    static void setPFXData(const QByteArray &bytes, const QString &login, const QString &host);
    static QString getPFXFilePwd(const QString &login, const QString &host);
    static void setPFXFilePwd(const QString &password, const QString &login, const QString &host);

    // Loads the stored certificate of the pair into memory; true when there is one.
    static QCoro::Task<bool> hasCache(QString login, QString host);
    // True only when the library opens the file in memory with the password in memory.
    static QCoro::Task<bool> verifyPassword(QString login, QString host);
    // The text decrypted with the certificate in memory; "" when it cannot be.
    static QCoro::Task<QString> decrypt(QString text, QString login, QString host);
    // With a host: forgets that pair's file and password; without: every pair's.
    static void clear(const std::optional<QString> &account = std::nullopt,
                      const std::optional<QString> &host = std::nullopt);
    static QCoro::Task<bool> clearFromDisk(QString login, QString host);

    // ---- the import flows ----
    using OnResult = std::function<void(bool hasCertificate, bool showResult)>;
    using OnImported = std::function<void(bool hasCertificate)>;
    using OnServerImported = std::function<void(bool ok, const QString &hint)>;

    // A picked certificate file: its name, size, bytes and path.
    struct PickedFile {
        QString name;
        qint64 size = 0;
        QByteArray bytes;
        QString path;
    };
    // Follows the certificate events of the business event bus for the sign-in page.
    static void onReady(QWidget *context, OnResult onResult);
    static void dispose();

    static void showImportCertFromLocalDialog(QWidget *context, const QString &login, OnImported onResult,
                                              const QString &host);
    static void selectFile(QWidget *context, const QString &login, OnImported onResult, const QString &host);
    static void showImportCertFromHalvexDialog(QWidget *context, const QString &login, OnServerImported onResult,
                                               const QString &host, bool dismissWhileError = false);

    // The outcome of a password typed for a picked file.
    enum class PasswordCheck { accepted, wrongPassword, notCertificate };
    // Only the library's success answer accepts the file: a missing library or any other
    // answer is a certificate error, never a verified certificate.
    static PasswordCheck checkPassword(const PickedFile &file, const QString &password);
    // Stores the file for the pair and puts it and the password in memory; the temporary file
    // of a server import is removed on every path. False when storing failed.
    static QCoro::Task<bool> _saveFile(PickedFile file, QString login, OnImported onResult, QString host,
                                       QString password);
    // A server reply's certificate decrypted under the transfer password; none when it cannot be.
    static std::optional<QByteArray> certificateFromServerReply(const QByteArray &certB64,
                                                                const QString &transferPassword);

private:
    static QString _passwordKey(const QString &login, const QString &host);
    static QString _fileBufferKey(const QString &login, const QString &host);
    static void _showCertPwdInputDialog(QWidget *context, PickedFile file, const QString &login, OnImported onResult,
                                        const QString &host);
    static void _forgetTempFile();

    static inline QHash<QString, QString> _pfxData;
    static inline QHash<QString, QByteArray> _pfxBufferMap;
    static inline std::map<QString, std::shared_ptr<mds::MsgEncryptor>> _signers;
    static inline std::optional<mds::EventBus::Subscription> eventSubscription;
};

