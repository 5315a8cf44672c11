/*
 * Turns log calls into redacted lines and appends them to the day's file on a single writer
 * thread. Log redacts on the caller's thread and passes the line to LogFileOutput, whose Writer
 * queues it for the thread that owns the file. Two locks are involved: outputMutex() guards the
 * current output and the kept lines, and Writer::mutex guards only the queue. Log::init() must
 * come before ordinary lines and Log::drain() after the last of them, since lines outside that
 * span are not written.
 */
#include "log.h"
#include "foundation/utils/dir_utils.h"
#include "foundation/utils/log_redactor.h"

#include <ravlen_mds/util/json.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <utility>
#include <variant>

QString logdetail::logText(const nlohmann::ordered_json &value)
{
    // Indent -1 keeps the JSON on one line, and the replace handler substitutes invalid UTF-8
    // where the default would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

struct OpenFile {
    QString supportDir;
    QString legacyLogDir;
    QString path;
};
struct Line {
    QString text;
};
struct Stop {};
using WriterMessage = std::variant<OpenFile, Line, Stop>;

// Local time with milliseconds, and the microseconds when there are any.
QByteArray timeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const qint64 us =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000);
    QByteArray stamp = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    // The remainder is padded to three digits to extend the milliseconds: 123045 microseconds past
    // the second gives ".123" and then "045".
    const int micros = int(us % 1000);
    if (micros != 0)
        stamp += QByteArray::number(micros).rightJustified(3, '0');
    return stamp;
}

std::mutex &outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by outputMutex(): init and drain may race with lines from other threads.
std::unique_ptr<LogFileOutput> &output()
{
    static std::unique_ptr<LogFileOutput> instance;
    return instance;
}

Q_LOGGING_CATEGORY(uiErrorCategory, "ravlen.uierror")

// Lines kept by keepUntilInit until the writer starts; guarded by outputMutex().
QStringList &keptLines()
{
    static QStringList lines;
    return lines;
}

} // namespace

struct LogFileOutput::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<WriterMessage> queue;
    std::thread thread;

    void post(WriterMessage message)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(message));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        wake.notify_one();
    }

    // The file is local to this function, which keeps it on the writer thread alone.
    void run()
    {
        QFile file;
        bool running = true;
        std::deque<WriterMessage> batch;
        while (running) {
            {
                std::unique_lock lock(mutex);
                // The predicate covers spurious wake-ups and messages posted before the wait
                // began.
                wake.wait(lock, [this] { return !queue.empty(); });
                // Takes the whole queue at once, so the lock is free during file work and post()
                // never waits for the disk.
                batch.swap(queue);
            }
            for (WriterMessage &message : batch) {
                if (auto *open = std::get_if<OpenFile>(&message)) {
                    if (file.isOpen() || open->path.isEmpty())
                        continue;
                    // Creating the folder and copying old logs happen here, so a slow copy holds
                    // up the writer and not the caller of init().
                    LogFileOutput::logDirPath(open->supportDir, open->legacyLogDir);
                    file.setFileName(open->path);
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                        qWarning("log file cannot be opened: %s", qPrintable(open->path));
                } else if (auto *line = std::get_if<Line>(&message)) {
                    if (!file.isOpen())
                        continue;
                    // The stamp is the time of writing, which can be later than the log call when
                    // the queue is long.
                    QByteArray out = timeStamp();
                    out += "============== ";
                    out += line->text.toUtf8();
                    out += '\n';
                    file.write(out);
                } else {
                    // Lines queued ahead of the stop message are already written; anything behind
                    // it is discarded.
                    running = false;
                    break;
                }
            }
            // Without this the next swap would put the handled messages back into the queue.
            batch.clear();
            // Once per batch, so a crash loses at most the lines still queued.
            if (file.isOpen())
                file.flush();
        }
        file.close();
    }
};

LogFileOutput::LogFileOutput() = default;

LogFileOutput::~LogFileOutput()
{
    // Destroying a thread that is still joinable would terminate the process.
    stop();
}

void LogFileOutput::init(const QString &supportDir, const QString &legacyLogDir,
                         const QString &path)
{
    if (_writer)
        return;
    _path = path;
    _writer = std::make_unique<Writer>();
    // The path goes first, before any line can be queued.
    _writer->post(OpenFile{supportDir, legacyLogDir, path});
    // The raw pointer stays valid because stop() joins the thread before it releases the Writer.
    _writer->thread = std::thread([writer = _writer.get()] { writer->run(); });
}

void LogFileOutput::sendMessage(const QString &line)
{
    if (line.isEmpty() || !_writer)
        return;
    _writer->post(Line{line});
}

void LogFileOutput::stop()
{
    if (!_writer)
        return;
    // The queue is first in, first out, so the stop message lands behind every line posted before
    // it.
    _writer->post(Stop{});
    if (_writer->thread.joinable())
        _writer->thread.join();
    _writer.reset();
}

QString LogFileOutput::path() const
{
    return _path;
}

QString LogFileOutput::logDirPath(const QString &supportDir, const QString &legacyLogDir)
{
    const QString dir = supportDir + QStringLiteral("/logs");
    // A missing folder is the only sign that old logs still have to be copied; creating it
    // elsewhere beforehand would suppress the copy.
    if (!QDir(dir).exists()) {
        if (!legacyLogDir.isEmpty())
            DirUtils::migrateLegacyDirectory(legacyLogDir, dir);
        if (!QDir(dir).exists())
            QDir().mkpath(dir);
    }
    return dir;
}

QString LogFileOutput::fileName(const QDate &date)
{
    return QStringLiteral("ravlen_log_") + date.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".txt");
}

void Log::init(const QString &supportDir, const QString &legacyLogDir, const QDate &today)
{
    std::lock_guard lock(outputMutex());
    auto &out = output();
    if (out)
        return;
    out = std::make_unique<LogFileOutput>();
    // Only the text of the path is built here; the writer thread creates the folder through
    // logDirPath().
    const QString dir = supportDir + QStringLiteral("/logs");
    out->init(supportDir, legacyLogDir, dir + QLatin1Char('/') + LogFileOutput::fileName(today));
    // The list is emptied even with saving off, in which case the kept lines are dropped. They
    // were stored unredacted, hence the redaction below.
    const QStringList kept = std::exchange(keptLines(), {});
    if (saveLogs()) {
        for (const QString &line : kept)
            out->sendMessage(LogRedactor::redact(line));
    }
}

void Log::keepUntilInit(const QString &message)
{
    const QString line = LogRedactor::redact(message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    {
        std::lock_guard lock(outputMutex());
        // Check and append share one lock, so init() cannot start the writer in between and leave
        // this line stranded in the list.
        if (!output()) {
            keptLines().append(message);
            return;
        }
    }
    // Must stay outside the block above: _saveLog() locks the same non-recursive mutex and would
    // deadlock.
    Log::e(message);
}

void Log::drain()
{
    std::unique_ptr<LogFileOutput> stopping;
    {
        std::lock_guard lock(outputMutex());
        // Moved out under the lock but stopped outside it, so other threads that log are not held
        // up by the join. They find no output and drop their lines.
        stopping = std::move(output());
    }
    if (stopping)
        stopping->stop();
}

QString Log::logFilePath()
{
    std::lock_guard lock(outputMutex());
    return output() ? output()->path() : QString();
}

void Log::_saveLog(const QString &message, const std::optional<QString> &error,
                   const std::optional<QString> &stackTrace)
{
    QString line = message;
    if (error)
        line += QStringLiteral("\r\nerrorMsg:") + *error;
    if (stackTrace)
        line += QStringLiteral("\r\nstackTrace:") + *stackTrace;
    // One line holds at most kMaxLineChars. Redacting a line of many megabytes would stall
    // the caller, so only a generous head is redacted; the cut falls far behind what is kept.
    constexpr qsizetype kMaxLineChars = 65536;
    // Measured before any cut, so the note at the end reports the full length.
    const qsizetype fullSize = line.size();
    if (fullSize > 4 * kMaxLineChars)
        line.truncate(4 * kMaxLineChars);
    // The error and the trace often quote a request, so they are redacted with the message.
    line = LogRedactor::redact(line);
    if (fullSize > kMaxLineChars && line.size() > kMaxLineChars) {
        // Sizes count UTF-16 units. If the last unit kept would be the first half of a surrogate
        // pair, the cut moves one back so the pair is not split.
        line.truncate(line.at(kMaxLineChars - 1).isHighSurrogate() ? kMaxLineChars - 1 : kMaxLineChars);
        line += QStringLiteral("... (line cut, %1 characters in all)").arg(fullSize);
    }
    // Taken only after the redaction, so a long scan on one thread does not block the others.
    std::lock_guard lock(outputMutex());
    if (output())
        output()->sendMessage(line);
}

void Log::handleUiError(const UiErrorReport &report)
{
    // A missing symbol icon gets one short line and no console warning; any other status or path
    // is reported in full.
    if (report.httpStatus == 404 && report.imageUrl.isValid()
        && report.imageUrl.path().startsWith(QStringLiteral("/webtrader/symbol_icons/"))) {
        Log::d(QStringLiteral("Symbol icon missing (404): ") + report.imageUrl.toString());
        return;
    }
    // The console line bypasses _saveLog(), so it needs its own redaction. It is printed even with
    // saving off.
    const QString dump = LogRedactor::redact(report.context + QLatin1Char('\n') + report.exception
                                             + QLatin1Char('\n') + report.stackTrace);
    // Under its own category, so the toolkit's message hook does not report this line again.
    qCWarning(uiErrorCategory).noquote() << dump;
    Log::e(QStringLiteral("UiError==================") + report.context + QLatin1Char('\n')
               + report.exception,
           report.exception, report.stackTrace);
}

QString StateMixed::stateLine(const char *hook, const QString &tag) const
{
    // A screen that is not a QObject falls back to the typeid name, whose form depends on the
    // compiler.
    const auto *object = dynamic_cast<const QObject *>(this);
    const QString className = object ? QString::fromLatin1(object->metaObject()->className())
                                     : QString::fromLatin1(typeid(*this).name());
    // The hashed address is the same for each hook of one object, which lets its init and dispose
    // lines be paired.
    return className + QLatin1String(hook) + tag
        + QString::number(qHash(static_cast<const void *>(this)));
}

void StateMixed::onInitState(const QString &tag) const
{
    // Log::d() checks this too, but only after its argument is built; testing first avoids
    // composing the line for nothing.
    if (Log::saveLogs())
        Log::d(stateLine("--initState ", tag));
}

void StateMixed::onBuild(const QString &tag) const
{
    // The default tag is empty, so a build is logged only by screens that pass one.
    if (!tag.isEmpty() && Log::saveLogs())
        Log::d(stateLine("--build ", tag));
}

void StateMixed::onDispose(const QString &tag) const
{
    if (Log::saveLogs())
        Log::d(stateLine("--dispose ", tag));
}
