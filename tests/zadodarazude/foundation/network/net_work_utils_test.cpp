/*
 * Tests how connectivity reports become an online or offline status and reach observers. A
 * hand-fed source stands in for the platform: feed() plays a change and answer sets what a direct
 * query returns. NetWorkUtils turns both into a status and also keeps the last one process-wide,
 * so the fixture restores that value at the end. The last tests cover the system source and the
 * small status code object that signals its changes.
 */
#include "foundation/network/net_work_utils.h"
#include "foundation/utils/log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers check() at once from a copy of answer, so a test may alter the field between queries.
// Its two parts are the connection kinds and an error text.
class FedSource final : public ConnectivitySource
{
public:
    Check answer{{QStringLiteral("wifi")}, {}};
    QCoro::Task<Check> check() override { co_return Check(answer); }
    void feed(const QStringList &kinds) { emit changed(kinds); }
};

struct Fixture {
    // The last known status belongs to the process (the error texts read it): put back as found.
    const NetWorkStatus before = NetWorkUtils::lastKnownStatus();
    // Owned by utils, which takes it over on the next line; this pointer is for feeding and is
    // valid as long as utils lives. It must be declared first, since utils is built from it.
    FedSource *source = new FedSource;
    NetWorkUtils utils{std::unique_ptr<ConnectivitySource>(source)};
    std::vector<NetWorkStatus> seen;
    Fixture()
    {
        utils.addObserver([this](NetWorkStatus status) { seen.push_back(status); }, "watch");
    }
    // Runs before the members are destroyed, so source and seen are still usable when the feed
    // calls the observer.
    ~Fixture()
    {
        if (NetWorkUtils::lastKnownStatus() != before)
            source->feed(before == NetWorkStatus::disconnected ? QStringList{QStringLiteral("none")}
                                                               : QStringList{QStringLiteral("wifi")});
    }
};

// An empty list and none next to wifi both count as connected; just none on its own means offline.
TEST(NetWorkUtils, OfflineOnlyWhenThePlatformNamesJustNone)
{
    struct Case {
        QStringList kinds;
        NetWorkStatus status;
    };
    const Case cases[] = {{{}, NetWorkStatus::connected},
                          {{"none"}, NetWorkStatus::disconnected},
                          {{"none", "wifi"}, NetWorkStatus::connected},
                          {{"ethernet"}, NetWorkStatus::connected}};
    for (const Case &c : cases) {
        // A new fixture per case, so no earlier list is remembered and the first feed is reported.
        Fixture f;
        f.source->feed(c.kinds);
        ASSERT_EQ(f.seen.size(), 1u) << c.kinds.join(',').toStdString();
        EXPECT_EQ(f.seen.front(), c.status);
        EXPECT_EQ(NetWorkUtils::lastKnownStatus(), c.status);
    }
}

// Repeats are judged by the list of kinds, not by the resulting status: ethernet followed by wifi
// reports connected twice, while wifi twice in a row reports once. Six feeds thus give four calls.
TEST(NetWorkUtils, EqualChangesInARowReachObserversOnce)
{
    Fixture f;
    f.source->feed({"wifi"});
    f.source->feed({"wifi"});
    f.source->feed({"none"});
    f.source->feed({"none"});
    f.source->feed({"ethernet"});
    f.source->feed({"wifi"});
    EXPECT_EQ(f.seen, (std::vector<NetWorkStatus>{NetWorkStatus::connected,
                                                   NetWorkStatus::disconnected,
                                                   NetWorkStatus::connected,
                                                   NetWorkStatus::connected}));
}

// The first feed raises other to 2, through watch and second. The next adds one, as second is
// gone, and after watch is removed the count stays at 3.
TEST(NetWorkUtils, ObserversAreReplacedByIdAndRemovable)
{
    Fixture f;
    int other = 0;
    f.utils.addObserver([&](NetWorkStatus) { ++other; }, "watch");  // replaces the fixture's
    f.utils.addObserver([&](NetWorkStatus) { f.utils.removeObserver("second"); }, "first");
    f.utils.addObserver([&](NetWorkStatus) { ++other; }, "second");
    f.source->feed({"none"});
    EXPECT_TRUE(f.seen.empty());
    EXPECT_EQ(other, 2);  // "second" still ran this time: removal takes effect next change
    f.source->feed({"wifi"});
    EXPECT_EQ(other, 3);
    f.utils.removeObserver("watch");
    f.source->feed({"none"});
    EXPECT_EQ(other, 3);
}

TEST(NetWorkUtils, APlatformErrorCountsAsOfflineAndIsLogged)
{
    QTemporaryDir dir;
    // A writer still running (a terminal an earlier test started) would keep its own file:
    // init does nothing while one runs.
    Log::drain();
    Log::setSaveLogs(true);
    Log::init(dir.path(), {}, QDate(2024, 12, 3));
    Fixture f;
    f.source->answer = {{}, QStringLiteral("dbus unavailable")};
    // The query updates the last known status but does not call observers.
    EXPECT_EQ(QCoro::waitFor(f.utils.currentConnectionStatus()), NetWorkStatus::disconnected);
    EXPECT_EQ(NetWorkUtils::lastKnownStatus(), NetWorkStatus::disconnected);
    EXPECT_TRUE(f.seen.empty());  // asking is not a change
    f.source->answer = {{"wifi"}, {}};
    EXPECT_EQ(QCoro::waitFor(f.utils.currentConnectionStatus()), NetWorkStatus::connected);
    // Drain before reading, so the logged line has reached the file. The file name carries the day
    // passed to init.
    Log::drain();
    Log::setSaveLogs(false);
    QFile file(dir.path() + "/logs/ravlen_log_20241203.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "============== Couldn't check network status. error: dbus unavailable\n"));
}

// Checks no particular kind, because the result depends on the machine running the test.
TEST(NetWorkUtils, TheSystemSourceAnswersEvenWithoutABackend)
{
    QtConnectivitySource source;
    const auto result = QCoro::waitFor(source.check());
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_FALSE(result.kinds.isEmpty());
}

// Setting broken twice signals once, so seen holds 1 for broken and 2 for other.
TEST(ConnectedStatusCode, SignalsOnlyRealChanges)
{
    ConnectedStatusCode code;
    std::vector<int> seen;
    QObject::connect(&code, &ConnectedStatusCode::valueChanged, [&](int v) { seen.push_back(v); });
    EXPECT_EQ(code.value(), ConnectedStatusCode::linked);
    code.setValue(ConnectedStatusCode::broken);
    code.setValue(ConnectedStatusCode::broken);
    code.setValue(ConnectedStatusCode::other);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

} // namespace
