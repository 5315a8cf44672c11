/*
 * Runs the announcement flow from sign-in to confirmation against a simulated back office. The
 * fixture wires a coordinator to a repository that fetches snapshots and to an event sender, and
 * replaces the failure log and the toast with counters. A test sets the replies on the routes,
 * then goes through login attempt, login and home ready in that order, and reads the current
 * announcement, the queue and the events the server received. Confirmations live in a preference
 * directory that belongs to one test, so repeated sign-ins within a test see what earlier ones
 * stored.
 */
#include "zadodarazude/foundation/network/back_office_fixture.h"

#include "business/announcements/announcement_content.h"
#include "business/announcements/announcement_runtime.h"
#include "foundation/utils/log.h"
#include "foundation/storage/sp_utils.h"

#include <simserver/announcement_routes.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// The id also appears in the content, so two entries never share a body unless they share an id.
Json entry(const char *type, const char *id, const char *versionNo, bool enabled = true)
{
    return Json{{"type", type}, {"enabled", enabled}, {"announcementVersionId", id},
                {"versionNo", versionNo}, {"content", std::string("<p>announcement ") + id + "</p>"}};
}

// Gives an empty string both when nothing is shown and when the announcement has no id, which lets
// a failed expectation print a readable value instead of dereferencing an empty optional.
QString idOf(const std::optional<J7Announcement> &announcement)
{
    return announcement ? announcement->announcementVersionId.value_or(QString()) : QString();
}

// The announcement flow against the simulated back office over TLS, with a real preference
// file; failures and event toasts are counted instead of shown.
class AnnouncementFlowTest : public bofixture::BackOfficeTest
{
protected:
    void SetUp() override
    {
        BackOfficeTest::SetUp();
        // A fatal assertion in the base class only leaves the base's own SetUp, so without this
        // check the lines below would run on a server that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(prefs.isValid());
        // The store has to be ready before a coordinator exists, because what is due depends on
        // the confirmations kept there.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        routes = std::make_unique<simserver::AnnouncementRoutes>(*server);
        // Drops a runtime left over from an earlier test, so that the next call builds a new one.
        AnnouncementRuntime::destroyForTests();
        AnnouncementRuntime::instance();  // installs the HTTP layer's host normalisation
        coordinator = makeCoordinator();
    }

    void TearDown() override
    {
        // The coordinator goes first: its callbacks capture this fixture and its requests go to
        // the server, which the base class tears down last.
        coordinator.reset();
        AnnouncementRuntime::destroyForTests();
        BackOfficeTest::TearDown();
    }

    // Uses the production fetch, event call and session check, so only the two ways of telling
    // somebody about a failure are replaced.
    std::unique_ptr<AnnouncementCoordinator> makeCoordinator(qint64 timeoutMs = AnnouncementRepository::kTimeoutMs)
    {
        auto repository = std::make_unique<AnnouncementRepository>(
            [](QString h) { return AnnouncementApi::fetchCurrent(std::move(h)); },
            [this](const QString &reason) { failures.push_back(reason); }, timeoutMs);
        return std::make_unique<AnnouncementCoordinator>(
            &AnnouncementRuntime::_isSessionCurrent, [this] { ++eventToasts; }, std::move(repository),
            [](J7AnnouncementEvent e, J7AnnouncementSession s, std::shared_ptr<mds::CancelToken> t) {
                return AnnouncementApi::recordEvent(std::move(e), std::move(s), std::move(t));
            });
    }

    // Also switches the global user to this account, because the coordinator drops a session that
    // no longer matches the signed-in user. The random session id makes each call a new session,
    // which is why a later sign-in loads again while a repeated home ready does not.
    J7AnnouncementSession sessionFor(const QString &account)
    {
        Session::instance().userInfo().defaultAccount = account;
        return J7AnnouncementSession{account, normalizeAnnouncementHost(host), host,
                                     QUuid::createUuid().toString(QUuid::WithoutBraces), "4.2.0", "device-1"};
    }

    // A whole sign-in up to the main window: attempt, session, home ready.
    void signInAndShow(const QString &account = QString::fromLatin1(kLogin))
    {
        coordinator->beginLoginAttempt(host);
        coordinator->onLogin(sessionFor(account));
        QCoro::waitFor(coordinator->onHomeReady());
    }

    // Lists events in the order the server received them, including those it was told to fail or
    // hold.
    std::vector<QString> eventTypes() const
    {
        std::vector<QString> types;
        for (const Json &event : routes->events())
            types.push_back(QString::fromStdString(event.value("eventType", std::string())));
        return types;
    }

    QTemporaryDir prefs;
    std::unique_ptr<simserver::AnnouncementRoutes> routes;
    std::unique_ptr<AnnouncementCoordinator> coordinator;
    std::vector<QString> failures;
    int eventToasts = 0;
};

TEST_F(AnnouncementFlowTest, FetchesForOneHostAreSharedWhileOneIsUnderWay)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_NO_LOG", "1", "1.0")}));
    AnnouncementRepository &repository = coordinator->repository();
    const auto first = repository.refresh(host);
    // Spelled with a leading space, an upper case scheme and host and a trailing slash, so that
    // sharing works only if the key is the normalised host.
    const auto second = repository.selectForPresentation(QStringLiteral(" HTTPS://") + host.toUpper() + "/");
    // Compares the pointers, not the results: both callers must hold the very same fetch. No event
    // loop runs between the two calls, so the first cannot have finished yet.
    EXPECT_EQ(first, second);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->ready(); }, 10000));
    EXPECT_EQ(routes->currentRequests(), 1);
    ASSERT_TRUE(first->value());
    EXPECT_EQ(first->value()->announcements.size(), 1);
    // A finished entry left here would be handed to the next caller as if it were still running,
    // and its snapshot would go stale.
    EXPECT_TRUE(repository.inFlight.empty());

    // Finished fetches are not reused.
    const auto third = repository.refresh(host);
    EXPECT_NE(third, first);
    ASSERT_TRUE(testsupport::spinUntil([&] { return third->ready(); }, 10000));
    EXPECT_EQ(routes->currentRequests(), 2);
}

// One bad entry costs the whole snapshot: with two entries of the same type neither is shown.
TEST_F(AnnouncementFlowTest, BadRepliesGiveNoSnapshotAndOnlyALoggedReason)
{
    const struct {
        const char *name;
        std::optional<Json> body;
        const char *reason;
    } cases[] = {
        {"duplicateType",
         simserver::SimServer::backOfficeReply(0, {}, Json::array({entry("POST_LOGIN_NO_LOG", "1", "1"),
                                                                  entry("POST_LOGIN_NO_LOG", "2", "1")})),
         "Duplicate announcement type"},
        {"notAList", simserver::SimServer::backOfficeReply(0, {}, Json{{"type", "PRE_LOGIN_NO_LOG"}}),
         "Announcement snapshot must be a list"},
        {"errorCodeWithStatus200", simserver::SimServer::backOfficeReply(1, "maintenance", Json::array()),
         "Announcement request failed"},
        {"malformedEntry", simserver::SimServer::backOfficeReply(0, {}, Json::array({Json{{"type", "PRE_LOGIN_NO_LOG"}}})),
         "Malformed announcement"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter spans the loop, so it is emptied to let each case prove exactly one failure
        // for its sign-in.
        failures.clear();
        routes->setCurrentBody(c.body);
        signInAndShow();
        EXPECT_FALSE(coordinator->current());
        ASSERT_EQ(failures.size(), 1u);
        // The reason is fixed text: the "maintenance" message the server sent with code 1 does not
        // reach it.
        EXPECT_EQ(failures[0], QString::fromUtf8(c.reason));
        EXPECT_EQ(eventToasts, 0);
        EXPECT_TRUE(toasts.empty());  // the HTTP layer shows nothing for these requests either
    }
}

TEST_F(AnnouncementFlowTest, ContentTooLargeToShowIsNeverQueuedAndOnlyLogged)
{
    QTemporaryDir logs;
    Log::drain();
    Log::setSaveLogs(true);
    Log::init(logs.path());
    const QString logFile = Log::logFilePath();

    Json oversize = entry("POST_LOGIN_WITH_LOG", "30", "3.0");
    // The two tags add 7 characters to a run that already fills the limit, so the content is over
    // it by 7.
    oversize["content"] = "<p>" + std::string(std::size_t(AnnouncementContent::kMaxContentLength), 'z') + "</p>";
    routes->setAnnouncements(Json::array({oversize, entry("POST_LOGIN_NO_LOG", "20", "2.0")}));
    signInAndShow();
    EXPECT_EQ(idOf(coordinator->current()), "20") << "the well-formed one is still shown";
    // The announcement on show is not part of the queue, so an empty queue means the oversized one
    // is not waiting behind it either.
    EXPECT_TRUE(coordinator->queue().isEmpty());
    // An unticked confirmation is enough for a NO_LOG type: it closes the announcement and stores
    // it, so the second sign-in has nothing left to show.
    QCoro::waitFor(coordinator->confirm(false));
    EXPECT_FALSE(coordinator->current());

    // The refused one was never confirmed, yet the next sign-in does not offer it again.
    signInAndShow();
    EXPECT_FALSE(coordinator->current());
    EXPECT_TRUE(coordinator->queue().isEmpty());
    EXPECT_TRUE(failures.empty()) << "a refused entry is not a failed fetch";
    EXPECT_TRUE(routes->events().empty());

    Log::drain();
    Log::setSaveLogs(false);
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray logged = file.readAll();
    // Two lines for two sign-ins: the entry is examined and dropped afresh each time the snapshot
    // is loaded.
    EXPECT_EQ(logged.count("J7 announcement 30 (POST_LOGIN_WITH_LOG) dropped: content of"), 2) << logged.constData();
    EXPECT_FALSE(logged.contains("zzzzzzzz")) << "the content stays out of the log";
}

TEST_F(AnnouncementFlowTest, AFetchWithoutAnswerEndsAfterThirtySeconds)
{
    mds::ManualClock clock;
    // Installed before the fetch starts, so that its timeout is measured on the manual clock and
    // the test need not wait in real time.
    clock.install();
    routes->setCurrentBody(std::nullopt);  // the back office never answers
    coordinator->beginLoginAttempt(host);
    coordinator->onLogin(sessionFor(QString::fromLatin1(kLogin)));
    bool loaded = false;
    // A QCoro task starts at once and goes on after its handle is dropped, which leaves the test
    // free to move the clock; waitFor would block here. The lambda is named because a coroutine
    // reaches its captures through the closure object, which must outlive it.
    const auto load = [&]() -> QCoro::Task<> {
        co_await coordinator->onHomeReady();
        loaded = true;
    };
    load();
    // Shows that the request really reached the server, so what ends the load later is the timeout
    // and not a fetch that never began.
    ASSERT_TRUE(testsupport::spinUntil([&] { return routes->currentRequests() == 1; }, 10000));
    // One millisecond short of the 30000 limit; the next advance reaches it exactly, which pins
    // the boundary from both sides.
    clock.advance(29999);
    testsupport::drainEvents();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(failures.empty());
    clock.advance(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return loaded; }, 5000));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(coordinator->current());
    // The manual clock is a local of this test, so the global instance is cleared before it goes
    // out of scope.
    mds::Clock::setInstance(nullptr);
}

TEST_F(AnnouncementFlowTest, ShowsDueAnnouncementsInOrderAndReportsTheNotice)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_WITH_LOG", "30", "3.0"), entry("POST_LOGIN_NO_LOG", "20", "2.0"),
                                          entry("PRE_LOGIN_NO_LOG", "10", "1.0"),
                                          }));
    signInAndShow();
    EXPECT_EQ(idOf(coordinator->current()), "10");  // the pre-login one goes first
    QCoro::waitFor(coordinator->confirm(false));
    EXPECT_EQ(idOf(coordinator->current()), "30");  // then the back office's order
    // Read before anything is reported, so the later comparison shows that the DISPLAYED event
    // used the id the coordinator had already assigned.
    const QString displayId = coordinator->displayEventId();

    // The dialog's first frame and a second report share one DISPLAYED post.
    bool first = false;
    bool second = false;
    // Both reports start before either reply can arrive; the second has to join the first one's
    // post, and both callers are told it settled.
    const auto report = [&](bool *into) -> QCoro::Task<> {
        const bool settled = co_await coordinator->markDisplayed(*coordinator->current());
        *into = settled;
    };
    report(&first);
    report(&second);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first && second; }, 10000));
    EXPECT_EQ(eventTypes(), std::vector<QString>{"DISPLAYED"});

    QCoro::waitFor(coordinator->confirm(false));  // not ticked: nothing happens
    EXPECT_EQ(idOf(coordinator->current()), "30");
    // The display is already reported, so this sends only CONFIRMED, then moves on to the next
    // announcement.
    QCoro::waitFor(coordinator->confirm(true));
    EXPECT_EQ(idOf(coordinator->current()), "20");
    ASSERT_EQ(eventTypes(), (std::vector<QString>{"DISPLAYED", "CONFIRMED"}));
    EXPECT_EQ(routes->events()[0]["clientEventId"], displayId.toStdString());
    // Built from the version id, here 30, and not random, so confirming the same version again
    // would carry the same event id.
    EXPECT_EQ(routes->events()[1]["clientEventId"], "j7:confirmed:v1:30");
    EXPECT_EQ(routes->events()[1]["deviceId"], "device-1");
    QCoro::waitFor(coordinator->confirm(false));
    EXPECT_FALSE(coordinator->current());
    EXPECT_EQ(eventTypes().size(), 2u);  // the promotions report nothing
    EXPECT_EQ(eventToasts, 0);

    // Home ready again in the same session loads nothing again.
    QCoro::waitFor(coordinator->onHomeReady());
    EXPECT_FALSE(coordinator->current());
    EXPECT_EQ(routes->currentRequests(), 1);

    // Another account of the same host on this device: all three are confirmed here already.
    signInAndShow(QStringLiteral("demo1002"));
    EXPECT_FALSE(coordinator->current());

    // A new version number of one of them is due again.
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_WITH_LOG", "30", "3.1"), entry("POST_LOGIN_NO_LOG", "20", "2.0"),
                                          entry("PRE_LOGIN_NO_LOG", "10", "1.0", false)}));
    signInAndShow();
    // Only 30 is due: its version went from 3.0 to 3.1, 20 still has the confirmed 2.0, and 10 is
    // now disabled besides being confirmed.
    EXPECT_EQ(idOf(coordinator->current()), "30");
    EXPECT_EQ(coordinator->current()->versionNo, "3.1");
    EXPECT_TRUE(coordinator->queue().isEmpty());
}

TEST_F(AnnouncementFlowTest, AFailedDisplayReportSkipsTheNoticeAndStoresNothing)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_WITH_LOG", "30", "3.0"), entry("POST_LOGIN_NO_LOG", "20", "2.0")}));
    routes->failEvents({"DISPLAYED"});
    signInAndShow();
    ASSERT_EQ(idOf(coordinator->current()), "30");
    // Nothing reported the display beforehand, so confirm has to send DISPLAYED itself first. When
    // that fails it stops there, shows one toast and skips to the next announcement.
    QCoro::waitFor(coordinator->confirm(true));
    EXPECT_EQ(eventTypes(), std::vector<QString>{"DISPLAYED"});  // no CONFIRMED after a failed display
    EXPECT_EQ(eventToasts, 1);
    EXPECT_EQ(idOf(coordinator->current()), "20");
    // The flag must also be cleared on the failure path, or 20 would appear while a confirmation
    // still seemed to be running.
    EXPECT_FALSE(coordinator->isConfirming());

    // Due again at the next sign-in: nothing was stored.
    routes->failEvents({});
    signInAndShow();
    EXPECT_EQ(idOf(coordinator->current()), "30");
}

TEST_F(AnnouncementFlowTest, ARefusedConfirmationShowsTheToastAndIsDueAgain)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_WITH_LOG", "30", "3.0")}));
    routes->failEvents({"CONFIRMED"});
    signInAndShow();
    QCoro::waitFor(coordinator->confirm(true));
    EXPECT_EQ(eventTypes(), (std::vector<QString>{"DISPLAYED", "CONFIRMED"}));
    EXPECT_EQ(eventToasts, 1);
    // The notice closes although the server refused it, so the user is not stuck; as nothing was
    // stored, it returns at the next sign-in.
    EXPECT_FALSE(coordinator->current());
    routes->failEvents({});
    signInAndShow();
    EXPECT_EQ(idOf(coordinator->current()), "30");
}

TEST_F(AnnouncementFlowTest, SigningOutDuringTheConfirmationCancelsItQuietly)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_WITH_LOG", "30", "3.0")}));
    // Holds back the answer to CONFIRMED alone; DISPLAYED is still answered, so the flow gets as
    // far as the second post.
    routes->holdEvents({"CONFIRMED"});
    signInAndShow();
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        co_await coordinator->confirm(true);
        done = true;
    };
    run();
    // Two events received means DISPLAYED has settled and CONFIRMED is waiting for its answer, the
    // moment at which the reset must strike.
    ASSERT_TRUE(testsupport::spinUntil([&] { return eventTypes().size() == 2; }, 10000));
    EXPECT_TRUE(coordinator->isConfirming());
    const int generation = coordinator->generation();
    coordinator->reset();  // what sign-out does first
    Session::instance().loginDone = false;
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, 10000));
    // The reset moves the generation on by exactly one, and the cancelled confirmation adds
    // nothing further when it ends.
    EXPECT_EQ(coordinator->generation(), generation + 1);
    EXPECT_EQ(eventToasts, 0);
    EXPECT_FALSE(coordinator->current());
    EXPECT_FALSE(coordinator->isConfirming());

    Session::instance().loginDone = true;
    routes->holdEvents({});
    signInAndShow();
    EXPECT_EQ(idOf(coordinator->current()), "30");  // not stored
}

TEST_F(AnnouncementFlowTest, LateSnapshotsAfterAResetOrAUserSwitchAreDropped)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_NO_LOG", "20", "2.0")}));
    // Delays the reply long enough for the reset or the user switch to happen while the fetch is
    // still open.
    server->setReplyDelayMs(300);
    int notified = 0;
    QObject::connect(coordinator.get(), &AnnouncementCoordinator::changed, &receiver, [&] { ++notified; });

    // A reset while the main window waits for the fetch.
    coordinator->beginLoginAttempt(host);
    coordinator->onLogin(sessionFor(QString::fromLatin1(kLogin)));
    bool loaded = false;
    const auto load = [&]() -> QCoro::Task<> {
        co_await coordinator->onHomeReady();
        loaded = true;
    };
    load();
    coordinator->reset();
    // Taken after the reset, which may itself emit changed; from here on a late snapshot must not
    // cause another notification.
    const int afterReset = notified;
    ASSERT_TRUE(testsupport::spinUntil([&] { return loaded; }, 10000));
    EXPECT_FALSE(coordinator->current());
    EXPECT_EQ(notified, afterReset);

    // Another user signed in while it waited: the flow resets itself.
    loaded = false;
    coordinator->beginLoginAttempt(host);
    coordinator->onLogin(sessionFor(QString::fromLatin1(kLogin)));
    load();
    // Changes the global user behind the coordinator's back, with no call to reset. The mismatch
    // can only be noticed when the awaited snapshot arrives.
    Session::instance().userInfo().defaultAccount = QStringLiteral("demo1002");
    ASSERT_TRUE(testsupport::spinUntil([&] { return loaded; }, 10000));
    EXPECT_FALSE(coordinator->current());
    // Separates this case from a merely ignored snapshot: the stale session itself is gone.
    EXPECT_FALSE(coordinator->session());
}

TEST_F(AnnouncementFlowTest, TheRuntimeBuildsTheSessionAndNeverStopsASignIn)
{
    routes->setAnnouncements(Json::array({entry("POST_LOGIN_NO_LOG", "20", "2.0")}));
    UserInfo &user = Session::instance().userInfo();
    // The session's host is expected in normalised form despite this spelling, while apiHost stays
    // the host as the fixture gives it.
    user.displayHost = QStringLiteral("HTTPS://") + host.toUpper() + "/";
    AnnouncementRuntime::beginLoginAttempt(host);
    AnnouncementRuntime::prefetchForLogin(user.displayHost);  // the same host: joins the fetch
    AnnouncementRuntime::onLogin();
    AnnouncementCoordinator &flow = AnnouncementRuntime::instance().coordinator();
    ASSERT_TRUE(flow.session());
    EXPECT_EQ(flow.session()->host, normalizeAnnouncementHost(host));
    EXPECT_EQ(flow.session()->apiHost, host);
    EXPECT_EQ(flow.session()->account, QString::fromLatin1(kLogin));
    EXPECT_TRUE(QUuid::fromString(flow.session()->sessionId).version() == QUuid::Random);
    QCoro::waitFor(flow.onHomeReady());
    EXPECT_EQ(idOf(flow.current()), "20");
    // Login attempt, prefetch and home ready together made one request, so the differently spelled
    // host found the running fetch.
    EXPECT_EQ(routes->currentRequests(), 1);

    // A host with a path cannot key a session: the flow resets, the sign-in goes on.
    user.displayHost = host + "/BOAPI";
    AnnouncementRuntime::onLogin();
    EXPECT_FALSE(flow.session());
    EXPECT_FALSE(flow.current());
    AnnouncementRuntime::beginLoginAttempt(QStringLiteral("http://") + host);
    EXPECT_FALSE(flow.attemptHost());
}

TEST_F(AnnouncementFlowTest, ResetBeforeFirstUseCreatesNoRuntime)
{
    // SetUp has already created a runtime, so it must go first for the two calls below to meet
    // none.
    AnnouncementRuntime::destroyForTests();
    AnnouncementRuntime::reset();
    AnnouncementRuntime::onHomeReady();
    EXPECT_FALSE(AnnouncementRuntime::exists());
}

TEST_F(AnnouncementFlowTest, TheDeviceIdIsKeptValidAndStable)
{
    const QString key = QString::fromLatin1(AnnouncementRuntime::kDeviceIdKey);
    // A valid random UUID in capitals: it must come back letter for letter, since a change of case
    // would make it a different device id.
    const QString upper = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    QCoro::waitFor(SpUtils::instance().setString(key, upper));
    AnnouncementRuntime &runtime = AnnouncementRuntime::instance();
    EXPECT_EQ(runtime._loadDeviceId(), upper);

    // A new runtime has to read the preference again, so the invalid value is really seen and not
    // hidden by the id loaded before.
    AnnouncementRuntime::destroyForTests();
    QCoro::waitFor(SpUtils::instance().setString(key, QStringLiteral("not-a-uuid")));
    AnnouncementRuntime &fresh = AnnouncementRuntime::instance();
    const QString made = fresh._loadDeviceId();
    EXPECT_EQ(QUuid::fromString(made).version(), QUuid::Random);
    // The replacement is returned before the store necessarily holds it, hence the wait; the
    // second load must then agree with the first.
    ASSERT_TRUE(testsupport::spinUntil([&] { return SpUtils::instance().getString(key) == made; }, 5000));
    EXPECT_EQ(fresh._loadDeviceId(), made);
}

}  // namespace
