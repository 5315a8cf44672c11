/*
 * Pins the time helpers: the default zone offset, server time, pattern formatting, several date
 * readers and differences between two times. The fixture puts a manual clock in place of the real
 * one and clears the values that TimeUtils keeps after their first read, so each test must set the
 * clock before it reads them. Expected values are built either in UTC or in the zone of the
 * machine, depending on how the function under test reads its input.
 */
#include "foundation/utils/time_utils.h"

#include <ravlen_mds/util/clock.h>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class TimeUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        // The kept values outlive a single test; without this a test would see the offset or the
        // picker dates of an earlier one.
        TimeUtils::resetForTesting();
    }
    void TearDown() override { TimeUtils::resetForTesting(); }

    void setUtc(int y, int m, int d, int h, int min = 0)
    {
        _clock.setNow(QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toMSecsSinceEpoch());
    }

    mds::ManualClock _clock;
};

// Builds a time in the machine's own zone, so that expectations for texts without an offset hold
// wherever the tests run. Fields must be valid, as QDate does not roll over.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::LocalTime);
}

// isDst is worked out again at each call, but kDefaultTimeZone keeps its first answer in minutes:
// -240 from July is still returned in December, and only the reset lets it become -300.
TEST_F(TimeUtilsTest, DefaultTimeZoneFollowsNewYorkDstAtFirstReadOnly)
{
    setUtc(2024, 7, 15, 12);
    EXPECT_TRUE(TimeUtils::isDst());
    EXPECT_EQ(TimeUtils::kDefaultTimeZone(), -240);
    setUtc(2024, 12, 15, 12);
    EXPECT_FALSE(TimeUtils::isDst());
    EXPECT_EQ(TimeUtils::kDefaultTimeZone(), -240);  // fixed for the run
    TimeUtils::resetForTesting();
    EXPECT_EQ(TimeUtils::kDefaultTimeZone(), -300);
}

TEST_F(TimeUtilsTest, DstSwitchesAtNewYorkTransitionNotUtcMidnight)
{
    // 2024-03-10 02:00 EST = 07:00 UTC
    setUtc(2024, 3, 10, 6, 59);
    EXPECT_FALSE(TimeUtils::isDst());
    setUtc(2024, 3, 10, 7, 0);
    EXPECT_TRUE(TimeUtils::isDst());
}

TEST_F(TimeUtilsTest, ServerTimeIsShiftedUtc)
{
    setUtc(2024, 5, 7, 15);
    const QDateTime server = TimeUtils::getServerTimeZoneDateTime(-300);
    // The offset is added to the clock fields while the value stays marked as UTC. 15:00 with -300
    // reads 10:00, so the result is meant for showing and no longer names the true instant.
    EXPECT_EQ(server.timeSpec(), Qt::UTC);
    EXPECT_EQ(server.time().hour(), 10);
    EXPECT_EQ(TimeUtils::getFormatTimeByDate(server, "yyyy-MM-dd HH:mm"), "2024-05-07 10:00");
    // 960 minutes are 16 hours, so 15:00 goes back to 23:00 on the day before.
    EXPECT_EQ(TimeUtils::getServerTimeZoneDateTime(-960).date(), QDate(2024, 5, 6));
}

TEST_F(TimeUtilsTest, FormatsLdmlPatternsInEnglish)
{
    const QDateTime utc(QDate(2024, 5, 7), QTime(12, 34, 56, 789), Qt::UTC);
    struct Case {
        const char *pattern;
        const char *text;
    };
    const Case cases[] = {
        {"EEE, MMM d, yyyy h:mm:ss.SSS a", "Tue, May 7, 2024 12:34:56.789 PM"},
        {"EEEE dd MMMM yy", "Tuesday 07 May 24"},
        {"yyyy.MM.dd HH:mm:ss", "2024.05.07 12:34:56"},
        {"'at' HH'h'", "at 12h"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeUtils::getFormatDate(utc, QLatin1String(c.pattern)), QLatin1String(c.text));

    const auto newYork = TimeUtils::getLocalDateTime(utc, "America/New_York");
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(newYork);
    EXPECT_EQ(TimeUtils::getFormatTimeByDate(*newYork, "yyyy-MM-dd HH:mm z"), "2024-05-07 08:34 EDT");
    EXPECT_EQ(TimeUtils::getLocalDateTime(utc, "Mars/Olympus_Mons"), std::nullopt);

    const QDateTime offset(QDate(2024, 5, 7), QTime(20, 0), QTimeZone(8 * 3600));
    EXPECT_EQ(TimeUtils::getFormatTimeByDate(offset, "HH:mm xxx"), "20:00 +08:00");
    EXPECT_EQ(TimeUtils::getFormatTimeByDate(local(2024, 5, 7, 9, 5), "HH:mm"), "09:05");
    // An invalid date gives empty text.
    EXPECT_EQ(TimeUtils::getFormatTimeByDate(QDateTime(), "HH:mm"), "");
}

// A dash in the text is turned into a blank before reading, which is what separates date and time
// in "20240507-12:34:56". Text that then cannot be read comes back unchanged, whatever it holds.
TEST_F(TimeUtilsTest, ServerDateTexts)
{
    struct Case {
        const char *text;
        const char *format;
        const char *expected;
    };
    const Case cases[] = {
        {"20240507-12:34:56", nullptr, "2024.05.07 12:34:56"},
        {"20240507-12:34:56", "yyyy/MM/dd", "2024/05/07"},
        {"20240507-12:34:56", "HH:mm:ss", "12:34:56"},
        {"20240507-12:34:56.789", "HH:mm:ss.SSS", "12:34:56.789"},
        {"2024/05/07-08:00:00", nullptr, "2024.05.07 08:00:00"},
        {"20240507 08:00", nullptr, "2024.05.07 08:00:00"},
        {"2024-05-07 12:34:56", nullptr, "2024-05-07 12:34:56"},  // not a date once "-" is a blank
        {"garbage", nullptr, "garbage"},
    };
    for (const auto &c : cases) {
        // A null format picks the call with one argument, so the default pattern of the function
        // itself is tested.
        const QString out = c.format
            ? TimeUtils::getSpecialFormatTimeByDateString(QLatin1String(c.text), QLatin1String(c.format))
            : TimeUtils::getSpecialFormatTimeByDateString(QLatin1String(c.text));
        EXPECT_EQ(out, QLatin1String(c.expected)) << c.text;
    }
    EXPECT_EQ(TimeUtils::getSpecialTimeStampByDateString(""), 0);
    // Without a zone mark the text is read as local time; the trailing Z below makes it UTC.
    EXPECT_EQ(TimeUtils::getSpecialTimeStampByDateString("20240507-12:34:56.789"),
              local(2024, 5, 7, 12, 34, 56, 789).toMSecsSinceEpoch());
    EXPECT_EQ(TimeUtils::getSpecialTimeStampByDateString("20240507-12:34:56Z"),
              QDateTime(QDate(2024, 5, 7), QTime(12, 34, 56), Qt::UTC).toMSecsSinceEpoch());
}

// Fields out of range carry over: 30 February 2024 is one day past the 29th and becomes 1 March,
// and 24:00 becomes midnight of the next day. Single-digit months and days are refused.
TEST_F(TimeUtilsTest, IsoReaderRollsFieldsOver)
{
    EXPECT_EQ(TimeUtils::parseIsoDateTime("2024-02-30"), local(2024, 3, 1));
    EXPECT_EQ(TimeUtils::parseIsoDateTime("2024-05-07T24:00"), local(2024, 5, 8));
    EXPECT_EQ(TimeUtils::parseIsoDateTime("2024-05-07T10:00+02:00"),
              QDateTime(QDate(2024, 5, 7), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(TimeUtils::parseIsoDateTime("2024-5-7"), std::nullopt);
}

// Reads month, day and year in that order and ignores what follows. Month 13 carries into January
// of the next year. Unlike the ISO reader it accepts single digits, but all three parts must be
// there.
TEST_F(TimeUtilsTest, LenientMonthDayYear)
{
    EXPECT_EQ(TimeUtils::getOptionalDateTime("02/30/2024"), local(2024, 3, 1));
    EXPECT_EQ(TimeUtils::getOptionalDateTime("13/01/2024"), local(2025, 1, 1));
    EXPECT_EQ(TimeUtils::getOptionalDateTime("5/7/2024 and more"), local(2024, 5, 7));
    EXPECT_EQ(TimeUtils::getOptionalDateTime("2024-01-01"), std::nullopt);
    EXPECT_EQ(TimeUtils::getOptionalDateTime("05/07"), std::nullopt);
    EXPECT_EQ(TimeUtils::getOptionalDateTime(""), std::nullopt);
}

// kToday keeps the time of day, while the bounds lie at midnight, one month ahead and three years
// back. A day missing in the target month rolls over: 31 February 2024 is two days past the 29th,
// hence 2 March.
TEST_F(TimeUtilsTest, PickerBoundsAreFixedAtFirstUse)
{
    _clock.setNow(local(2024, 1, 31, 12).toMSecsSinceEpoch());
    EXPECT_EQ(TimeUtils::kToday(), local(2024, 1, 31, 12));
    EXPECT_EQ(TimeUtils::kLastDay(), local(2024, 3, 2));   // 31 February rolls over
    EXPECT_EQ(TimeUtils::kFirstDay(), local(2021, 1, 31));
    // A whole day passes, yet the value from the first read must stay.
    _clock.advance(86400000);
    EXPECT_EQ(TimeUtils::kToday(), local(2024, 1, 31, 12));

    TimeUtils::resetForTesting();
    _clock.setNow(local(2024, 2, 29, 8).toMSecsSinceEpoch());
    EXPECT_EQ(TimeUtils::kFirstDay(), local(2021, 3, 1));  // no 29 February in 2021
    EXPECT_EQ(TimeUtils::kLastDay(), local(2024, 3, 29));
}

TEST_F(TimeUtilsTest, TimeStampFollowsTheClock)
{
    EXPECT_EQ(TimeUtils::getCurrentTimeStampUs(), _clock.nowMs() * 1000);
}

// Differences are first minus second, and a started unit does not count in either direction: -90
// seconds are -1 minute, not -2, and 7199 seconds are 1 hour. A missing second time gives 0.
TEST(DateTimeExtensionTest, WholeUnitsTruncatedTowardZero)
{
    const QDateTime ten(QDate(2024, 5, 7), QTime(10, 0, 0), Qt::UTC);
    EXPECT_EQ(DateTimeExtension::minutesDifference(ten.addSecs(59), ten), 0);
    EXPECT_EQ(DateTimeExtension::minutesDifference(ten.addSecs(-90), ten), -1);
    EXPECT_EQ(DateTimeExtension::minutesDifference(ten, std::nullopt), 0);
    EXPECT_EQ(DateTimeExtension::secondsDifference(ten.addMSecs(-1999), ten), -1);
    EXPECT_EQ(DateTimeExtension::millisecondsDifference(ten.addMSecs(5), ten), 5);
    EXPECT_EQ(DateTimeExtension::hoursDifference(ten.addSecs(7199), ten), 1);
}

} // namespace
