#pragma once

#include <QDate>
#include <QDebug>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Levels only serve the call sites' guards; a written line carries no level.
enum class LogLevel { debug = 0, info = 1, warning = 2, error = 3 };

namespace logdetail {

// The text a logged value is written as.
inline QString logText(const QString &value) { return value; }
inline QString logText(QStringView value) { return value.toString(); }
inline QString logText(const char *value) { return QString::fromUtf8(value); }
inline QString logText(const std::string &value) { return QString::fromStdString(value); }
inline QString logText(std::string_view value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}
inline QString logText(const QByteArray &value) { return QString::fromUtf8(value); }
inline QString logText(const QUrl &value) { return value.toString(); }
QString logText(const nlohmann::ordered_json &value);
template <class T>
QString logText(const T &value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        QString text;
        QDebug(&text).noquote().nospace() << value;
        return text;
    }
}

} // namespace logdetail

class LogFileOutput;

// The one logging facility. Nothing is built or written unless saving logs is on; then each
// line is redacted as a whole on the caller's thread and handed to the log writer thread, which
// appends it to logs/ravlen_log_<yyyyMMdd>.txt under the application support folder.
class Log final
{
public:
    Log() = delete;

    // The guards' threshold: every level passes.
    static constexpr LogLevel level = LogLevel::debug;

    template <class T>
    static void d(const T &message)
    {
        if (saveLogs())
            _saveLog(logdetail::logText(message));
    }
    template <class T>
    static void i(const T &message)
    {
        if (saveLogs())
            _saveLog(logdetail::logText(message));
    }
    template <class T>
    static void w(const T &message)
    {
        if (saveLogs())
            _saveLog(logdetail::logText(message));
    }
    template <class T>
    static void e(const T &message)
    {
        if (saveLogs())
            _saveLog(logdetail::logText(message));
    }
    template <class T, class E>
    static void e(const T &message, const E &error)
    {
        if (saveLogs())
            _saveLog(logdetail::logText(message), logdetail::logText(error));
    }
    template <class T, class E, class S>
    static void e(const T &message, const E &error, const S &stackTrace)
    {
        if (saveLogs())
            _saveLog(logdetail::logText(message), logdetail::logText(error),
                     logdetail::logText(stackTrace));
    }
    // Writes only with writeToFile, like every other line otherwise.
    template <class T>
    static void print(const T &message, bool writeToFile = false)
    {
        if (writeToFile && saveLogs())
            _saveLog(logdetail::logText(message));
    }

    // For the few start-up failures that must leave a trace although they happen before the
    // writer exists (a broken edition file): the line goes to stderr now and, redacted, into
    // the file when init() starts the writer with saving logs on. Once the writer runs it is
    // an ordinary error line (and still goes to stderr).
    static void keepUntilInit(const QString &message);

    // Follows the "save logs" setting; takes effect with the next call.
    static void setSaveLogs(bool on) { _saveLogs.store(on, std::memory_order_relaxed); }
    static bool saveLogs() { return _saveLogs.load(std::memory_order_relaxed); }

    // Starts the writer on the day's file under supportDir/logs. legacyLogDir is the folder of
    // earlier versions, copied once when the log folder does not exist yet. Lines logged before
    // this are lost. A second call while running does nothing.
    static void init(const QString &supportDir, const QString &legacyLogDir = {},
                     const QDate &today = QDate::currentDate());
    // Writes out every queued line, closes the file and stops the writer; the shell calls it
    // before the process ends. Lines logged afterwards are dropped until the next init.
    static void drain();
    // The day's file, empty before init.
    static QString logFilePath();

    // A failure the UI reports about itself (an image that did not load, an exception caught
    // at a slot).
    struct UiErrorReport {
        QString exception;
        QString stackTrace;
        QString context;      // what the UI was doing
        QUrl imageUrl;        // set for a failed network image
        int httpStatus = 0;   // of that image
    };
    static void handleUiError(const UiErrorReport &report);

private:
    static void _saveLog(const QString &message, const std::optional<QString> &error = std::nullopt,
                         const std::optional<QString> &stackTrace = std::nullopt);

    static inline std::atomic<bool> _saveLogs{false};
};

// Owns the log writer thread and its queue of typed messages (open a file, write a line, stop).
// Posting never blocks on file work; the writer is the only place the file is touched.
class LogFileOutput final
{
public:
    LogFileOutput();
    ~LogFileOutput();
    LogFileOutput(const LogFileOutput &) = delete;
    LogFileOutput &operator=(const LogFileOutput &) = delete;

    // Starts the writer; its first message opens path after making the log folder under
    // supportDir.
    void init(const QString &supportDir, const QString &legacyLogDir, const QString &path);
    void sendMessage(const QString &line);
    // Every message posted so far is handled, the file closed, the thread joined.
    void stop();
    QString path() const;

    // The log folder under supportDir, created (after copying legacyLogDir once) when missing.
    static QString logDirPath(const QString &supportDir, const QString &legacyLogDir = {});
    static QString fileName(const QDate &date);

private:
    struct Writer;
    std::unique_ptr<Writer> _writer;
    QString _path;
};

// Screens log their life through these hooks; each line names the screen's class, the hook, the
// tag and the screen's identity.
class StateMixed
{
public:
    virtual ~StateMixed() = default;

protected:
    void onInitState(const QString &tag) const;
    void onBuild(const QString &tag = {}) const;
    void onDispose(const QString &tag) const;

private:
    QString stateLine(const char *hook, const QString &tag) const;
};
