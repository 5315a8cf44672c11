/*
 * Checks how the model times echoes to its servers, and how it confirms, saves and forgets the
 * fastest one. EchoScript sets each host's round trip or failure, and a manual clock decides when
 * the answers arrive. The loop is closed by the fixture: startRounds() hands ping() a callback,
 * the model calls it when the next round is due, and the callback calls startRounds() again. A
 * typical test advances the clock by the slowest round trip to end a round, settles the queued
 * events, then advances by the interval to start the next. Storage and the session's user data
 * must be ready before a model is built.
 */
#include "support/spin.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include "app/app_context.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "platform/app_activity.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "state/session.h"

#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace {

// Serves as login host and host in use at the start of each test, and is also the key under which
// the fastest host is saved.
const QString kDisplay = QStringLiteral("ap0.example:8443");

// Echo answers on the test clock: each host answers after its round trip, or fails; every
// token handed out is kept weakly, so a test can count the ones still alive.
struct EchoScript {
    // A host without an entry answers after 100 ms, which a row shows as 50 ms.
    std::map<QString, int> roundTripMs;
    std::set<QString> failing;
    int sent = 0;
    // Rises before the wait and falls after it, so its peak tells how many echoes overlapped.
    int inFlight = 0;
    int maxInFlight = 0;
    std::vector<std::weak_ptr<mds::CancelToken>> tokens;
};

// The host and token are copies, because the coroutine outlives the call that made it. The script
// is only pointed to and must outlive every echo, which the fixture member does.
QCoro::Task<bool> scriptedEcho(EchoScript *script, QString host, std::shared_ptr<mds::CancelToken> token)
{
    ++script->sent;
    script->maxInFlight = std::max(script->maxInFlight, ++script->inFlight);
    script->tokens.push_back(token);
    const auto it = script->roundTripMs.find(host);
    const int roundTrip = it == script->roundTripMs.end() ? 100 : it->second;
    co_await mds::Clock::instance().delay(roundTrip);
    --script->inFlight;
    // The failing set is read after the wait, so a test can still make an echo fail while it is
    // under way.
    co_return !token->isCancelled() && !script->failing.contains(host);
}

class AccessServerViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
        // Blocks until storage is ready in the temporary directory; a failure ends the set-up
        // here.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(dir.path())));
        clock.install();
        Session::instance().userInfo() = UserInfo();
        Session::instance().loginDone = true;
        Session::instance().userInfo().displayHost = kDisplay;
        Session::instance().userInfo().hostUrl = kDisplay;
    }
    void TearDown() override
    {
        model.reset();
        Session::instance().userInfo() = UserInfo();
        Session::instance().loginDone = false;
        testsupport::drainEvents();
        // Comes after the model is gone and the events have run, and before the temporary
        // directory is removed with the fixture.
        SpUtils::instance().flush();
    }

    void makeModel(std::vector<AccessServer> servers)
    {
        // The rows are built from the session's list during construction, so the list has to be
        // written first.
        Session::instance().userInfo().accessServers = std::move(servers);
        // On a repeated call the new model is constructed before the old one is destroyed, so for
        // a moment both exist.
        model = std::make_unique<AccessServerViewModel>();
        // The gates read the fixture's flags at each call, so a test can change them between or
        // during rounds.
        model->setCommandGate([this] { return canExecute; });
        model->setForegroundGate([this] { return foreground; });
        model->setUpdateGate([] { return true; });
        model->setEchoSender([this](QString host, bool, std::shared_ptr<mds::CancelToken> token, int) {
            return scriptedEcho(&script, std::move(host), std::move(token));
        });
    }
    // The status bar's loop: every round starts the next one over the current rows.
    void startRounds()
    {
        ++loopStarts;
        // This does not recurse deeply, because the callback runs later, when the next round is
        // due. It counts follow-up rounds only: roundsStarted is still 0 while the first round
        // runs.
        model->ping(model->accessServers(), [this] {
            ++roundsStarted;
            startRounds();
        });
    }
    int latencyOf(const QString &ip) const
    {
        for (const auto &row : model->accessServers())
            if (row.ip == ip)
                return row.latencyMs;
        // Tells a host without a row apart from a row at 0, which is how a failed echo reads.
        return -1;
    }
    // Reads the store rather than the model, so it shows what was really saved; empty means no
    // host is saved.
    QString savedHost() const { return HostMetaStore::lowestHost(kDisplay); }
    void settle() { testsupport::drainEvents(); }

    QTemporaryDir dir;
    mds::ManualClock clock;
    std::unique_ptr<AccessServerViewModel> model;
    EchoScript script;
    bool canExecute = true;
    bool foreground = true;
    int loopStarts = 0;
    int roundsStarted = 0;
};

// None of these is the login host, so a model made from them has four rows, with "default" last.
std::vector<AccessServer> threePoints()
{
    return {{QStringLiteral("A"), QStringLiteral("a.example:8443")},
            {QStringLiteral("B"), QStringLiteral("b.example:8443")},
            {QStringLiteral("C"), QStringLiteral("c.example:8443")}};
}

TEST_F(AccessServerViewModelTest, RowsAlwaysHoldTheLoginHost)
{
    // The login host is matched exactly, capitals included. In the last case "AP0.example:8443"
    // therefore stays a row of its own and "default" is added after it.
    const struct {
        const char *name;
        std::vector<AccessServer> servers;
        QStringList names;
        QStringList ips;
    } cases[] = {
        {"empty list", {}, {"default"}, {"ap0.example:8443"}},
        {"login host absent: default last",
         {{"A", "a.example:8443"}},
         {"A", "default"},
         {"a.example:8443", "ap0.example:8443"}},
        {"login host listed: default in its place",
         {{"A", "a.example:8443"}, {"Main", "ap0.example:8443"}, {"B", "b.example:8443"}},
         {"A", "default", "B"},
         {"a.example:8443", "ap0.example:8443", "b.example:8443"}},
        {"login host in capitals stays ordinary",
         {{"Main", "AP0.example:8443"}},
         {"Main", "default"},
         {"AP0.example:8443", "ap0.example:8443"}},
    };
    for (const auto &c : cases) {
        makeModel(c.servers);
        QStringList names, ips;
        for (const auto &row : model->accessServers()) {
            names << row.name;
            ips << row.ip;
        }
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(ips, c.ips) << c.name;
    }
}

TEST_F(AccessServerViewModelTest, CurrentAccessServerFollowsTheHostInUse)
{
    makeModel(threePoints());
    EXPECT_EQ(model->currentAccessServer().name, QStringLiteral("default"));
    // The host in use is compared without regard to case, unlike the login host when rows are
    // built: "B.example:8443" finds the row of b. The session is read at each call, so no new
    // model is needed.
    Session::instance().userInfo().hostUrl = QStringLiteral("B.example:8443");
    EXPECT_EQ(model->currentAccessServer().name, QStringLiteral("B"));
    EXPECT_TRUE(model->accessServers()[1].isSelected());
    // Neither host among the rows: a blank row that reads "n/a".
    Session::instance().userInfo().displayHost = QStringLiteral("elsewhere");
    // The model is built while the login host is "elsewhere", which becomes its default row.
    // Changing the session to "gone" afterwards leaves a host that no row has.
    Session::instance().userInfo().hostUrl = QStringLiteral("elsewhere");
    makeModel(threePoints());
    Session::instance().userInfo().displayHost = QStringLiteral("gone");
    Session::instance().userInfo().hostUrl = QStringLiteral("gone");
    const AccessServerModel blank = model->currentAccessServer();
    EXPECT_TRUE(blank.name.isEmpty() && blank.ip.isEmpty());
    EXPECT_EQ(AccessServerViewModel::displayMS(blank.latencyMs), QStringLiteral("n/a"));
}

TEST_F(AccessServerViewModelTest, RoundsRunConcurrentlyAndFollowTheInterval)
{
    makeModel(threePoints());
    // Each figure is half the round trip: 200 gives 100, 600 gives 300 and 2,468 gives 1,234. For
    // c, 4,002 gives 2,001, just over the limit where the text becomes "> 2,000 ms".
    script.roundTripMs = {{"a.example:8443", 200}, {"b.example:8443", 600}, {"c.example:8443", 4002},
                          {"ap0.example:8443", 2468}};
    startRounds();
    // All four echoes leave at once.
    EXPECT_EQ(script.sent, 4);
    EXPECT_EQ(script.maxInFlight, 4);
    // The round lasts as long as its slowest echo, so 4,002 ms is exactly its end and the wait for
    // the next one starts here.
    clock.advance(4002);
    settle();
    EXPECT_EQ(latencyOf("a.example:8443"), 100);
    EXPECT_EQ(latencyOf("b.example:8443"), 300);
    EXPECT_EQ(latencyOf("ap0.example:8443"), 1234);
    EXPECT_EQ(AccessServerViewModel::displayMS(latencyOf("ap0.example:8443")), QStringLiteral("1,234 ms"));
    EXPECT_EQ(AccessServerViewModel::displayMS(latencyOf("c.example:8443")), QStringLiteral("> 2,000 ms"));
    // The next round starts 6 s after the end of the last one.
    EXPECT_TRUE(model->pingScheduled());
    clock.advance(5999);
    EXPECT_EQ(roundsStarted, 0);
    clock.advance(1);
    EXPECT_EQ(roundsStarted, 1);
    EXPECT_EQ(script.sent, 8);

    // While the list is open: 3 s.
    model->setPingIntervalSeconds(AccessServerViewModel::kOpenListIntervalSeconds);
    // The second round was already in flight when the interval changed. The new value still
    // applies to the wait after it: nothing at 2,999 ms, the third round at 3,000 ms.
    clock.advance(4002);
    settle();
    clock.advance(2999);
    EXPECT_EQ(roundsStarted, 1);
    clock.advance(1);
    EXPECT_EQ(roundsStarted, 2);
}

TEST_F(AccessServerViewModelTest, ThirdRoundsBestIsSaved)
{
    makeModel(threePoints());
    // Each round has a different winner: a, then b, then c. Over all three rounds b has the
    // smallest sum, 200 ms against 280 for c and 360 for a, so saving c proves that the third
    // round alone decides.
    const std::map<QString, int> rounds[] = {
        {{"a.example:8443", 40}, {"b.example:8443", 80}, {"c.example:8443", 120}, {"ap0.example:8443", 160}},
        {{"a.example:8443", 160}, {"b.example:8443", 40}, {"c.example:8443", 120}, {"ap0.example:8443", 80}},
        {{"a.example:8443", 160}, {"b.example:8443", 80}, {"c.example:8443", 40}, {"ap0.example:8443", 120}},
    };
    script.roundTripMs = rounds[0];
    startRounds();
    for (int i = 0; i < 3; ++i) {
        clock.advance(160);
        settle();
        // The count runs 2, 1, 0, and a fastest host is known only once it reaches 0.
        EXPECT_EQ(model->confirmCyclesLeft(), 2 - i);
        EXPECT_EQ(model->lowestIP().has_value(), i == 2);
        if (i < 2) {
            EXPECT_TRUE(savedHost().isEmpty());
            // Set before the clock moves on, because an echo looks up its round trip as it starts.
            script.roundTripMs = rounds[i + 1];
            clock.advance(6000);
        }
    }
    EXPECT_EQ(model->lowestIP().value_or(QString()), QStringLiteral("c.example:8443"));
    EXPECT_EQ(savedHost(), QStringLiteral("c.example:8443"));

    // Later rounds that agree keep it; one whose best is another host forgets it.
    clock.advance(6000 + 160);
    settle();
    EXPECT_EQ(savedHost(), QStringLiteral("c.example:8443"));
    // Now a reads 5 ms against 20 for c, so the round disagrees with the saved host. The count
    // returns to its full value, which means that this round is not counted itself.
    script.roundTripMs["a.example:8443"] = 10;
    clock.advance(6000 + 160);
    settle();
    EXPECT_FALSE(model->lowestIP());
    EXPECT_TRUE(savedHost().isEmpty());
    EXPECT_EQ(model->confirmCyclesLeft(), AccessServerViewModel::kConfirmRounds);
}

TEST_F(AccessServerViewModelTest, EqualLatencyKeepsTheEarlierAnswer)
{
    makeModel({{QStringLiteral("A"), QStringLiteral("a.example:8443")}});
    // Both rows read 50 ms, and an equal figure does not displace the one already held.
    script.roundTripMs = {{"a.example:8443", 100}, {"ap0.example:8443", 100}};
    startRounds();
    for (int i = 0; i < 3; ++i) {
        clock.advance(100);
        settle();
        // After the third pass this only sends the fourth round's echoes; none has answered when
        // the saved host is checked.
        clock.advance(6000);
    }
    // Both answer in the same instant; the row listed first answered first.
    EXPECT_EQ(savedHost(), QStringLiteral("a.example:8443"));
}

TEST_F(AccessServerViewModelTest, SingleRowIsMeasuredButNeverSaved)
{
    // An empty list leaves just the login host's row. With nothing to compare it to, the
    // confirming count never moves, even after five rounds.
    makeModel({});
    script.roundTripMs = {{"ap0.example:8443", 60}};
    startRounds();
    for (int i = 0; i < 5; ++i) {
        clock.advance(60);
        settle();
        EXPECT_EQ(latencyOf("ap0.example:8443"), 30);
        clock.advance(6000);
    }
    EXPECT_FALSE(model->lowestIP());
    EXPECT_EQ(model->confirmCyclesLeft(), AccessServerViewModel::kConfirmRounds);
    EXPECT_TRUE(savedHost().isEmpty());
}

TEST_F(AccessServerViewModelTest, AnAnswerWithinAMillisecondStillReadsAsMeasured)
{
    makeModel({});
    // Halving 0 or 1 in whole milliseconds gives 0, the figure of a failed echo, which reads
    // "n/a". An answer that did arrive is therefore shown as at least 1 ms.
    for (const int roundTrip : {0, 1}) {
        script.roundTripMs = {{"ap0.example:8443", roundTrip}};
        startRounds();
        clock.advance(roundTrip);
        settle();
        const int latency = latencyOf("ap0.example:8443");
        EXPECT_EQ(latency, 1) << "round trip " << roundTrip << " ms";
        EXPECT_EQ(AccessServerViewModel::displayMS(latency), QStringLiteral("1 ms"));
        EXPECT_EQ(LatencyIndicator::signalBars(latency), 5);
        model->stopAndClear();
        makeModel({});
    }
}

TEST_F(AccessServerViewModelTest, FailedEchoOfTheSavedHostForgetsIt)
{
    makeModel(threePoints());
    // Written straight to the store, standing for a host confirmed earlier, so a single round is
    // enough to see it forgotten.
    ASSERT_TRUE(QCoro::waitFor(HostMetaStore::saveLowestHost(kDisplay, QStringLiteral("b.example:8443"))));
    script.failing = {"b.example:8443"};
    startRounds();
    clock.advance(100);
    settle();
    EXPECT_EQ(latencyOf("b.example:8443"), 0);
    EXPECT_EQ(AccessServerViewModel::displayMS(latencyOf("b.example:8443")), QStringLiteral("n/a"));
    EXPECT_TRUE(savedHost().isEmpty());
    // Counting starts again, and the round that forgot it is the first one counted.
    EXPECT_EQ(model->confirmCyclesLeft(), AccessServerViewModel::kConfirmRounds - 1);
}

TEST_F(AccessServerViewModelTest, ThirdRoundWithoutAnswersSavesNothingUntilReset)
{
    makeModel(threePoints());
    startRounds();
    for (int i = 0; i < 2; ++i) {
        clock.advance(100);
        settle();
        clock.advance(6000);
    }
    // The third round's echoes are already under way here; they still fail, because the script
    // looks at this set when they end.
    script.failing = {"a.example:8443", "b.example:8443", "c.example:8443", "ap0.example:8443"};
    clock.advance(100);
    settle();
    EXPECT_FALSE(model->lowestIP());
    // The round without answers still uses up the count. The next round has answers but takes the
    // count to -1, past the confirming round, so it saves nothing.
    EXPECT_EQ(model->confirmCyclesLeft(), 0);
    script.failing.clear();
    clock.advance(6000 + 100);
    settle();
    EXPECT_EQ(model->confirmCyclesLeft(), -1);
    EXPECT_TRUE(savedHost().isEmpty());
}

TEST_F(AccessServerViewModelTest, NoRoundInTheBackgroundOneAtOnceOnReturn)
{
    // The window's moves between foreground and background, as the application reports them.
    class WindowMoves final : public AppActivity
    {
    public:
        // Keeps the callbacks so the test can play the window's part. The foreground callback
        // needs a number and is always given 0 here, which lets both be called without arguments.
        void listen(const QString &, std::function<void(int)> onActive, std::function<void()> onBackground) override
        {
            ++listeners;
            toForeground = [onActive = std::move(onActive)] { onActive(0); };
            toBackground = std::move(onBackground);
        }
        void stopListening(const QString &) override { --listeners; }
        void forgetAll() override { listeners = 0; }
        std::function<void()> toBackground, toForeground;
        int listeners = 0;
    } moves;
    // Has to be in place before the model is made, because the model starts listening during
    // construction.
    auto replaced = AppContext::replaceForTest<AppActivity>(moves);
    std::function<void()> &toBackground = moves.toBackground;
    std::function<void()> &toForeground = moves.toForeground;
    int &listeners = moves.listeners;
    makeModel(threePoints());
    EXPECT_EQ(listeners, 1);
    startRounds();
    clock.advance(100);
    settle();
    ASSERT_TRUE(model->pingScheduled());

    // Minimised: the waiting timer goes and the connection reports the background.
    foreground = false;
    // The flag changes before the callback runs, so the gate and the reported move agree if the
    // model asks.
    toBackground();
    EXPECT_FALSE(model->pingScheduled());
    EXPECT_FALSE(model->showLatency());
    clock.advance(60000);
    settle();
    EXPECT_EQ(roundsStarted, 0);
    EXPECT_EQ(clock.activeTimers(), 0);

    // A round in flight when the window is hidden schedules nothing after it either.
    foreground = true;
    toForeground();
    // No time passes, yet the round starts: on return it is due at once and not after the 6 s
    // interval.
    clock.advance(0);
    EXPECT_EQ(roundsStarted, 1);
    foreground = false;
    toBackground();
    clock.advance(100);
    settle();
    EXPECT_FALSE(model->pingScheduled());
    // Answers while hidden are not written; back in front, the first fast answer shows again.
    EXPECT_FALSE(model->showLatency());
    foreground = true;
    script.roundTripMs["a.example:8443"] = 2;
    toForeground();
    clock.advance(0);
    EXPECT_EQ(roundsStarted, 2);
    // Only a has answered after 2 ms, while the other three still wait for their 100 ms. Latencies
    // therefore show again before the round is over.
    clock.advance(2);
    settle();
    EXPECT_TRUE(model->showLatency());
    EXPECT_EQ(latencyOf("a.example:8443"), 1);

    // The fake activity is a local of this test, so the model must stop listening now; TearDown
    // would destroy it too late.
    model.reset();
    EXPECT_EQ(listeners, 0);
}

TEST_F(AccessServerViewModelTest, NoClientStillSchedulesWithoutEchoes)
{
    makeModel(threePoints());
    canExecute = false;
    startRounds();
    EXPECT_EQ(script.sent, 0);
    // No echo was sent, so there is no round trip to add: the 6 s run from the start of the round.
    clock.advance(6000);
    EXPECT_EQ(roundsStarted, 1);
    EXPECT_EQ(script.sent, 0);
}

// Rounds that cannot send after the rows were measured: a client whose link went down reads
// every point as unreachable; without a client (signed out) the rows keep their figures. Neither
// sends an echo nor forgets the saved fastest point.
TEST_F(AccessServerViewModelTest, ALinkThatWentDownReadsEveryPointAsUnreachable)
{
    struct Case {
        const char *name;
        bool client;
        int latencyAfter;
    };
    // The client gate captures the case by reference, so the model is reset at the end of each
    // pass, before its case goes away.
    for (const Case &c : {Case{"link down", true, 0}, Case{"no client", false, 50}}) {
        SCOPED_TRACE(c.name);
        script = EchoScript();
        roundsStarted = 0;
        canExecute = true;
        makeModel(threePoints());
        model->setClientGate([&c] { return c.client; });
        QCoro::waitFor(HostMetaStore::saveLowestHost(kDisplay, QStringLiteral("b.example:8443")));
        startRounds();
        clock.advance(100);
        settle();
        for (const QString ip : {"a.example:8443", "b.example:8443", "c.example:8443", "ap0.example:8443"})
            ASSERT_EQ(latencyOf(ip), 50) << ip.toStdString();
        ASSERT_EQ(AccessServerViewModel::displayMS(model->currentAccessServer().latencyMs), QStringLiteral("50 ms"));

        canExecute = false;
        const int sent = script.sent;
        // Starts the second round, which cannot send and so needs no round trip before its result
        // can be read.
        clock.advance(6000);
        settle();
        EXPECT_EQ(roundsStarted, 1);
        EXPECT_EQ(script.sent, sent);
        for (const QString ip : {"a.example:8443", "b.example:8443", "c.example:8443", "ap0.example:8443"})
            EXPECT_EQ(latencyOf(ip), c.latencyAfter) << ip.toStdString();
        EXPECT_EQ(savedHost(), QStringLiteral("b.example:8443"));
        model.reset();
    }
}

TEST_F(AccessServerViewModelTest, StopAndClearEndsEverything)
{
    makeModel(threePoints());
    int reloads = 0;
    model->addReloadListener(QStringLiteral("bar"), [&] { ++reloads; });
    startRounds();
    EXPECT_EQ(model->openEchoes(), 4);
    // Called with four echoes still waiting, the hardest moment to stop. The minute that follows
    // lets their 100 ms delays run out and shows that none of them brings a new round.
    model->stopAndClear();
    EXPECT_EQ(model->openEchoes(), 0);
    EXPECT_TRUE(model->accessServers().empty());
    EXPECT_EQ(model->reloadListenerCount(), 0);
    clock.advance(60000);
    settle();
    EXPECT_EQ(roundsStarted, 0);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(AccessServerViewModelTest, ThousandRoundsLeaveNothingBehind)
{
    makeModel(threePoints());
    script.roundTripMs = {{"a.example:8443", 40}, {"b.example:8443", 80}, {"c.example:8443", 120},
                          {"ap0.example:8443", 160}};
    model->setPingIntervalSeconds(AccessServerViewModel::kOpenListIntervalSeconds);
    startRounds();
    int maxTimers = 0;
    for (int i = 0; i < 1000; ++i) {
        clock.advance(160);
        settle();
        maxTimers = std::max(maxTimers, clock.activeTimers());
        EXPECT_EQ(model->openEchoes(), 0);
        clock.advance(3000);
    }
    EXPECT_EQ(roundsStarted, 1000);
    // One round from startRounds() and 1,000 follow-ups make 1,001 rounds of four echoes. The last
    // was sent by the final advance and is still unanswered, which is why up to four tokens may be
    // alive below.
    EXPECT_EQ(script.sent, 4 * 1001);
    // One waiting timer between rounds; every echo's token is gone once answered.
    EXPECT_LE(maxTimers, 1);
    int alive = 0;
    for (const auto &token : script.tokens)
        alive += token.expired() ? 0 : 1;
    EXPECT_LE(alive, 4);
    EXPECT_EQ(model->accessServers().size(), 4u);
}

} // namespace
