// The account's preferences over the signed-in terminal's TLS link to the simulated back office,
// on the own server and on a bridge: reads applied with their stamps and scope, the serial save
// queue and what it puts on the wire, refusals, failures, and a save cut off by an account switch
// or the sign-out.
#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "support/log_capture.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include <ravlen_mds/communication/http_requester.h>
#include <simserver/account_preference_desk.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::spinUntil;
using Desk = simserver::AccountPreferenceDesk;

const QString kPath = QStringLiteral("/BOAPI/v1/users/accountPreference");

class AccountPreferencesE2eTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.serverKind = GetParam();
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        ASSERT_TRUE(terminal.openSignInPage());
        if (GetParam() == 0)
            ASSERT_TRUE(terminal.signIn(testsupport::hostOf(*server)));
        else
            ASSERT_TRUE(terminal.signIn(testsupport::hostOf(*server), simserver::MtMode::kLogin,
                                        simserver::MtMode::kPassword));
        account = QBUrl::boDefaultLogin();
        ASSERT_FALSE(account.isEmpty());
        settings.clear();
        viewModel = makeViewModel();
    }
    void TearDown() override
    {
        if (viewModel)
            viewModel->cleanup();
        viewModel.reset();
        Session::instance().userInfo().defaultAccount = account;
        // Whatever is still on its way ends before the next test's server is up.
        EXPECT_TRUE(spinUntil([] { return HttpUtils::instance().loading().count() == 0; }, 10000));
        settings.clear();
        EXPECT_TRUE(terminal.signOut());
    }

    // A view model of the terminal's own, its toasts recorded.
    std::unique_ptr<MenuSettingsViewModel> makeViewModel()
    {
        MenuSettingsViewModel::Environment env = MenuSettingsViewModel::Environment::terminal();
        env.toast = [this](const QString &text) { toasts << text; };
        return std::make_unique<MenuSettingsViewModel>(std::move(env));
    }
    Desk &desk() { return server->preferenceDesk(); }

    // Reads and waits for the read's end; whether it was applied.
    bool read()
    {
        bool applied = false;
        bool complete = false;
        MenuSettingsViewModel::ReadOptions options;
        options.onComplete = [&complete] { complete = true; };
        viewModel->getAccountPreference([&applied] { applied = true; }, std::move(options));
        EXPECT_TRUE(spinUntil([&] { return complete; }, 10000));
        return applied;
    }

    struct Outcome {
        int succeeded = 0;
        int failed = 0;
        bool ended() const { return succeeded + failed > 0; }
    };
    std::shared_ptr<Outcome> save(const SettingsPreEntity &changes,
                                  std::shared_ptr<mds::CancelToken> token = {})
    {
        auto outcome = std::make_shared<Outcome>();
        MenuSettingsViewModel::SaveOptions options;
        options.cancelToken = std::move(token);
        options.onFailure = [outcome] { ++outcome->failed; };
        viewModel->saveAccountPreferenceChanges(changes, [outcome] { ++outcome->succeeded; }, std::move(options));
        return outcome;
    }
    std::shared_ptr<Outcome> saveBuilt(MenuSettingsViewModel::ChangeBuilder builder)
    {
        auto outcome = std::make_shared<Outcome>();
        MenuSettingsViewModel::SaveOptions options;
        options.onFailure = [outcome] { ++outcome->failed; };
        viewModel->enqueueAccountPreferenceSave(std::move(builder), [outcome] { ++outcome->succeeded; },
                                                std::move(options));
        return outcome;
    }
    static SettingsPreEntity change(const char *json)
    {
        return SettingsPreEntity::fromJson(Json::parse(json)).value();
    }
    int requestsOf(const QByteArray &method) const
    {
        int count = 0;
        for (const Desk::Logged &logged : server->preferenceDesk().requests())
            count += logged.method == method;
        return count;
    }
    // Every request ended at the terminal (the loading overlay counts them).
    static bool idle() { return HttpUtils::instance().loading().count() == 0; }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    SettingsDataManager &settings = SettingsDataManager::instance();
    std::unique_ptr<MenuSettingsViewModel> viewModel;
    QString account;
    QStringList toasts;
};

// An account that stored nothing reads "data" null: the default record stands under it. A save
// then sends the whole object: every record key, and what the back office held that the record
// does not know, unchanged.
TEST_P(AccountPreferencesE2eTest, AFirstEmptyReadAppliesTheDefaultsAndASaveSendsTheWholeObject)
{
    desk().forget(account);
    ASSERT_TRUE(read());
    EXPECT_EQ(settings.sound, false);  // "0" in the default record, on when merely absent
    EXPECT_EQ(settings.marketDepth, 1);
    EXPECT_EQ(settings.expandBuySellButtons, (std::map<int, bool>{{0, true}}));
    EXPECT_EQ(settings.timeZone, QStringLiteral("EST"));

    // A new view model (as after a sign-in) finds what the back office holds now.
    desk().store(account, Json::parse(R"({"sound": "1", "market_depth": "6", "server_only": {"kept": [1, 2]},
                                          "palette": {"dark": {}}})"));
    viewModel = makeViewModel();
    desk().clearLog();
    const auto saved = save(SettingsPreRecord::timeZoneChange(QStringLiteral("JST")));
    ASSERT_TRUE(spinUntil([&] { return saved->ended(); }, 10000));
    EXPECT_EQ(saved->succeeded, 1);
    EXPECT_EQ(saved->failed, 0);
    // The save's own read first, then the PUT.
    ASSERT_EQ(desk().requests().size(), 2u);
    EXPECT_EQ(desk().requests()[0].method, "GET");
    const Desk::Logged &put = desk().requests()[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path, kPath + QStringLiteral("?account=") + account);
    EXPECT_EQ(put.contentType, "application/json");
    ASSERT_TRUE(put.body.is_object());
    for (const QString &key : SettingsPreRecord::keys())
        EXPECT_TRUE(put.body.contains(key.toStdString())) << key.toStdString();
    EXPECT_EQ(put.body.size(), 28u);
    EXPECT_EQ(put.body["server_only"], Json::parse(R"({"kept": [1, 2]})"));
    EXPECT_EQ(put.body["timeZone"], "JST");
    EXPECT_EQ(put.body["sound"], "1");
    EXPECT_EQ(put.body["market_depth"], "6");
    EXPECT_EQ(put.body["palette"], "{\"dark\":{}}");
    // A key the server lacked goes as null (a non-empty first read has no default record).
    EXPECT_TRUE(put.body["skin"].is_null());
    EXPECT_EQ(desk().stored(account), put.body);
    // The save applies nothing by itself: its writer does, in its success callback.
    EXPECT_EQ(settings.timeZone, QStringLiteral("EST"));
    EXPECT_EQ(settings.sound, true);  // from the save's own read
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(" | ").toStdString();
}

// Two saves back to back: the second is built from the snapshot that holds the first; each
// success runs in turn.
TEST_P(AccountPreferencesE2eTest, TwoSavesBackToBackBuildOnEachOther)
{
    desk().store(account, Json::parse(R"({"sound": "1"})"));
    ASSERT_TRUE(read());
    desk().clearLog();
    std::vector<int> order;
    viewModel->saveAccountPreferenceChanges(SettingsPreRecord::timeZoneChange(QStringLiteral("HKT")),
                                            [&order] { order.push_back(1); });
    viewModel->enqueueAccountPreferenceSave(
        [](const SettingsPreEntity &current) {
            // Built when its turn comes: the first save is in the record by then.
            EXPECT_EQ(current.timeZone, QStringLiteral("HKT"));
            return Json{{"sound", "0"}};
        },
        [&order] { order.push_back(2); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }, 10000));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    const std::vector<Desk::Logged> puts = desk().puts(account);
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].body["timeZone"], "HKT");
    EXPECT_EQ(puts[0].body["sound"], "1");
    EXPECT_EQ(puts[1].body["timeZone"], "HKT");
    EXPECT_EQ(puts[1].body["sound"], "0");
    EXPECT_EQ(requestsOf("GET"), 0);  // the snapshot was there
    EXPECT_EQ(viewModel->keySeq(QStringLiteral("sound")), viewModel->appliedSeq());
}

// A read that was asked before a save of "sound" and answers after it keeps the saved sound and
// applies the rest: what the save's full object left null (every value the save sent is as new
// as the save). The per-key appliers see the merged record.
TEST_P(AccountPreferencesE2eTest, AnOlderReadNeverOverwritesANewerSave)
{
    desk().store(account, Json::parse(R"({"sound": "1", "night_mode": "1"})"));
    ASSERT_TRUE(read());
    QStringList nightModes;
    viewModel->setKeyApplier(QStringLiteral("night_mode"), [&nightModes](const SettingsPreEntity &record, bool) {
        nightModes << record.night_mode.value_or(QString());
    });
    // Another machine adds a toast duration meanwhile.
    desk().store(account, Json::parse(R"({"sound": "1", "night_mode": "1", "toast_duration": "9"})"));
    server->holdAnswers([](const simserver::RestRecord &r) { return r.method == "GET" && r.path == kPath; });
    bool readApplied = false;
    viewModel->getAccountPreference([&readApplied] { readApplied = true; });
    const qint64 readSeq = viewModel->requestSeq();
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
    const auto saved = save(change(R"({"sound": "0"})"));
    ASSERT_TRUE(spinUntil([&] { return saved->ended(); }, 10000));
    ASSERT_EQ(saved->succeeded, 1);
    EXPECT_GT(viewModel->keySeq(QStringLiteral("sound")), readSeq);
    EXPECT_EQ(viewModel->keySeq(QStringLiteral("toast_duration")), 0);  // sent as null
    settings.sound = false;  // what the save's writer applies
    nightModes.clear();
    server->holdAnswers({});
    EXPECT_EQ(server->releaseHeldAnswers(), 1);
    ASSERT_TRUE(spinUntil([&] { return readApplied; }, 10000));
    EXPECT_EQ(settings.sound, false);
    EXPECT_EQ(settings.toastDuration, 9);
    EXPECT_EQ(viewModel->snapshot()->object()["sound"], "0");
    EXPECT_EQ(viewModel->snapshot()->object()["toast_duration"], "9");
    EXPECT_EQ(viewModel->keySeq(QStringLiteral("toast_duration")), readSeq);
    EXPECT_EQ(nightModes, QStringList{QStringLiteral("1")});
}

// A reply for the account left behind changes nothing and calls nothing; the next account starts
// from an empty state.
TEST_P(AccountPreferencesE2eTest, AReplyForThePreviousAccountIsDropped)
{
    desk().store(account, Json::parse(R"({"sound": "1"})"));
    ASSERT_TRUE(read());
    const qint64 applied = viewModel->appliedSeq();
    desk().store(account, Json::parse(R"({"sound": "0", "timeZone": "JST"})"));
    server->holdAnswers([](const simserver::RestRecord &r) { return r.method == "GET" && r.path == kPath; });
    bool appliedLate = false;
    bool complete = false;
    MenuSettingsViewModel::ReadOptions options;
    options.onComplete = [&complete] { complete = true; };
    viewModel->getAccountPreference([&appliedLate] { appliedLate = true; }, std::move(options));
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
    Session::instance().userInfo().defaultAccount = account + QStringLiteral("B");
    server->holdAnswers({});
    server->releaseHeldAnswers();
    ASSERT_TRUE(spinUntil([&] { return complete; }, 10000));
    EXPECT_FALSE(appliedLate);
    EXPECT_EQ(settings.sound, true);
    EXPECT_EQ(settings.timeZone, QStringLiteral("EST"));
    EXPECT_EQ(viewModel->snapshot()->object()["sound"], "1");
    EXPECT_EQ(viewModel->appliedSeq(), applied);
    EXPECT_TRUE(toasts.isEmpty());

    // The other account's first read stands alone: "data" null brings the defaults.
    ASSERT_TRUE(read()) << toasts.join(" | ").toStdString();
    EXPECT_EQ(viewModel->settingsScope()->second, account + QStringLiteral("B"));
    EXPECT_EQ(settings.timeZone, QStringLiteral("EST"));
    EXPECT_EQ(settings.sound, false);
}

// Changes the record does not take never reach the wire; a refused PUT keeps everything as it
// was; bodies that are no preference object fail with a defined fallback.
TEST_P(AccountPreferencesE2eTest, RefusedChangesAndFailedSavesKeepTheStateAndCallOnFailure)
{
    desk().store(account, Json::parse(R"({"sound": "1"})"));
    ASSERT_TRUE(read());
    const Json before = viewModel->snapshot()->toJson();
    const qint64 soundStamp = viewModel->keySeq(QStringLiteral("sound"));
    desk().clearLog();
    {
        testsupport::LogCapture log;
        const auto unknown = saveBuilt([](const SettingsPreEntity &) { return Json{{"colour", "red"}}; });
        const auto null = saveBuilt([](const SettingsPreEntity &) { return Json{{"sound", nullptr}}; });
        ASSERT_TRUE(spinUntil([&] { return unknown->ended() && null->ended(); }, 10000));
        EXPECT_EQ(unknown->failed, 1);
        EXPECT_EQ(null->failed, 1);
        EXPECT_EQ(unknown->succeeded + null->succeeded, 0);
        const QString logged = log.loggedText();
        EXPECT_TRUE(logged.contains(QStringLiteral("Account preference save failed"))) << logged.toStdString();
        EXPECT_TRUE(logged.contains(QStringLiteral("Unknown preference change: colour"))) << logged.toStdString();
        EXPECT_TRUE(logged.contains(QStringLiteral("Preference changes require a non-null wire value: sound")));
    }
    EXPECT_EQ(requestsOf("PUT"), 0);

    const struct {
        const char *name;
        Desk::Script script;
        int toasts;  // the back office's message (as the HTTP layer words its code)
    } failures[] = {
        {"code", {Json{{"code", 5}, {"message", "preferences are locked"}}, 0}, 1},
        {"not an object", {Json("<html>busy</html>"), 0}, 0},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        toasts.clear();
        desk().script("PUT", f.script);
        const auto failed = save(change(R"({"sound": "0"})"));
        ASSERT_TRUE(spinUntil([&] { return failed->ended(); }, 10000));
        EXPECT_EQ(failed->failed, 1);
        EXPECT_EQ(failed->succeeded, 0);
        EXPECT_EQ(viewModel->snapshot()->toJson(), before);
        EXPECT_EQ(viewModel->keySeq(QStringLiteral("sound")), soundStamp);
        EXPECT_EQ(settings.sound, true);
        EXPECT_EQ(toasts.size(), f.toasts) << toasts.join(" | ").toStdString();
    }
    EXPECT_EQ(desk().stored(account), Json::parse(R"({"sound": "1"})"));

    // A read whose body is no preference object: the message as a toast, nothing applied.
    toasts.clear();
    desk().script("GET", {Json::parse(R"({"code": 0, "data": "sound=0"})"), 0});
    EXPECT_FALSE(read());
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(settings.sound, true);

    // A depth and a toast time that are no whole numbers: their fallbacks, the rest applied,
    // nothing saved back.
    toasts.clear();
    desk().store(account, Json::parse(R"({"sound": "0", "market_depth": "deep", "toast_duration": 4.5})"));
    EXPECT_TRUE(read());
    EXPECT_EQ(settings.marketDepth, 3);
    EXPECT_EQ(settings.toastDuration, 5);
    EXPECT_EQ(settings.sound, false);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(requestsOf("PUT"), 2);  // the two failed saves above
    EXPECT_EQ(desk().stored(account)->value("market_depth", ""), "deep");
}

// The HTTP layer's cancel ends a running save with status -10000: no toast, no success, and the
// caller's onFailure, as the save still belongs to the signed-in account.
TEST_P(AccountPreferencesE2eTest, ACancelledSaveShowsNoToastAndOnlyItsOnFailureRuns)
{
    desk().store(account, Json::parse(R"({"sound": "1"})"));
    ASSERT_TRUE(read());
    desk().delayNext("PUT", 3000);
    auto token = std::make_shared<mds::CancelToken>();
    const auto cancelled = save(change(R"({"sound": "0"})"), token);
    ASSERT_TRUE(spinUntil([&] { return requestsOf("PUT") == 1; }, 10000));
    token->cancel();
    ASSERT_TRUE(spinUntil([&] { return cancelled->ended(); }, 10000));
    EXPECT_EQ(cancelled->failed, 1);
    EXPECT_EQ(cancelled->succeeded, 0);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(" | ").toStdString();
    EXPECT_EQ(viewModel->snapshot()->object()["sound"], "1");
}

// A save queued for one account and still waiting when the user switches to another is never
// sent for the new one, and neither it nor the running one calls back.
TEST_P(AccountPreferencesE2eTest, AnAccountSwitchDropsTheQueuedSavesOfTheAccountLeft)
{
    desk().store(account, Json::parse(R"({"sound": "1"})"));
    ASSERT_TRUE(read());
    desk().delayNext("PUT", 1500);
    const auto running = save(SettingsPreRecord::timeZoneChange(QStringLiteral("HKT")));
    const auto waiting = save(SettingsPreRecord::timeZoneChange(QStringLiteral("JST")));
    ASSERT_TRUE(spinUntil([&] { return requestsOf("PUT") == 1; }, 10000));
    const QString other = account + QStringLiteral("B");
    Session::instance().userInfo().defaultAccount = other;
    const auto forOther = save(change(R"({"sound": "0"})"));
    ASSERT_TRUE(spinUntil([&] { return forOther->ended(); }, 10000));
    EXPECT_EQ(forOther->succeeded, 1);
    // The running save's answer comes, then the waiting one's turn, which ends unsent.
    ASSERT_TRUE(spinUntil([&] { return server->answered(kPath) >= 4 && idle(); }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(running->succeeded + running->failed, 0);
    EXPECT_EQ(waiting->succeeded + waiting->failed, 0);
    const std::vector<Desk::Logged> puts = desk().puts(other);
    ASSERT_EQ(puts.size(), 1u);
    // The other account stored nothing: its save stands on the default record.
    EXPECT_EQ(puts[0].body["timeZone"], "EST");
    EXPECT_EQ(puts[0].body["sound"], "0");
    EXPECT_EQ(desk().puts(account).size(), 1u);
    EXPECT_EQ(desk().stored(account)->value("timeZone", ""), "HKT");
    // The new account's state knows nothing of the old one's.
    EXPECT_EQ(viewModel->snapshot()->object()["timeZone"], "EST");
    EXPECT_EQ(viewModel->settingsScope()->second, other);
}

// The sign-out cleans the view model up while a save runs: its answer applies nothing and calls
// nothing, and the queued save behind it is never sent.
TEST_P(AccountPreferencesE2eTest, TheSignOutWhileASaveRunsAppliesAndCallsNothing)
{
    desk().store(account, Json::parse(R"({"sound": "1"})"));
    ASSERT_TRUE(read());
    desk().delayNext("PUT", 1000);
    const auto running = save(change(R"({"sound": "0"})"));
    const auto waiting = save(SettingsPreRecord::timeZoneChange(QStringLiteral("JST")));
    ASSERT_TRUE(spinUntil([&] { return requestsOf("PUT") == 1; }, 10000));
    viewModel->cleanup();
    ASSERT_TRUE(spinUntil([&] { return server->answered(kPath) >= 2 && idle(); }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(running->succeeded + running->failed + waiting->succeeded + waiting->failed, 0);
    EXPECT_EQ(requestsOf("PUT"), 1);
    EXPECT_FALSE(viewModel->snapshot());
    EXPECT_EQ(settings.sound, true);
    // After the clean-up nothing is queued at all.
    const auto late = save(change(R"({"sound": "0"})"));
    testsupport::drainEvents();
    EXPECT_FALSE(late->ended());
    EXPECT_EQ(requestsOf("PUT"), 1);
}

// A read that brings other price alerts hands their text to whoever keeps the alerts; a read that
// leaves them, or only changes other keys, does not.
TEST_P(AccountPreferencesE2eTest, AReadWithOtherPriceAlertsHandsTheirTextOn)
{
    QStringList handed;
    MenuSettingsViewModel::Environment env = MenuSettingsViewModel::Environment::terminal();
    env.priceAlertChanged = [&handed](const QString &alerts) { handed << alerts; };
    viewModel = std::make_unique<MenuSettingsViewModel>(std::move(env));
    desk().store(account, Json::parse(R"({"price_alert": "W10="})"));
    ASSERT_TRUE(read());
    EXPECT_EQ(handed, QStringList{QStringLiteral("W10=")});
    desk().store(account, Json::parse(R"({"price_alert": "W10=", "sound": "0"})"));
    ASSERT_TRUE(read());
    EXPECT_EQ(handed.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(OwnServerAndBridge, AccountPreferencesE2eTest, ::testing::Values(0, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("OwnServer") : std::string("Mt5Bridge");
                         });

} // namespace
