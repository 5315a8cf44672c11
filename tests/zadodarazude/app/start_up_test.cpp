#include "support/spin.h"
#include "zadodarazude/ui/registry_guard.h"

#include <state/app_configs.h>
#include <state/local_settings.h>
#include <app/root_window.h>
#include "app/app_context.h"
#include <app/start_up.h>
#include <state/session.h>
#include <foundation/languages/message_tables.h>
#include <foundation/storage/database/database_manager.h>
#include <foundation/storage/sp_utils.h>
#include <ui/navigator.h>
#include <ui/overlay_host.h>
#include <foundation/utils/log.h>

#include <QMessageBox>
#include <QScopeGuard>
#include <QPointer>
#include <QScreen>

#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StartUp, RunsTheStepsInOrderShowsTheWindowAndDrainsOnExit)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    // A second terminal in the process: the first one's root navigator comes back after.
    ScreenTestGuard screens;
    StartUp startUp(support.path());
    auto running = startUp.start();
    // A credential store that never answers costs at most its 3 s limit.
    ASSERT_TRUE(testsupport::spinUntil([&] { return startUp.window() != nullptr; }, 10000));

    const QStringList expected = {"errorHandlers", "preferences", "packageInfo", "whiteLabel", "clientInfo", "skin",
                                  "database", "messages", "connectivity", "logger", "window", "rootApplication"};
    EXPECT_EQ(startUp.stepsRun(), expected);
    QWidget *window = startUp.window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), RootWindow::defaultTitle());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    ASSERT_TRUE(startUp.app());
    EXPECT_TRUE(testsupport::spinUntil([&] { return startUp.firstFrameShown(); }, 5000));
    EXPECT_TRUE(OverlayHost::of(window));
    auto *root = qobject_cast<RootWindow *>(window);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->pages()->currentWidget()->objectName(), "signInPage");

    // With log saving on, a line written just before exit is on disk after the drain.
    Log::setSaveLogs(true);
    Log::i(QStringLiteral("start-up test: last line before exit"));
    const QString path = Log::logFilePath();
    ASSERT_FALSE(path.isEmpty());
    struct NotedExit final : ProcessExit {
        void exit(int code) override { exitCode = code; }
        std::optional<int> exitCode;
    } process;
    auto noted = AppContext::replaceForTest<ProcessExit>(process);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(testsupport::spinUntil([&] { return process.exitCode.has_value(); }, 2000));
    EXPECT_EQ(process.exitCode, 0);
    StartUp::drainForExit();
    Log::setSaveLogs(false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("start-up test: last line before exit"));
}

namespace {
QCoro::Task<> openPreferences(QString dir, bool *opened)
{
    *opened = co_await SpUtils::instance().init(dir);
}
} // namespace

TEST(StartUp, AFailingStepStopsTheOrderNamesTheStepAndExitsNonZero)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    // A file where the database folder must go: the database cannot be opened.
    QFile blocker(support.filePath("db"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The process's end, which the test must outlive.
    struct NotedExit final : ProcessExit {
        void exit(int code) override { exitCode = code; }
        std::optional<int> exitCode;
    } process;
    auto noted = AppContext::replaceForTest<ProcessExit>(process);
    const std::optional<int> &exitCode = process.exitCode;
    // The user's "save logs" setting is on in this support folder.
    bool opened = false;
    auto init = openPreferences(support.path(), &opened);
    ASSERT_TRUE(testsupport::spinUntil([&] { return opened; }, 10000));
    Session::instance().setEnableSaveLog(true);
    SpUtils::instance().flush();

    // A second terminal in the process: the first one's root navigator comes back after.
    ScreenTestGuard screens;
    const QString earlierLog = Log::logFilePath();
    StartUp startUp(support.path());
    auto running = startUp.start();
    ASSERT_TRUE(testsupport::spinUntil([&] { return startUp.failedStep().has_value(); }, 10000));
    EXPECT_EQ(*startUp.failedStep(), "database");
    EXPECT_EQ(startUp.stepsRun().last(), "skin");
    EXPECT_FALSE(startUp.stepsRun().contains("window"));
    EXPECT_EQ(startUp.window(), nullptr);

    auto *message = qobject_cast<QMessageBox *>(startUp.errorMessage());
    ASSERT_TRUE(message);
    // The message is application modal: left open by a failed check, it would take every click
    // of the tests after this one.
    const QPointer<QMessageBox> shown(message);
    const auto closeMessage = qScopeGuard([shown] {
        if (shown && shown->isVisible())
            shown->done(QMessageBox::Close);
    });
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains("\"database\""));
    // The process's log: in the support folder, unless an earlier terminal in the same process
    // started it elsewhere.
    QString logPath = earlierLog;
    if (logPath.isEmpty()) {
        const QDir logs(LogFileOutput::logDirPath(support.path()));
        const QStringList files = logs.entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        logPath = logs.filePath(files.first());
    }
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << logPath.toStdString();
    EXPECT_TRUE(log.readAll().contains("step \"database\" failed"));

    EXPECT_FALSE(exitCode) << "the process waits until the message is read";
    message->done(QMessageBox::Close);
    EXPECT_EQ(exitCode, 1);
    Session::instance().setEnableSaveLog(false);
    SpUtils::instance().flush();
    Log::setSaveLogs(false);
    DatabaseManager::drain();
    testsupport::drainEvents();
}

TEST(StartUp, TheSavedLanguageIsInUseFromTheFirstScreen)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    bool opened = false;
    auto init = openPreferences(support.path(), &opened);
    ASSERT_TRUE(testsupport::spinUntil([&] { return opened; }, 10000));
    LocalSettings::instance().setLanguageUsed(MultiLanguage::jaJP);
    SpUtils::instance().flush();
    MessageTables::instance().reset();  // texts resolve in US English, as in a fresh process
    // An edition without its own title: the title is the translated application name.
    WhiteLabelConfigs &edition = AppConfigs::instance().whiteLabelConfigs;
    edition = WhiteLabelConfigs();
    ASSERT_TRUE(edition.initFrom(R"({"run_as": 1, "RECORDS": [{"id": 1, "wl_language": "en_US"}]})"));

    // A second terminal in the process: the first one's root navigator comes back after.
    ScreenTestGuard screens;
    StartUp startUp(support.path());
    auto running = startUp.start();
    ASSERT_TRUE(testsupport::spinUntil([&] { return startUp.window() != nullptr; }, 10000));
    const MessageTable japanese = MessageTables::instance().table(QStringLiteral("ja_JP"));
    ASSERT_FALSE(japanese.value(QStringLiteral("wl_app_name")).isEmpty());
    EXPECT_EQ(MessageTables::instance().locale(), "ja_JP");
    EXPECT_EQ(startUp.window()->windowTitle(), japanese.value(QStringLiteral("wl_app_name")));
    EXPECT_EQ(translate(QStringLiteral("wl_app_name")), japanese.value(QStringLiteral("wl_app_name")));

    LocalSettings::instance().setLanguageUsed(MultiLanguage::enUS);
    SpUtils::instance().flush();
    MessageTables::instance().reset();
    edition = WhiteLabelConfigs();
    edition.initCfg();
    // The logger step started the writer on this test's folder; the next start-up starts its own.
    Log::drain();
    DatabaseManager::drain();
    testsupport::drainEvents();
}

TEST(StartUp, ABrokenEditionFileLeavesItsLineInTheLogOnceTheWriterStarts)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    Log::drain();
    WhiteLabelConfigs broken;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(broken.initFrom("{\"run_as\": 1, \"RECORDS\": ["));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("is not valid JSON"), std::string::npos) << console;

    Log::setSaveLogs(true);
    Log::init(support.path());
    const QString path = Log::logFilePath();
    Log::drain();
    Log::setSaveLogs(false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("white_label.json is not valid JSON")) << written.constData();
}
