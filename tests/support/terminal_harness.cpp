#include "support/terminal_harness.h"

#include "support/spin.h"
#include "support/test_ca.h"
#include "support/throwaway_home.h"

#include "app/start_up.h"
#include "bridge/business_manager.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/main_sign_out.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "foundation/storage/database/database_manager.h"
#include "foundation/storage/preference_file.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <simserver/sim_server.h>

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// Sign-ins and sign-outs run over a real TLS server: generous, they pass in well under a second.
constexpr int kStartUpLimitMs = 20000;
constexpr int kSignInLimitMs = 30000;

bool isMainPage(const QWidget *page)
{
    return page && page->objectName() == QLatin1String("mainIndexPage");
}

} // namespace

Terminal &Terminal::instance()
{
    static Terminal terminal;
    return terminal;
}

Terminal::Terminal()
{
    // A remembered sign-in goes to the one keyring every test process of the run shares: held
    // for the process, as the other Secret Service tests hold it, so none reads this one's.
    static KeyringTurn keyring;
    if (!keyring.taken()) {
        _problem = QStringLiteral("the shared keyring's lock was not taken");
        return;
    }
    mds::TlsSettings::instance().setExtraCaFile(testPki().caCert);
    // Both live until the process ends, as the terminal's do.
    static QTemporaryDir support;
    _supportDir = support.path();
    _startUp = new StartUp(_supportDir);
    static QCoro::Task<> running = _startUp->start();
    StartUp *startUp = _startUp;
    if (!spinUntil([startUp] { return (startUp->window() && startUp->app()) || startUp->failedStep(); },
                   kStartUpLimitMs)
        || !startUp->window() || !startUp->app()) {
        _problem = startUp->failedStep() ? *startUp->failedStep() + QStringLiteral(": ") + startUp->failure()
                                         : QStringLiteral("the start-up did not finish");
        return;
    }
    if (!spinUntil([startUp] { return startUp->firstFrameShown(); }, kStartUpLimitMs))
        _problem = QStringLiteral("the root window's first frame was not drawn");
}

QWidget *Terminal::window() const
{
    return _startUp ? _startUp->window() : nullptr;
}

QWidget *Terminal::topPage() const
{
    Navigator *navigator = Navigator::root();
    return navigator ? navigator->topPage() : nullptr;
}

SignInPageDesktop *Terminal::signInPage() const
{
    return qobject_cast<SignInPageDesktop *>(topPage());
}

void Terminal::reopenStores()
{
    // Unit tests of the process open the preference store, the database and the log writer on
    // temporary folders of their own and close them again; the terminal would then keep its
    // sign-ins and certificates in a folder that is gone. What its start-up opened comes back.
    const QString folder = QDir(_supportDir).canonicalPath();
    const auto inFolder = [&folder](const QString &path) {
        return !path.isEmpty() && QFileInfo(path).dir().canonicalPath() == folder;
    };
    SpUtils &preferences = SpUtils::instance();
    if (!preferences.preferences() || !inFolder(preferences.preferences()->path())) {
        if (!QCoro::waitFor(preferences.init(_supportDir)))
            ADD_FAILURE() << "the terminal's preference store did not open again";
        LocalSettings::instance().reload();
        Session::instance().reload();
    }
    if (QDir(DatabaseManager::directory()).canonicalPath() != QDir(folder).filePath(QStringLiteral("db"))
        && !DatabaseManager::initDatabase(_supportDir, {}, StartUp::certificateKeyStore()))
        ADD_FAILURE() << "the terminal's database did not open again";
    if (!inFolder(QFileInfo(Log::logFilePath()).absolutePath())) {
        Log::drain();
        Log::setSaveLogs(AppConfigs::instance().saveLogs());
        Log::init(_supportDir);
    }
}

SignInPageDesktop *Terminal::openSignInPage()
{
    if (!signOut())
        ADD_FAILURE() << "the main window left open by an earlier test did not sign out";
    reopenStores();
    // The state the terminal opens in: no service client, no one signed in, and no sign-in an
    // earlier test remembered (it would refill the form with that test's server).
    BusinessManager::instance().clear();
    Session &session = Session::instance();
    session.loginDone = false;
    session.mainPageReady = false;
    session.userInfo() = UserInfo();
    Session::SaveParts all;
    all.all = true;
    session.saveUserInfo(all);
    session.setStorageDisplayHost(QString());
    drainEvents();
    Navigator *navigator = Navigator::root();
    if (!navigator)
        return nullptr;
    // The terminal's window has the keyboard, as when it opens: a window an earlier test of the
    // process showed and closed took the activation with it, and the offscreen platform hands it
    // back to no one.
    if (QWidget *root = window(); root && QApplication::activeWindow() != root) {
        root->activateWindow();
        if (!spinUntil([root] { return QApplication::activeWindow() == root; }))
            ADD_FAILURE() << "the terminal's window did not become the active one";
    }
    // The sign-in page left from an earlier test answers the whole process's certificate
    // requests: a sign-in of another suite that needed a certificate left its dialog open over
    // the window.
    if (QWidget *root = window()) {
        for (OverlayDialog *dialog : root->findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        drainEvents();
    }
    auto *page = new SignInPageDesktop;
    _signInToasts.clear();
    QObject::connect(&page->viewModel(), &SignInViewModel::toastRequested, page,
                     [this](const QString &text) { _signInToasts << text; });
    navigator->pushAndRemoveAll(page, QStringLiteral("SignInPageDesktop"));
    if (!spinUntil([this] { return signInPage() && signInPage()->isVisible(); }))
        return nullptr;
    return signInPage();
}

void Terminal::fillSignInForm(const QString &login, const QString &password, const QString &host)
{
    SignInPageDesktop *page = signInPage();
    if (!page) {
        ADD_FAILURE() << "no sign-in page to type into";
        return;
    }
    QTest::keyClicks(page->nameField(), login);
    QTest::keyClicks(page->pwdField(), password);
    QTest::keyClicks(page->hostField(), host);
}

QWidget *Terminal::signIn(const QString &host, const QString &login, const QString &password)
{
    if (!signInPage() && !openSignInPage())
        return nullptr;
    SignInPageDesktop *page = signInPage();
    page->nameField()->clear();
    page->pwdField()->clear();
    page->hostField()->clear();
    fillSignInForm(login, password, host);
    QTest::keyClick(page->pwdField(), Qt::Key_Return);
    if (!spinUntil([this] { return isMainPage(topPage()) && Session::instance().mainPageReady; }, kSignInLimitMs))
        return nullptr;
    drainEvents();
    return mainPage();
}

QString Terminal::signInRefused(const QString &host, const QString &login, const QString &password)
{
    if (!signInPage() && !openSignInPage())
        return QStringLiteral("no sign-in page");
    QPointer<SignInPageDesktop> page = signInPage();
    page->nameField()->clear();
    page->pwdField()->clear();
    page->hostField()->clear();
    fillSignInForm(login, password, host);
    QTest::keyClick(page->pwdField(), Qt::Key_Return);
    // The press starts the sign-in at once; it has ended when the form takes input again.
    spinUntil([&] { return !page || mainPage() || !page->viewModel().isLoggingIn; }, kSignInLimitMs);
    drainEvents();
    if (!page || mainPage())
        return QString();
    return page->viewModel().errorMessage().text;
}

QWidget *Terminal::mainPage() const
{
    QWidget *page = topPage();
    return isMainPage(page) ? page : nullptr;
}

MainIndexPage *Terminal::mainIndexPage() const
{
    return qobject_cast<MainIndexPage *>(mainPage());
}

MarketWatchPage *Terminal::marketWatch() const
{
    MainIndexPage *page = mainIndexPage();
    return page && page->panel() ? page->panel()->marketColumn() : nullptr;
}

TradeViewModelDesktop *Terminal::marketWatchViewModel() const
{
    MarketWatchPage *column = marketWatch();
    return column && column->listPage() ? column->listPage()->viewModel() : nullptr;
}

mds::RavlenClientBiz *Terminal::serviceClient()
{
    // The one holder of the signed-in client; the screens send through it too.
    return BusinessManager::instance().biz();
}

TopTitleBarWidget *Terminal::titleBar() const
{
    QWidget *page = mainPage();
    return page ? page->findChild<TopTitleBarWidget *>() : nullptr;
}

bool Terminal::signOut()
{
    if (!mainPage())
        return !MainSignOut::running() || spinUntil([] { return !MainSignOut::running(); }, kSignInLimitMs);
    TopTitleBarWidget *bar = titleBar();
    if (!bar)
        return false;
    bar->_logOut();
    return spinUntil([this] { return !MainSignOut::running() && signInPage() != nullptr; }, kSignInLimitMs);
}

} // namespace testsupport
