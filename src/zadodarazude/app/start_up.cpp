#include "app/start_up.h"

#include "app/app_context.h"

#include "state/app_configs.h"
#include "state/local_settings.h"
#include "app/app_theme_binding.h"
#include "app/error_hooks.h"
#include "app/global.h"
#include "app/market_watch_links.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "app/ravlen_app.h"
#include "app/root_window.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/announcements/announcement_runtime.h"
#include "business/chart/chart_command.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "bridge/business_manager.h"
#include "business/main/main_sign_out.h"
#include "business/main/main_state.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/market_watch_screen/one_click_order.h"
#include "app/app_state_utils.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/widgets/main_index_page.h"
#include "business/sign/webca/web_ca_client.h"
#include "state/session.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "foundation/extensions/string_fit_region.h"
#include "foundation/languages/language_state.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "bridge/display_name_environment.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/network_session.h"
#include "foundation/storage/database/database_manager.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "platform/resume_trace.h"
#include "platform/system_utils.h"
#include "ui/first_frame.h"
#include "ui/loading_animation.h"
#include "ui/overlay_host.h"
#include "foundation/utils/app_utils.h"
#include "foundation/models/client_info_utils.h"
#include "foundation/utils/log.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

struct StepEntry {
    const char *name;
    QCoro::Task<QString> (StartUp::*run)();
};

} // namespace

StartUp::StartUp(QString supportDir) : _supportDir(std::move(supportDir))
{
    // The composition (AppContext) comes first: the program and every test build it before a StartUp.
    Q_ASSERT(AppContext::current());
}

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
        if (ProcessExit *process = ProcessExit::filled())
            process->exit(1);
    });
    _errorMessage = box;
    box->show();
}

QCoro::Task<QString> StartUp::errorHandlers()
{
    ErrorHooks::install();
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
    initAppTheme();
    co_return QString();
}

QCoro::Task<QString> StartUp::database()
{
    if (!DatabaseManager::initDatabase(_supportDir, {}, certificateKeyStore()))
        co_return QStringLiteral("the database folder under %1 could not be made").arg(_supportDir);
    co_return QString();
}

QCoro::Task<QString> StartUp::messages()
{
    const MultiLanguage language = LocalSettings::instance().languageUsed();
    co_await MultiLanguage::loadMessage(language);
    MultiLanguage::updateBy(language);
    // Texts resolve against the locale, not the saved setting: without this the first screens
    // stay in US English until the user switches language.
    MessageTables::instance().setLocale(language.code());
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
        if (onFirstFrame)
            onFirstFrame();
    });
    co_return QString();
}

DatabaseManager::SecretPreferences StartUp::certificateKeyStore()
{
    DatabaseManager::SecretPreferences secrets;
    secrets.read = [](QString key) -> QCoro::Task<QString> {
        co_return SpUtils::instance().getString(key, SpUtils::encrypt);
    };
    secrets.write = [](QString key, QString value) -> QCoro::Task<bool> {
        const bool written = co_await SpUtils::instance().setString(key, value, SpUtils::encrypt);
        co_return written;
    };
    // Only a store that timed out may still hold a key it could not hand over. A permanent
    // failure (no session bus, no default collection) is like a missing store: the key lives
    // in the preference store's encrypted weak copy, so an empty read means none was made.
    secrets.keyMayBeCreated = [] { return !SecretVault::instance().retryable(); };
    return secrets;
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
    AppContext context;
    StartUp startUp(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    ErrorHooks::install();
    // Start-up benchmarks time the whole process up to the first frame: the terminal says when
    // it is drawn and ends there, writing what start-up wrote, as a normal close would.
    if (qEnvironmentVariableIsSet("RAVLEN_EXIT_AFTER_FIRST_FRAME"))
        startUp.onFirstFrame = [] {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        };
    // An error that escapes start-up or a later coroutine it awaits is logged, not lost.
    ErrorHooks::runGuarded(startUp.start());
    const int code = app.exec();
    StartUp::drainForExit();
    return code;
}
