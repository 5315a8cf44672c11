#include "platform/system_utils.h"
#include "platform/timer_can_update.h"

#include <ravlen_mds/util/clock.h>

#include <QUrl>

#include <gtest/gtest.h>

namespace {

class SystemUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        SystemUtils::resetDebounce();
        _savedOpener = SystemUtils::urlOpener;
        _savedToast = SystemUtils::toast;
        SystemUtils::urlOpener = [this](const QUrl &url) {
            _opened.append(url);
            return true;
        };
        SystemUtils::toast = [this](const QString &text) { _toasts.append(text); };
    }
    void TearDown() override
    {
        SystemUtils::urlOpener = _savedOpener;
        SystemUtils::toast = _savedToast;
        SystemUtils::resetDebounce();
    }

    mds::ManualClock _clock;
    QList<QUrl> _opened;
    QStringList _toasts;
    std::function<bool(const QUrl &)> _savedOpener;
    std::function<void(const QString &)> _savedToast;
};

TEST_F(SystemUtilsTest, TapInsideTheIntervalIsADuplicateAndOnTheIntervalIsAccepted)
{
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "buy"));
    _clock.advance(499);
    EXPECT_TRUE(SystemUtils::isDuplicatedClick(500, "buy"));
    _clock.advance(1);
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "buy"));
}

TEST_F(SystemUtilsTest, DuplicateDoesNotMoveTheLastAcceptedTime)
{
    // Taps every 300 ms with an interval of 500: accepted at 0, 600, 1200 ...
    QList<qint64> accepted;
    for (qint64 t = 0; t <= 1800; t += 300) {
        _clock.setNow(1'000'000 + t);
        if (!SystemUtils::isDuplicatedClick(500, "sell"))
            accepted.append(t);
    }
    EXPECT_EQ(accepted, (QList<qint64>{0, 600, 1200, 1800}));
}

TEST_F(SystemUtilsTest, DifferentKeysNeverBlockEachOther)
{
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "EURUSD.buy"));
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "EURUSD.sell"));
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "GBPUSD.buy"));
    EXPECT_TRUE(SystemUtils::isDuplicatedClick(500, "EURUSD.buy"));
}

TEST_F(SystemUtilsTest, AFullMapDropsKeysOlderThanThirtySecondsBeforeStoring)
{
    const qint64 start = _clock.nowMs();
    SystemUtils::isDuplicatedClick(500, "exactly30s");  // accepted at start
    _clock.setNow(start - 1);
    SystemUtils::isDuplicatedClick(500, "older");       // 30 001 ms before the pruning tap
    _clock.setNow(start);
    for (int i = 0; i < 254; ++i)
        SystemUtils::isDuplicatedClick(500, QStringLiteral("k%1").arg(i));
    ASSERT_EQ(SystemUtils::debounceKeyCount(), 256);

    _clock.setNow(start + 30'000);
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "new"));
    // "older" went; "exactly30s" and the 254 recent keys stay; "new" was added.
    EXPECT_EQ(SystemUtils::debounceKeyCount(), 256);
    _clock.setNow(start + 30'001);
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "older"));  // forgotten, so accepted again
}

TEST_F(SystemUtilsTest, MapBelowTheLimitIsNotPruned)
{
    SystemUtils::isDuplicatedClick(500, "old");
    _clock.advance(60'000);
    SystemUtils::isDuplicatedClick(500, "fresh");
    EXPECT_EQ(SystemUtils::debounceKeyCount(), 2);
}

struct LinkCase {
    const char *name;
    const char *url;
    bool opened;
};

class LaunchUrlTest : public SystemUtilsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LaunchUrlTest, OnlyWebAddressesReachTheBrowser)
{
    const LinkCase &c = GetParam();
    EXPECT_EQ(SystemUtils::launchUrlInBrowser(QString::fromUtf8(c.url)), c.opened);
    EXPECT_EQ(_opened.size(), c.opened ? 1 : 0);
    EXPECT_TRUE(_toasts.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, LaunchUrlTest,
    ::testing::Values(LinkCase{"https", "https://broker.example/help?a=1", true},
                      LinkCase{"http", "http://broker.example/", true},
                      LinkCase{"upperCaseScheme", "HTTPS://broker.example/", true},
                      LinkCase{"file", "file:///C:/Windows/System32/calc.exe", false},
                      LinkCase{"javascript", "javascript:alert(1)", false},
                      LinkCase{"customHandler", "ms-settings:network", false},
                      LinkCase{"smb", "smb://host/share/tool.exe", false},
                      LinkCase{"data", "data:text/html,<script>x</script>", false},
                      LinkCase{"ftp", "ftp://broker.example/file", false},
                      LinkCase{"noHost", "https:///path", false},
                      LinkCase{"relative", "help/page.html", false},
                      LinkCase{"windowsPath", "C:\\Windows\\notepad.exe", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SystemUtilsTest, EmptyOrNullAddressShowsTheNoDataToast)
{
    for (const QString &url : {QString(), QStringLiteral(""), QStringLiteral("null")}) {
        _toasts.clear();
        EXPECT_FALSE(SystemUtils::launchUrlInBrowser(url));
        ASSERT_EQ(_toasts.size(), 1) << url.toStdString();
    }
    EXPECT_TRUE(_opened.isEmpty());
}

// --- WidgetStateRegistry and TimerCanUpdate ---

struct FakeState final : WidgetState {
    bool mounted = true;
    int builds = 0;
    bool isMounted() const override { return mounted; }
    void markNeedsBuild() override { ++builds; }
};

class WidgetStateRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        _savedCanUpdate = TimerCanUpdate::canUpdate;
        TimerCanUpdate::canUpdate = [this] { return _canUpdate; };
        WidgetStateRegistry::clear();
    }
    void TearDown() override
    {
        WidgetStateRegistry::clear();
        TimerCanUpdate::canUpdate = _savedCanUpdate;
    }

    mds::ManualClock _clock;
    bool _canUpdate = true;
    std::function<bool()> _savedCanUpdate;
};

TEST_F(WidgetStateRegistryTest, RefreshMarksMountedStatesAndEndsThreeHundredMsAfterTheLastCall)
{
    FakeState a, b, gone;
    gone.mounted = false;
    WidgetStateRegistry::registerState(&a);
    WidgetStateRegistry::registerState(&gone);
    WidgetStateRegistry::registerState(&b);

    WidgetStateRegistry::refreshAll();
    EXPECT_TRUE(WidgetStateRegistry::isRefreshing);
    EXPECT_EQ(a.builds, 1);
    EXPECT_EQ(b.builds, 1);
    EXPECT_EQ(gone.builds, 0);

    _clock.advance(200);
    WidgetStateRegistry::refreshAll();  // cancels the first follow-up
    _clock.advance(200);
    EXPECT_TRUE(WidgetStateRegistry::isRefreshing);
    _clock.advance(100);
    EXPECT_FALSE(WidgetStateRegistry::isRefreshing);
    EXPECT_FALSE(WidgetStateRegistry::hasFollowUpTimer());
    EXPECT_EQ(a.builds, 2);
}

TEST_F(WidgetStateRegistryTest, FollowUpDoesNotRunWhileTheSessionCannotUpdate)
{
    WidgetStateRegistry::refreshAll();
    _canUpdate = false;
    _clock.advance(300);
    EXPECT_TRUE(WidgetStateRegistry::isRefreshing);  // until the next refreshAll or clear
    EXPECT_FALSE(WidgetStateRegistry::hasFollowUpTimer());
    WidgetStateRegistry::clear();
    EXPECT_FALSE(WidgetStateRegistry::isRefreshing);
}

TEST_F(WidgetStateRegistryTest, UnregisterRemovesOnlyTheFirstOccurrenceAndClearEmpties)
{
    FakeState a;
    WidgetStateRegistry::registerState(&a);
    WidgetStateRegistry::registerState(&a);
    WidgetStateRegistry::unregisterState(&a);
    EXPECT_EQ(WidgetStateRegistry::count(), 1);
    WidgetStateRegistry::refreshAll();
    EXPECT_EQ(a.builds, 1);
    WidgetStateRegistry::clear();
    EXPECT_EQ(WidgetStateRegistry::count(), 0);
    _clock.advance(1000);
    EXPECT_FALSE(WidgetStateRegistry::isRefreshing);
}

TEST_F(WidgetStateRegistryTest, ForcedTimerRunsWhateverTheSessionSaysAndCancelStopsIt)
{
    _canUpdate = false;
    int forced = 0, plain = 0, cancelled = 0;
    TimerCanUpdate a(100, [&] { ++forced; }, true);
    TimerCanUpdate b(100, [&] { ++plain; });
    TimerCanUpdate c(100, [&] { ++cancelled; }, true);
    c.cancel();
    _clock.advance(100);
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(a.isActive());
}

} // namespace
