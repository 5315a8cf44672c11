#pragma once

#include <QStringList>

class QApplication;
class QWidget;

// The terminal's start-up order: each step finishes before the next. Steps whose
// subsystems are not in the build yet are skipped; the list records what ran, for the
// log and for tests.
class StartUp final
{
public:
    // Runs every step up to and including showing the window; returns the window, owned
    // by the caller.
    QWidget *run();
    const QStringList &stepsRun() const { return _steps; }

private:
    void step(const QString &name);
    QStringList _steps;
};

// main(): start-up, then the event loop; drains pending writes before returning.
int runTerminal(QApplication &app);
