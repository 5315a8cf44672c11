// The chart's known time zones and the zone it chooses: the fixed zone per offset as the page
// has it, the machine's own zone only when its present offset is the fixed one, the pinned zone
// of the user or the edition, and the check before a symbol is put on a chart.
#include "business/chart/ensure_chart_symbol_available.h"
#include "business/chart/time_zone.h"

#include "bridge/business_manager.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "support/offline_session.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <QWidget>

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

namespace {

// The pairs are compared as they stand, not worked out from time zone rules. The lookup runs one
// way only: -720 and 720 both give Pacific/Fakaofo, and -570 and 570 both give Australia/Adelaide,
// so an offset cannot be recovered from a zone.
TEST(TimeZoneTest, TheFixedZonePerOffsetIsThePagesTableAsItIs)
{
    const std::pair<int, const char *> table[] = {
        {-720, "Pacific/Fakaofo"}, {-660, "Pacific/Chatham"}, {-600, "Pacific/Auckland"},
        {-570, "Australia/Adelaide"}, {-540, "Australia/ACT"}, {-480, "Asia/Hong_Kong"},
        {-420, "Pacific/Honolulu"}, {-360, "US/Mountain"}, {-300, "America/Chicago"},
        {-240, "America/New_York"}, {-210, "America/Caracas"}, {-200, "America/Los_Angeles"},
        {-180, "America/Argentina/Buenos_Aires"}, {-120, "Atlantic/Reykjavik"}, {-60, "Europe/London"},
        {0, "Etc/UTC"}, {60, "Europe/Berlin"}, {120, "Europe/Athens"}, {180, "Europe/Moscow"},
        {210, "Asia/Tehran"}, {240, "Asia/Dubai"}, {270, "Asia/Kabul"}, {300, "Asia/Karachi"},
        {330, "Asia/Kolkata"}, {345, "Asia/Kathmandu"}, {360, "Asia/Almaty"}, {390, "Asia/Yangon"},
        {420, "Asia/Bangkok"}, {480, "Asia/Shanghai"}, {540, "Asia/Tokyo"}, {570, "Australia/Adelaide"},
        {600, "Australia/Sydney"}, {660, "Pacific/Norfolk"}, {720, "Pacific/Fakaofo"},
    };
    for (const auto &[minutes, zone] : table) {
        SCOPED_TRACE(minutes);
        EXPECT_EQ(TimeZone::getTimezoneId(minutes), QString::fromLatin1(zone));
        // An id the system's zone database lacks gives an invalid QTimeZone, so a misspelt name
        // fails here even if both tables share it.
        EXPECT_TRUE(QTimeZone(QByteArray(zone)).isValid()) << zone;
    }
    // There is no rounding to a neighbour: 1 does not fall back to 0, 90 lies between the entries
    // 60 and 120, and 780 is past the last one. Each gives no value.
    for (const int minutes : {-100, -30, 1, 90, 780, -780})
        EXPECT_EQ(TimeZone::getTimezoneId(minutes), std::nullopt) << minutes;
}

TEST(TimeZoneTest, TheKnownListHoldsEightySixZonesThatAllLoad)
{
    const auto zones = TimeZone::trTimezone();
    // This stops the test on a wrong size, since index 85 is read below.
    ASSERT_EQ(zones.size(), 86u);
    // The set drops duplicates, so its size equals the list's only if no id occurs twice.
    std::set<QString> ids;
    for (const TimeZone::Entry &entry : zones) {
        ids.insert(QString::fromLatin1(entry.id));
        EXPECT_TRUE(QTimeZone(QByteArray(entry.id)).isValid()) << entry.id;
        // Offsets here are in milliseconds while the lookup takes minutes, so each must be a whole
        // number of minutes: 345 minutes are 20700000 ms.
        EXPECT_EQ(entry.offsetMs % 60000, 0) << entry.id;
    }
    EXPECT_EQ(ids.size(), 86u);
    // QLatin1String makes the comparison one of text, not of pointers. The fixed positions 0, 18
    // and 85 also pin the order of the list.
    EXPECT_EQ(QLatin1String(zones[0].id), QLatin1String("Etc/UTC"));
    EXPECT_EQ(QLatin1String(zones[0].title), QLatin1String("UTC"));
    EXPECT_EQ(QLatin1String(zones[18].title), QLatin1String("(UTC) Reykjavik"));
    EXPECT_EQ(QLatin1String(zones[85].id), QLatin1String("Pacific/Fakaofo"));
    EXPECT_TRUE(TimeZone::isKnownId(QStringLiteral("America/New_York")));
    EXPECT_FALSE(TimeZone::isKnownId(QStringLiteral("Asia/Kabul")));  // in the offset table only
    EXPECT_FALSE(TimeZone::isKnownId(QString()));
}

// The machine's zone, set through TZ for the test, on dates of both seasons.
class LocalTimeZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *old = std::getenv("TZ");
        // Copied before TZ is changed, because the pointer from getenv may not outlive the change.
        savedTz = old ? QByteArray(old) : QByteArray();
        // An unset TZ and an empty one both leave savedTz empty; this flag lets TearDown tell them
        // apart.
        hadTz = old != nullptr;
        qputenv("TZ", "America/New_York");
        // The C library keeps the zone it has read, so it must be told to read TZ again, here and
        // after the restore.
        tzset();
        clock.install();
    }
    void TearDown() override
    {
        if (hadTz)
            qputenv("TZ", savedTz);
        else
            qunsetenv("TZ");
        tzset();
        // The clock is a member of the fixture and dies with it, so the global instance must not
        // keep pointing to it.
        mds::Clock::setInstance(nullptr);
    }
    mds::ManualClock clock;
    QByteArray savedTz;
    bool hadTz = false;
};

// New York is at -240 in July and -300 in January. A zone comes back only if the machine is at the
// asked offset now and its zone is the fixed one for that offset. In winter -300 matches the
// machine, but the table has America/Chicago there, so nothing is found.
TEST_F(LocalTimeZoneTest, NewYorkIsFoundInSummerOnly)
{
    struct Case {
        const char *name;
        qint64 nowMs;
        int minutes;
        std::optional<QString> zone;
    };
    const qint64 july = 1720000000000;    // 2024-07-03
    const qint64 january = 1705000000000; // 2024-01-11
    const Case cases[] = {
        {"summer, the machine's offset", july, -240, QStringLiteral("America/New_York")},
        {"winter, the machine's offset", january, -300, std::nullopt},
        {"winter, the summer offset", january, -240, std::nullopt},
        {"summer, another offset", july, -300, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.setNow(c.nowMs);
        // The lookup is a coroutine; waitFor runs an event loop until it has finished.
        EXPECT_EQ(QCoro::waitFor(TimeZone::getLocalTimezone(c.minutes)), c.zone);
    }
    EXPECT_EQ(TimeZone::getTimezoneId(-300), QStringLiteral("America/Chicago"));
}

TEST(TimeZoneTest, TheUsersChoiceWinsOverTheEditionsDefault)
{
    // Both values live in process-wide singletons, so they are put back at the end for the tests
    // that follow.
    const ClientRegion savedRegion = AppConfigs::instance().clientRegion;
    const QString savedChoice = LocalSettings::instance().chartTimezoneId();
    struct Case {
        ClientRegion region;
        const char *choice;
        const char *pinned;
    };
    // An empty choice means the user has picked none: tw then falls back to Asia/Taipei, while hk
    // pins nothing and gives an empty id.
    const Case cases[] = {
        {ClientRegion::tw, "", "Asia/Taipei"},
        {ClientRegion::tw, "Europe/London", "Europe/London"},
        {ClientRegion::hk, "", ""},
        {ClientRegion::na, "Asia/Tokyo", "Asia/Tokyo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pinned);
        AppConfigs::instance().clientRegion = c.region;
        LocalSettings::instance().setChartTimezoneId(QString::fromLatin1(c.choice));
        EXPECT_EQ(TimeZone::pinnedChartTimezoneId(), QString::fromLatin1(c.pinned));
    }
    AppConfigs::instance().clientRegion = savedRegion;
    LocalSettings::instance().setChartTimezoneId(savedChoice);
}

TEST(EnsureChartSymbolAvailableTest, OnlyASymbolTheSessionKnowsGoesOnTheChart)
{
    // A window for the toasts to show in.
    QWidget window;
    window.resize(400, 300);
    new OverlayHost(&window);
    window.show();
    ToastUtilsDesktop::hide();
    // Without a session the refusal is silent, unlike the refusals after sign-in, which show one
    // toast each.
    EXPECT_FALSE(ensureChartSymbolAvailable(QStringLiteral("EUR/USD")));  // before sign-in
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());

    testsupport::signInOffline();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    ASSERT_TRUE(biz && biz->symbolDict());
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    // The symbol goes straight into the session's dictionary, so EUR/USD, refused above, is now
    // accepted.
    biz->symbolDict()->_add(symbol);
    struct Case {
        const char *symbol;
        bool available;
    };
    for (const Case &c : {Case{"EUR/USD", true}, Case{"", false}, Case{"XYZ/ABC", false}}) {
        SCOPED_TRACE(c.symbol);
        // Clears the toast of the case before, so the count below belongs to this call alone.
        ToastUtilsDesktop::hide();
        EXPECT_EQ(ensureChartSymbolAvailable(QString::fromLatin1(c.symbol)), c.available);
        EXPECT_EQ(ToastUtilsDesktop::messages().size(), c.available ? 0 : 1);
    }
    ToastUtilsDesktop::hide();
    testsupport::signOutOffline();
}

} // namespace
