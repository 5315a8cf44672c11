/*
 * Calls a native certificate library, loaded at run time, whose functions take file paths and
 * answer with JSON text. The calls that take bytes write them to a temporary file, run the
 * matching path call on it and delete it again. callNative() finds the exported function and
 * parseReply() reduces its answer to one result string. A failure to load, write or parse is
 * logged and comes back as an empty string, so callers test for empty.
 */
#include "business/sign/pfx/pfx_file_utils.h"

#include "foundation/utils/log.h"

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>

namespace {

using NativeCall2 = const char *(*)(const char *, const char *);
using NativeCall3 = const char *(*)(const char *, const char *, const char *);

// Returned by reference so that setLibraryPath() can write it; empty means no override.
QString &libraryPathOverride()
{
    static QString path;
    return path;
}

QString &directoryOverride()
{
    static QString path;
    return path;
}

// Kept loaded for the process: unloading would drop the key the library keeps.
QLibrary *library(QString &error)
{
    static std::unique_ptr<QLibrary> loaded;
    const QString path = PFXFileUtilsForWindows::libraryPath();
    // Reused while the path stays the same; after setLibraryPath() with another path, the next
    // call loads that file. Destroying the old QLibrary object does not unload its library.
    if (loaded && loaded->fileName() == path && loaded->isLoaded())
        return loaded.get();
    auto candidate = std::make_unique<QLibrary>(path);
    // A relative path is refused before load(), which could otherwise search the system's library
    // folders. On failure the library loaded earlier stays in place.
    if (!QDir::isAbsolutePath(path) || !candidate->load()) {
        error = QStringLiteral("cannot load %1: %2").arg(path, candidate->errorString());
        return nullptr;
    }
    loaded = std::move(candidate);
    return loaded.get();
}

// Call must match the real signature of the export, since resolve() returns an untyped pointer.
// The arguments are byte arrays held by value, which keeps their constData() pointers valid until
// the native function returns.
template <class Call, class... Args>
QString callNative(const char *exportName, const QString &name, Args... args)
{
    QString error;
    QLibrary *lib = library(error);
    auto function = lib ? reinterpret_cast<Call>(lib->resolve(exportName)) : nullptr;
    if (lib && !function)
        error = QStringLiteral("the library has no %1").arg(QString::fromLatin1(exportName));
    if (!function) {
        Log::e(name + QStringLiteral(" ==== ") + error);
        return {};
    }
    // A null answer becomes an empty reply instead of being read as text.
    const char *answer = function(args.constData()...);
    return PFXFileUtilsForWindows::parseReply(answer ? QByteArray(answer) : QByteArray(), name);
}

// Runs a library call on a private copy of bytes, then removes the copy.
template <class Fn>
QString onBytes(const QByteArray &bytes, const QString &name, Fn call)
{
    QString error;
    const std::optional<QString> path = PFXFileManager::tempPFXFilePath(bytes, &error);
    if (!path) {
        Log::e(name + QStringLiteral(" ==== ") + error);
        return {};
    }
    // The call must be done with the file when it returns, because the file is removed next.
    const QString result = call(*path);
    PFXFileManager::deleteFile(*path);
    return result;
}

} // namespace

QString PFXFileUtilsForWindows::libraryPath()
{
    if (!libraryPathOverride().isEmpty())
        return libraryPathOverride();
    // The default sits beside the executable, which gives the absolute path library() insists on.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libravlen_cert.so");
}

void PFXFileUtilsForWindows::setLibraryPath(const QString &absolutePath)
{
    libraryPathOverride() = absolutePath;
}

// An object such as {"result":"abc","log":"ok"} logs "ok" and returns "abc". A bare JSON string is
// only logged and gives an empty result.
QString PFXFileUtilsForWindows::parseReply(const QByteArray &reply, const QString &name)
{
    Json body;
    try {
        body = mds::parseOutsideJsonOrThrow(reply.toStdString(), "the certificate library's reply");
    } catch (const Json::exception &e) {
        Log::e(name + QStringLiteral(" ==== the reply is not JSON: ") + QString::fromUtf8(e.what()));
        return {};
    }
    QString result;
    QString log;
    if (body.is_object()) {
        // A missing key and a value that is not a string both read as empty; get() on another type
        // would throw, and this is outside the try block.
        const auto text = [&body](const char *key) {
            const auto it = body.find(key);
            return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        result = text("result");
        log = text("log");
    } else if (body.is_string()) {
        log = QString::fromStdString(body.get<std::string>());
    }
    if (!log.isEmpty())
        Log::e(name + QStringLiteral(" ==== ") + log);
    return result;
}

QString PFXFileUtilsForWindows::verifyPassword(const QString &path, const QString &password)
{
    return callNative<NativeCall2>("VerifyPassword", QStringLiteral("PFXFileUtilsForWindows::verifyPassword"),
                                   path.toUtf8(), password.toUtf8());
}

QString PFXFileUtilsForWindows::sign(const QString &text, const QString &path, const QString &password)
{
    return callNative<NativeCall3>("SignWithPFX", QStringLiteral("PFXFileUtilsForWindows::sign"), text.toUtf8(),
                                   path.toUtf8(), password.toUtf8());
}

QString PFXFileUtilsForWindows::decrypt(const QString &text, const QString &path, const QString &password)
{
    return callNative<NativeCall3>("Decrypt", QStringLiteral("PFXFileUtilsForWindows::decrypt"), text.toUtf8(),
                                   path.toUtf8(), password.toUtf8());
}

// Nothing is awaited inside, so the file work and the native call block the calling thread and are
// finished when the task is returned. The same holds for the two calls below.
QCoro::Task<QString> PFXFileUtilsForWindows::verifyPasswordWithData(QString password, QByteArray bytes)
{
    co_return onBytes(bytes, QStringLiteral("PFXFileUtilsForWindows::verifyPasswordWithData"),
                      [&](const QString &path) { return verifyPassword(path, password); });
}

QCoro::Task<QString> PFXFileUtilsForWindows::signWithData(QString text, QString password, QByteArray bytes)
{
    co_return onBytes(bytes, QStringLiteral("PFXFileUtilsForWindows::signWithData"),
                      [&](const QString &path) { return sign(text, path, password); });
}

QCoro::Task<QString> PFXFileUtilsForWindows::decryptWithData(QString text, QString password, QByteArray bytes)
{
    co_return onBytes(bytes, QStringLiteral("PFXFileUtilsForWindows::decryptWithData"),
                      [&](const QString &path) { return decrypt(text, path, password); });
}

QString PFXFileManager::directory()
{
    if (!directoryOverride().isEmpty())
        return directoryOverride();
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

void PFXFileManager::setDirectory(const QString &path)
{
    directoryOverride() = path;
}

// On success the caller owns the file and must pass it to deleteFile(). On failure error is
// filled, if given, and a partly written file is removed.
std::optional<QString> PFXFileManager::tempPFXFilePath(const QByteArray &bytes, QString *error)
{
    const QString dir = directory();
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("no cache folder");
        return std::nullopt;
    }
    // A unique name made with O_EXCL and mode 0600: no other call or user shares the file.
    QTemporaryFile file(dir + QStringLiteral("/tempSSLCert-XXXXXX.pfx"));
    // Otherwise the file would vanish when this function returns, before the library could read
    // it.
    file.setAutoRemove(false);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // QTemporaryFile settles the unique name in open(), so it is read only afterwards.
    const QString path = file.fileName();
    // A short write or failed flush, as on a full disk, counts as failure, so the library never
    // gets a truncated certificate.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    file.close();
    return path;
}

// An empty path or a file already gone is ignored; a failed removal is logged without the path.
void PFXFileManager::deleteFile(const QString &path)
{
    if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
        Log::e(QStringLiteral("PFXFileManager: cannot delete a temporary certificate file"));
}
