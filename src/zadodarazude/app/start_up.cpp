#include "app/start_up.h"

#include "app/app_configs.h"
#include "app/app_theme_binding.h"
#include "app/local_settings.h"
#include "app/ravlen_app.h"
#include "app/root_window.h"
#include "app/session.h"
#include "common/languages/multi_language.h"
#include "common/mds/display_name_environment.h"
#include "common/network/net_work_utils.h"
#include "common/storage/chart_meta_store.h"
#include "common/storage/database/database_manager.h"
#include "common/storage/secret_vault/secret_vault.h"
#include "common/storage/sp_utils.h"
#include "common/system/resume_trace.h"
#include "common/system/system_utils.h"
#include "common/ui/first_frame.h"
#include "common/utils/app_utils.h"
#include "common/utils/client_info_utils.h"
#include "common/utils/log.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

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

struct StepEntry {
    const char *name;
    QCoro::Task<QString> (StartUp::*run)();
};

} // namespace

StartUp::StartUp(QString supportDir) : _supportDir(std::move(supportDir)) {}

StartUp::~StartUp()
{
    // The application's watches point into the window: they go first.
    _app.reset();
    _window.reset();
}

QWidget *StartUp::window() const
{
    return _window.get();
}

QCoro::Task<> StartUp::start()
{
    static const StepEntry steps[] = {
        {"errorHandlers", &StartUp::errorHandlers}, {"preferences", &StartUp::preferences},
        {"packageInfo", &StartUp::packageInfo},     {"whiteLabel", &StartUp::whiteLabel},
        {"clientInfo", &StartUp::clientInfo},       {"skin", &StartUp::skin},
        {"database", &StartUp::database},           {"messages", &StartUp::messages},
        {"connectivity", &StartUp::connectivity},   {"logger", &StartUp::logger},
        {"window", &StartUp::setUpWindow},               {"rootApplication", &StartUp::rootApplication},
    };
    for (const StepEntry &entry : steps) {
        const QString name = QString::fromLatin1(entry.name);
        QString error;
        try {
            error = co_await (this->*entry.run)();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (!error.isEmpty()) {
            fail(name, error);
            co_return;
        }
        _steps << name;
    }
}

void StartUp::fail(const QString &step, const QString &error)
{
    _failedStep = step;
    _failure = error;
    const QString line = QStringLiteral("StartUp: step \"%1\" failed: %2").arg(step, error);
    std::fprintf(stderr, "%s\n", qPrintable(line));
    // Lines before the logger step are otherwise lost: start the writer for this one, under the
    // user's log setting as the logger step would.
    AppConfigs::instance().syncLogSaving();
    Log::init(_supportDir);
    Log::e(line);
    Log::drain();

    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Start-up failed"),
                                QStringLiteral("The terminal could not start: step \"%1\" failed.\n\n%2").arg(step, error),
                                QMessageBox::Close);
    box->setObjectName(QStringLiteral("startUpError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a window the process would stay up with nothing on screen: it ends once the
    // message is read.
    QObject::connect(box, &QMessageBox::finished, box, [] {
        if (exitHook)
            exitHook(1);
        else
            QCoreApplication::exit(1);
    });
    _errorMessage = box;
    box->show();
}

QCoro::Task<QString> StartUp::errorHandlers()
{
    std::set_terminate(onTerminate);
    co_return QString();
}

QCoro::Task<QString> StartUp::preferences()
{
    // An unreadable preference file is handled inside the store: every read gives its default.
    const bool prefsOpen = co_await SpUtils::instance().init(_supportDir);
    if (!prefsOpen)
        Log::e(QStringLiteral("StartUp: the preference store could not be opened"));
    LocalSettings::instance().reload();
    Session::instance().reload();
    ChartMetaStore::setUserSuffixSource([] { return Session::instance().userInfo().distinguish(); });
    co_return QString();
}

QCoro::Task<QString> StartUp::packageInfo()
{
    co_await AppUtils::instance().ensurePackageInfoInitialized();
    co_return QString();
}

QCoro::Task<QString> StartUp::whiteLabel()
{
    // An edition file that cannot be read leaves every option at its default; the failure is
    // logged and the terminal still starts.
    AppConfigs::instance().whiteLabelConfigs.initCfg();
    co_return QString();
}

QCoro::Task<QString> StartUp::clientInfo()
{
    co_await ClientInfoUtils::initialize();
    co_return QString();
}

QCoro::Task<QString> StartUp::skin()
{
    if (initSkin)
        initSkin();
    else
        initAppTheme();
    co_return QString();
}

QCoro::Task<QString> StartUp::database()
{
    DatabaseManager::SecretPreferences secrets;
    secrets.read = [](QString key) -> QCoro::Task<QString> { co_return SpUtils::instance().getString(key); };
    secrets.write = [](QString key, QString value) -> QCoro::Task<bool> {
        const bool written = co_await SpUtils::instance().setString(key, value);
        co_return written;
    };
    secrets.keyMayBeCreated = [] {
        const SecretVault &vault = SecretVault::instance();
        return !vault.retryable() && (vault.available() || vault.unsupported());
    };
    if (!DatabaseManager::initDatabase(_supportDir, {}, std::move(secrets)))
        co_return QStringLiteral("the database folder under %1 could not be made").arg(_supportDir);
    co_return QString();
}

QCoro::Task<QString> StartUp::messages()
{
    const MultiLanguage language = LocalSettings::instance().languageUsed();
    co_await MultiLanguage::loadMessage(language);
    MultiLanguage::updateBy(language);
    co_return QString();
}

QCoro::Task<QString> StartUp::connectivity()
{
    co_await NetWorkUtils::instance().currentConnectionStatus();
    co_return QString();
}

QCoro::Task<QString> StartUp::logger()
{
    Log::setSaveLogs(AppConfigs::instance().saveLogs());
    Log::init(_supportDir);
    co_return QString();
}

QCoro::Task<QString> StartUp::setUpWindow()
{
    _window = std::make_unique<RootWindow>();
    _window->setWindowTitle(RootWindow::defaultTitle());
    _window->centerOnScreen();
    _window->show();
    _window->activateWindow();
    _window->setFocus();
    SystemUtils::keepScreenOn();
    co_return QString();
}

QCoro::Task<QString> StartUp::rootApplication()
{
    installAppDisplayNameEnvironment();
    _app = std::make_unique<RavlenApp>(_window.get());
    afterFirstFrame(_window.get(), [this] {
        _firstFrameShown = true;
        ResumeTrace::instance();
    });
    co_return QString();
}

void StartUp::drainForExit()
{
    Log::drain();
    SpUtils::instance().flush();
    DatabaseManager::drain();
}

int runTerminal(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Ravlen"));
    QApplication::setOrganizationName(QStringLiteral("Ravlen"));
    StartUp startUp(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    auto running = startUp.start();
    const int code = app.exec();
    StartUp::drainForExit();
    return code;
}
