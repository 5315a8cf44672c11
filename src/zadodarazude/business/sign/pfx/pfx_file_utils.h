#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The calls into the certificate library (libravlen_cert.so beside the executable): check a
// certificate password, sign a text, decrypt a text, each on a PKCS#12 file. The library is
// opened by absolute path once and kept loaded (it keeps the key of the certificate in use).
// Only the library's success answers count: a missing library answers "", and so does a reply
// that is not the library's JSON. UI thread; the calls block while the library works.
class PFXFileUtilsForWindows final
{
public:
    PFXFileUtilsForWindows() = delete;

    static QString verifyPassword(const QString &path, const QString &password);
    static QString sign(const QString &text, const QString &path, const QString &password);
    static QString decrypt(const QString &text, const QString &path, const QString &password);

    // The same calls on certificate bytes held in memory, through a private file of the call's
    // own that is gone when the call answers.
    static QCoro::Task<QString> verifyPasswordWithData(QString password, QByteArray bytes);
    static QCoro::Task<QString> signWithData(QString text, QString password, QByteArray bytes);
    static QCoro::Task<QString> decryptWithData(QString text, QString password, QByteArray bytes);

    // The library file: <application folder>/libravlen_cert.so unless set (tests).
    static QString libraryPath();
    static void setLibraryPath(const QString &absolutePath);

    // The reply's "result"; its "log", when not empty, is logged as "<name> ==== <log>". A reply
    // that is not a JSON object or string is a failure: "" (the library answers nothing else).
    static QString parseReply(const QByteArray &reply, const QString &name);
};

// The temporary certificate files of the calls on bytes and of a certificate fetched from the
// server: each a new file readable by the user alone in the cache folder.
class PFXFileManager final
{
public:
    PFXFileManager() = delete;

    // The path of a new file holding bytes; none when it cannot be written.
    static std::optional<QString> tempPFXFilePath(const QByteArray &bytes, QString *error = nullptr);
    static void deleteFile(const QString &path);
    // Where the files go (the application's cache folder unless set: tests).
    static QString directory();
    static void setDirectory(const QString &path);
};
