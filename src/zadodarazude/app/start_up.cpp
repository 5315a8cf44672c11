#include "app/start_up.h"

#include "app/app_configs.h"
#include "app/root_window.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>

namespace {

void onTerminate()
{
    // The last line support sees when something escaped every boundary.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            std::fprintf(stderr, "uncaught exception: %s\n", ex.what());
        } catch (...) {
            std::fprintf(stderr, "uncaught exception of unknown type\n");
        }
    }
    std::abort();
}

} // namespace

void StartUp::step(const QString &name)
{
    _steps << name;
}

QWidget *StartUp::run()
{
    std::set_terminate(onTerminate);
    step(QStringLiteral("errorHandlers"));
    // An edition file that cannot be read leaves every option at its default; the failure is
    // logged and the terminal still starts.
    AppConfigs::instance().whiteLabelConfigs.initCfg();
    step(QStringLiteral("whiteLabel"));
    auto *window = new RootWindow;
    window->setWindowTitle(RootWindow::defaultTitle());
    step(QStringLiteral("window"));
    window->show();
    window->activateWindow();
    step(QStringLiteral("rootApplication"));
    return window;
}

int runTerminal(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Ravlen"));
    QApplication::setOrganizationName(QStringLiteral("Ravlen"));
    StartUp startUp;
    std::unique_ptr<QWidget> window(startUp.run());
    const int code = app.exec();
    window.reset();
    return code;
}
