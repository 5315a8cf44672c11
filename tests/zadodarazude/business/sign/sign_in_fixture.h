#pragma once

#include "support/simulated_server.h"
#include "support/spin.h"
#include "support/test_ca.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include "state/app_configs.h"
#include "state/session.h"
#include "business/sign/modules/back_office_sign_in_events.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/sign_in_follow_ups.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/storage/web_ca_store.h"
#include "ui/view_model_registry.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <simserver/sim_server.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace signfixture {

inline void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

// The sign-in page's half of the flow, without widgets: what the page does at each point
// where the view model hands control back, recorded for the tests.
class HeadlessPage final : public SignInProcess
{
public:
    explicit HeadlessPage(SignInViewModel &vm) : vm(vm) {}

    // The page's sign-in press: the form check, the saved access point, the platform sign-in.
    bool login()
    {
        const QString host = SignInViewModel::loginHost();
        if (!vm.checkLoginInput(host)) {
            vm.isLoggingIn = false;
            return false;
        }
        const QString accessPoint = HostMetaStore::lowestHost(host);
        if (!accessPoint.isEmpty()) {
            vm.signIn.edit().host = accessPoint;
            vm.signIn.notify();
        }
        if (!vm.isLoggingIn)
            vm.startLoginProcess();
        detach(vm.signInHalvex(this, false));
        return true;
    }

    void signInOldProcess() override
    {
        calls << QStringLiteral("old");
        detach(continueLegacy());
    }
    void signInNewProcess() override
    {
        calls << QStringLiteral("new");
        goToLoginAction(false);
    }
    void signInNewProcessAfterGetWLInfo() override
    {
        calls << QStringLiteral("newAfterWL");
        detach(afterWl());
    }
    void signIn2FAVerification() override
    {
        calls << QStringLiteral("2fa");
        detach(vm.sendPinCode2([this] { goToCodePage(); }, false));
    }
    QCoro::Task<> signInCheckCert() override
    {
        calls << QStringLiteral("cert");
        co_return;
    }

    QCoro::Task<> continueLegacy()
    {
        const bool ok = co_await vm.getWlSettings();
        if (!ok)
            co_return;
        if (AppConfigs::instance().serverKind > 0) {
            goToLoginAction(false);
            co_return;
        }
        const int state = co_await vm.getEnable2FA(false);
        twoFactorState = state;
        if (state == 1) {
            detach(vm.sendPinCode2([this] { goToCodePage(); }, false));
        } else if (state == 0) {
            goToLoginAction(false);
        } else if (state == -1) {
            vm.isLoggingIn = false;
        }
    }
    QCoro::Task<> afterWl()
    {
        const bool ok = co_await vm.getWlSettings(false, 0.9);
        if (ok)
            goToLoginAction(true);
    }
    void goToLoginAction(bool showLoading)
    {
        const auto onDone = [this] {
            ++done;
            vm.dismissLoadingAndCancelTimer();
        };
        if (!vm.loginUserInfo)
            detach(vm.signInLegacy(onDone, showLoading));
        else
            detach(vm.signInNew(onDone));
    }
    void goToCodePage()
    {
        ++codePage;
        vm.isLoggingIn = false;
    }

    SignInViewModel &vm;
    QStringList calls;
    int done = 0;
    int codePage = 0;
    int twoFactorState = 99;
};

// A sign-in against the simulated trading server and back office over TLS on 127.0.0.1,
// with the preferences in a temporary folder.
class SignInTest : public ::testing::Test
{
protected:
    static constexpr const char *kLogin = "demo1001";
    static constexpr const char *kPassword = "demo-pass-1001";

    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void SetUp() override
    {
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(dir->path())));
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        host = testsupport::hostOf(server);
        resetState();
        // The page keeps the host field's text as the login host and the access-point host.
        Session::instance().userInfo().displayHost = host;
        Session::instance().userInfo().hostUrl = host;
        vm = std::make_unique<SignInViewModel>();
        QObject::connect(vm.get(), &SignInViewModel::toastRequested, &receiver,
                         [this](const QString &text) { toasts << text; });
        page = std::make_unique<HeadlessPage>(*vm);
        fill(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    }

    void TearDown() override
    {
        page.reset();
        vm.reset();
        BusinessManager::instance().clear();
        resetState();
        testsupport::drainEvents();
        // Timers made on the test clock die before it.
        clock.reset();
        SpUtils::instance().flush();
    }

    mds::ManualClock &useManualClock()
    {
        clock = std::make_unique<mds::ManualClock>();
        clock->install();
        return *clock;
    }

    static void resetState()
    {
        Session &session = Session::instance();
        session.userInfo() = UserInfo();
        session.loginDone = false;
        session.newLoginProcess = false;
        // What the edition's settings in a sign-in reply set, as a process that never signed in
        // has it: the account value decimals and the flags would reach the next test's screens.
        session.showBuyingPower = true;
        session.showLeverageRatio = true;
        session.acctValueDecimals = 2;
        QBUrl::chartStorageApi = QBUrl::kDefaultChartStorageApi;
        AppConfigs &configs = AppConfigs::instance();
        configs.serverKindFromLoginReply = false;
        configs.applyEditionSettings(std::nullopt);
        SignInViewModel::loginTimeoutSeconds = 90;
        SignInViewModel::usesSigner = false;
        SignInHelper::clear();
        PFXFileViewModel::resetSigners();
        WebCaStore::reset();
        NetWorkUtils::instance().showErrorToast = true;
    }

    void fill(const QString &account, const QString &password)
    {
        SignIn form;
        form.account = account;
        form.password = password;
        form.host = host;
        vm->signIn.set(form);
        vm->rememberPassword.set(true);
    }

    // Presses sign-in and waits until the attempt is over one way or the other.
    bool signInAndWait(int limitMs = 20000)
    {
        page->login();
        return testsupport::spinUntil([&] { return page->done > 0 || !vm->isLoggingIn; }, limitMs);
    }

    int requestsTo(const QString &suffix) const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.path.endsWith(suffix) ? 1 : 0;
        return count;
    }
    const simserver::RestRecord *lastRequestTo(const QString &suffix) const
    {
        const simserver::RestRecord *found = nullptr;
        for (const auto &record : server->restRequests())
            if (record.path.endsWith(suffix))
                found = &record;
        return found;
    }

    // The fixture account's sign-in reply without the five user fields (an old-process host).
    void useOldProcessAccount()
    {
        simserver::SimAccount account;
        account.login = QStringLiteral("old2002");
        account.password = QStringLiteral("old-pass-2002");
        account.accountInfo = server->fixtures().accounts.front().accountInfo;
        account.accountInfo["AcctSetting"]["login"] = "old2002";
        server->fixtures().accounts.push_back(account);
        fill(account.login, account.password);
    }

    bool cleanFailure() const
    {
        return vm->canLogin() && !vm->isLoggingIn && !BusinessManager::instance().biz()
               && vm->signIn().host == host && !Session::instance().loginDone;
    }

    std::unique_ptr<mds::ManualClock> clock;
    std::unique_ptr<QTemporaryDir> dir;
    testsupport::SimulatedServer server;
    QString host;
    std::unique_ptr<SignInViewModel> vm;
    std::unique_ptr<HeadlessPage> page;
    QObject receiver;
    QStringList toasts;
};

} // namespace signfixture
