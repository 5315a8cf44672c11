#include "app/start_up.h"

#include "app/app_configs.h"
#include "app/local_settings.h"
#include "app/root_window.h"
#include "app/session.h"
#include "common/languages/multi_language.h"
#include "common/storage/chart_meta_store.h"
#include "common/storage/database/database_manager.h"
#include "common/storage/secret_vault/secret_vault.h"
#include "common/storage/sp_utils.h"
#include "common/utils/client_info_utils.h"
#include "common/utils/log.h"

#include <QApplication>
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

} // namespace

StartUp::StartUp(QString supportDir) : _supportDir(std::move(supportDir)) {}

StartUp::~StartUp() = default;

void StartUp::step(const QString &name)
{
    _steps << name;
}

QCoro::Task<> StartUp::start()
{
    std::set_terminate(onTerminate);
    step(QStringLiteral("errorHandlers"));

    const bool prefsOpen = co_await SpUtils::instance().init(_supportDir);
    if (!prefsOpen)
        Log::e(QStringLiteral("StartUp: the preference store could not be opened"));
    LocalSettings::instance().reload();
    Session::instance().reload();
    ChartMetaStore::setUserSuffixSource([] { return Session::instance().userInfo().distinguish(); });
    step(QStringLiteral("preferences"));

    // An edition file that cannot be read leaves every option at its default; the failure is
    // logged and the terminal still starts.
    AppConfigs::instance().whiteLabelConfigs.initCfg();
    step(QStringLiteral("whiteLabel"));

    co_await ClientInfoUtils::initialize();
    step(QStringLiteral("clientInfo"));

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
    DatabaseManager::initDatabase(_supportDir, {}, std::move(secrets));
    step(QStringLiteral("database"));

    const MultiLanguage language = LocalSettings::instance().languageUsed();
    co_await MultiLanguage::loadMessage(language);
    MultiLanguage::updateBy(language);
    step(QStringLiteral("messages"));

    Log::setSaveLogs(AppConfigs::instance().saveLogs());
    Log::init(_supportDir);
    step(QStringLiteral("logger"));

    _window = std::make_unique<RootWindow>();
    _window->setWindowTitle(RootWindow::defaultTitle());
    step(QStringLiteral("window"));
    _window->show();
    _window->activateWindow();
    step(QStringLiteral("rootApplication"));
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
