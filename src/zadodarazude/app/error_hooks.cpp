/*
 * Turns errors that would otherwise unwind or vanish into log or console output. install() puts
 * onQtMessage in front of the message handler already there and sets onTerminate,
 * TerminalApplication::notify sends events through deliverGuarded, and runGuarded wraps unawaited
 * coroutines in guard. The exception paths share describe() for their text, while Qt warnings and
 * criticals go to Log::handleUiError.
 */
#include "app/error_hooks.h"

#include "foundation/utils/log.h"

#include <QtGlobal>

#include <cstdio>
#include <typeinfo>

namespace ErrorHooks {

namespace {

QtMessageHandler g_previousHandler = nullptr;
// handleUiError writes a warning itself: that one must not come back here.
thread_local bool t_inHandler = false;

// The earlier handler gets the message first, whatever its type, so the filter below decides only
// about the extra report.
void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if ((type != QtWarningMsg && type != QtCriticalMsg) || t_inHandler
        || (context.category && qstrcmp(context.category, "ravlen.uierror") == 0))
        return;
    t_inHandler = true;
    Log::UiErrorReport report;
    report.exception = message;
    report.context = context.category && qstrcmp(context.category, "default") != 0
                         ? QString::fromUtf8(context.category)
                         : QStringLiteral("Qt");
    if (context.function)
        report.stackTrace = QStringLiteral("%1 (%2:%3)")
                                .arg(QString::fromUtf8(context.function),
                                     QString::fromUtf8(context.file ? context.file : ""),
                                     QString::number(context.line));
    Log::handleUiError(report);
    t_inHandler = false;
}

void onTerminate()
{
    // The last line support sees when something escaped every boundary.
    if (auto e = std::current_exception())
        std::fprintf(stderr, "uncaught exception: %s\n", qPrintable(describe(e)));
    std::abort();
}

// The task is taken by value, so it lives in this coroutine's frame for as long as the wait lasts.
QCoro::Task<> guard(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        const QString text = describe(std::current_exception());
        Log::e(kZonePrefix + text, text, QStringLiteral("(coroutine)"));
    }
}

} // namespace

void install()
{
    // A second installation would receive onQtMessage itself as the previous handler, and each
    // message would then recurse without end.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_previousHandler = qInstallMessageHandler(onQtMessage);
    std::set_terminate(onTerminate);
}

QString describe(const std::exception_ptr &error)
{
    // std::rethrow_exception needs a non-null pointer, so null is answered first.
    if (!error)
        return QStringLiteral("no exception");
    // Rethrowing recovers the concrete type that exception_ptr hides; a thrown int, for example,
    // lands in the last branch.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(e.what()), QString::fromLatin1(typeid(e).name()));
    } catch (...) {
        return QStringLiteral("exception of unknown type");
    }
}

bool deliverGuarded(const std::function<bool()> &deliver)
{
    try {
        return deliver();
    } catch (...) {
        const QString text = describe(std::current_exception());
        Log::e(kPlatformPrefix + text, text, QStringLiteral("(event delivery)"));
        return false;
    }
}

void runGuarded(QCoro::Task<> task)
{
    // The guard's own task may go: it keeps its frame until the awaited task has finished.
    auto running = guard(std::move(task));
}

} // namespace ErrorHooks

bool TerminalApplication::notify(QObject *receiver, QEvent *event)
{
    return ErrorHooks::deliverGuarded([&] { return QApplication::notify(receiver, event); });
}
