#pragma once

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

// The hooks for errors that nothing else catches, installed once by main before start-up.
// Each logs the error and lets the process go on; none shows anything to the user.
namespace ErrorHooks {

// Prefixes that tell the log reader which hook caught an error.
inline const QString kPlatformPrefix = QStringLiteral("Platform=======");
inline const QString kZonePrefix = QStringLiteral("Zone===============");

// Routes the toolkit's own warnings and criticals (layout, painting, widget build problems) to
// Log::handleUiError and keeps the previous handler's console output. Also sets the terminate
// handler, the last resort for an exception that leaves a noexcept boundary.
void install();

// Delivers an event and logs, under kPlatformPrefix, an exception that a slot or an event
// handler let escape; the event then counts as not handled and the loop goes on.
bool deliverGuarded(const std::function<bool()> &deliver);

// Awaits a coroutine that nobody else awaits; an exception it lets escape is logged under
// kZonePrefix instead of vanishing with the task.
void runGuarded(QCoro::Task<> task);

// The text and the kind of a caught exception, for the log.
QString describe(const std::exception_ptr &error);

} // namespace ErrorHooks

// The terminal's application object: every event goes through ErrorHooks::deliverGuarded, so
// an exception thrown in a slot is logged instead of unwinding through Qt's event loop.
class TerminalApplication final : public QApplication
{
public:
    TerminalApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};
