#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

class QApplication;
class QWidget;

// The terminal's start-up order: each step is awaited before the next. The list records
// what ran, for the log and for tests. Lives on the UI thread until the process ends.
class StartUp final
{
public:
    explicit StartUp(QString supportDir);
    ~StartUp();

    // Runs every step up to and including showing the window.
    QCoro::Task<> start();
    QWidget *window() const { return _window.get(); }
    const QStringList &stepsRun() const { return _steps; }

    // Pending log lines, preference writes and database handles go to disk before the
    // process ends.
    static void drainForExit();

private:
    void step(const QString &name);
    QString _supportDir;
    QStringList _steps;
    std::unique_ptr<QWidget> _window;
};

// main(): start-up, then the event loop; drains pending writes before returning.
int runTerminal(QApplication &app);
