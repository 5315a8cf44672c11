#pragma once

#include "foundation/storage/database/database_manager.h"
#include "ui/process_exit.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QWidget;

class RavlenApp;
class RootWindow;

// The terminal's start-up order: each step is awaited before the next. The list records what
// ran, for the log and for tests. A step that fails stops the order: the error names the step,
// goes to the log and to a plain message, and the process ends with a non-zero code once the
// message is closed. Lives on the UI thread until the process ends.
class StartUp final
{
public:
    explicit StartUp(QString supportDir);
    ~StartUp();

    // Runs every step up to and including starting the root application.
    QCoro::Task<> start();
    QWidget *window() const;
    RavlenApp *app() const { return _app.get(); }
    const QStringList &stepsRun() const { return _steps; }
    // The step that failed and why; none while every step went through.
    const std::optional<QString> &failedStep() const { return _failedStep; }
    const QString &failure() const { return _failure; }
    QWidget *errorMessage() const { return _errorMessage.data(); }
    // The root window's first frame has been drawn.
    bool firstFrameShown() const { return _firstFrameShown; }

    // Pending log lines, preference writes and database handles go to disk before the
    // process ends.
    static void drainForExit();
    // Called once the root window's first frame has been drawn, when set.
    std::function<void()> onFirstFrame;
    // Where the certificate box key is kept: the preference store's secret entry, always with
    // the encrypt option, so a weak copy in the file never holds the key in the clear.
    static DatabaseManager::SecretPreferences certificateKeyStore();

private:
    using StepRun = QCoro::Task<QString> (StartUp::*)();
    QCoro::Task<QString> errorHandlers();
    QCoro::Task<QString> preferences();
    QCoro::Task<QString> packageInfo();
    QCoro::Task<QString> whiteLabel();
    QCoro::Task<QString> clientInfo();
    QCoro::Task<QString> skin();
    QCoro::Task<QString> database();
    QCoro::Task<QString> messages();
    QCoro::Task<QString> connectivity();
    QCoro::Task<QString> logger();
    QCoro::Task<QString> setUpWindow();
    QCoro::Task<QString> rootApplication();
    void fail(const QString &step, const QString &error);

    QString _supportDir;
    QStringList _steps;
    std::unique_ptr<RootWindow> _window;
    std::unique_ptr<RavlenApp> _app;
    std::optional<QString> _failedStep;
    QString _failure;
    QPointer<QWidget> _errorMessage;
    bool _firstFrameShown = false;
};

// main(): start-up, then the event loop; drains pending writes before returning.
int runTerminal(QApplication &app);
