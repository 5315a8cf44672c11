/*
 * Checks the Util helpers for time texts, gzip and base64 packing, loose conversion of JSON
 * values, and the chart type codes. Time parsing and value conversion are table-driven: a case
 * struct feeds a parameterized fixture, and its name field becomes part of the test name, so it
 * has to be unique within its table and hold only letters, digits or underscores. The remaining
 * tests call the helpers directly, often passing one helper's output to its counterpart. No state
 * is shared between tests, so their order does not matter.
 */
#include "ravlen_mds/util/util.h"

#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

#include <cmath>

using mds::Util;

namespace {

// The zone is given explicitly because QDateTime defaults to local time, which would make the
// expected instants depend on the machine.
QDateTime utcAt(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(UtilTimes, FixedTimesSitAtTheWireInstants)
{
    // 0000-01-01T00:00:00Z in milliseconds since 1970, counting the year 0.
    EXPECT_EQ(Util::utc0().toMSecsSinceEpoch(), -62167219200000LL);
    EXPECT_EQ(Util::utc0().timeSpec(), Qt::UTC);
    EXPECT_EQ(Util::dt0().timeSpec(), Qt::LocalTime);
    // Only the dates are compared: midnight in local time is a different instant from midnight UTC
    // wherever the machine's zone has an offset.
    EXPECT_EQ(Util::dt0().date(), Util::utc0().date());
    // Twenty years with five leap days are 7305 days, times 86400000 ms.
    EXPECT_EQ(Util::utc1990().toMSecsSinceEpoch(), 631152000000LL);
}

TEST(UtilTimes, FormatWritesFieldsOfTheTimesOwnZone)
{
    EXPECT_EQ(Util::formatTime(utcAt(2024, 3, 7, 9, 8, 6, 5), true), "20240307-09:08:06.005");
    EXPECT_EQ(Util::formatTime(utcAt(2024, 3, 7, 9, 8, 6, 5), false), "20240307-09:08:06");
    // The year is not padded, so year 0 gives the single digit "0" followed by "0101".
    EXPECT_EQ(Util::formatTime(Util::utc0(), false), "00101-00:00:00");
    EXPECT_EQ(Util::formatTime(Util::dt0(), true), "00101-00:00:00.000");
    const QDateTime local(QDate(2023, 12, 31), QTime(23, 59, 58, 999), Qt::LocalTime);
    EXPECT_EQ(Util::formatTime(local, true), "20231231-23:59:58.999");
}

struct ParseCase {
    const char *name;
    // A Json rather than a string, so that the table can also pass a number or null.
    Json text;
    bool isUtc;
    QDateTime expected;
};

class UtilParseTime : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UtilParseTime, ReadsTimeTexts)
{
    const QDateTime got = Util::parseTime(GetParam().text, GetParam().isUtc);
    // QDateTime equality compares instants, not zones, so the time spec needs its own check; on a
    // machine running in UTC this line alone could not tell the two apart.
    EXPECT_EQ(got, GetParam().expected) << got.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(got.timeSpec(), GetParam().expected.timeSpec());
}

// Fields are taken by position, so any separator passes. Values out of range carry over: month 13
// of 2024 becomes January 2025, and 30 February 2024 at hour 25 becomes 1 March plus 25 hours,
// which is 2 March 01:00. Unreadable milliseconds count as 0. A text of 16 characters, one short
// of the full seconds, and values that are not text give utc0 or dt0, depending on the flag.
INSTANTIATE_TEST_SUITE_P(Util, UtilParseTime, ::testing::Values(
    ParseCase{"utc", "20240102-03:04:05", true, utcAt(2024, 1, 2, 3, 4, 5, 0)},
    ParseCase{"local", "20240102-03:04:05", false,
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime)},
    ParseCase{"millis", "20240102-03:04:05.678", true, utcAt(2024, 1, 2, 3, 4, 5, 678)},
    ParseCase{"bareDot", "20240102-03:04:05.", true, utcAt(2024, 1, 2, 3, 4, 5, 0)},
    ParseCase{"junkMillis", "20240102-03:04:05.x1", true, utcAt(2024, 1, 2, 3, 4, 5, 0)},
    ParseCase{"separatorsUnchecked", "20240102T03x04y05", true, utcAt(2024, 1, 2, 3, 4, 5, 0)},
    ParseCase{"monthRollsOver", "20241301-00:00:00", true, utcAt(2025, 1, 1, 0, 0, 0, 0)},
    ParseCase{"dayRollsOver", "20240230-25:00:00", true, utcAt(2024, 3, 2, 1, 0, 0, 0)},
    ParseCase{"yearZero", "00000101-00:00:00", true, Util::utc0()},
    ParseCase{"short", "20240102-03:04:0", false, Util::dt0()},
    ParseCase{"shortUtc", "20240102-03:04:0", true, Util::utc0()},
    ParseCase{"number", 20240102, false, Util::dt0()},
    ParseCase{"null", nullptr, true, Util::utc0()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UtilTimes, ParseRejectsNonIntegerFields)
{
    // The slash shifts the fields, so the month is read from "/0". Unlike bad milliseconds, a bad
    // date or hour field throws.
    EXPECT_THROW(Util::parseTime("2024/01/02-03:04:05", true), mds::ReadError);
    EXPECT_THROW(Util::parseTime("20240102-ab:04:05", true), mds::ReadError);
}

TEST(UtilTimes, FormatAndParseRoundTrip)
{
    // One millisecond has to be written as "001", so this also covers the zero padding.
    const QDateTime t = utcAt(1999, 12, 31, 23, 59, 59, 1);
    EXPECT_EQ(Util::parseTime(Util::formatTime(t, true).toStdString(), true), t);
}

TEST(UtilPacking, CompressRoundTripsAnyText)
{
    // The null QString must still pack into a real gzip stream; Qt treats null and empty strings
    // as equal in the comparison below.
    for (const QString &text : {QString(), QStringLiteral("plain"), QStringLiteral("ümlaut 中文 😀"),
                                QString(5000, QLatin1Char('x'))}) {
        const QString packed = Util::compressText(text);
        EXPECT_TRUE(Util::isGzipped(QByteArray::fromBase64(packed.toLatin1())));
        EXPECT_EQ(Util::decompressText(packed), text);
    }
}

TEST(UtilPacking, DecompressGivesUnpackedValuesBack)
{
    // The inputs fail at different stages: no base64, base64 without gzip inside, a cut stream,
    // and bytes that inflate but are not UTF-8. The last four bytes of a gzip member hold the
    // uncompressed size, so the cut stream has all its data and is still refused.
    const QString notGzip = QString::fromLatin1(QByteArray("hello world").toBase64());
    const QByteArray gz = Util::gzip("some text");
    const QString truncated = QString::fromLatin1(gz.left(gz.size() - 4).toBase64());
    const QString badUtf8 = QString::fromLatin1(Util::gzip("\xff\xfe").toBase64());
    for (const QString &text : {QStringLiteral("not base64 !"), notGzip, truncated, badUtf8,
                                QString(), QStringLiteral("中文")})
        EXPECT_EQ(Util::decompressText(text), text);
}

TEST(UtilPacking, GzipDecoderAndMagic)
{
    // Both magic bytes are needed, and they suffice: the two-byte array below passes without any
    // stream behind it.
    EXPECT_FALSE(Util::isGzipped(QByteArray("\x1f", 1)));
    EXPECT_FALSE(Util::isGzipped(QByteArray("{}")));
    EXPECT_TRUE(Util::isGzipped(QByteArray("\x1f\x8b", 2)));
    EXPECT_EQ(Util::gzipDecoder(Util::gzip("{\"MT\":\"Ack\"}")), "{\"MT\":\"Ack\"}");
    EXPECT_EQ(Util::gzipDecoder("{\"a\":1}"), "{\"a\":1}");
    // The literal is split because "\xffb" would be read as one longer hex escape. Invalid UTF-8
    // is replaced here, whereas decompressText hands back its input.
    EXPECT_EQ(Util::gzipDecoder(QByteArray("a\xff" "b")), QStringLiteral("a\uFFFDb"));
    // Two members, as a concatenating server may send them.
    EXPECT_EQ(Util::gzipDecoder(Util::gzip("ab") + Util::gzip("cd")), "abcd");
}

// Three expectations per value, because the converters disagree on purpose: the text "1.5" is 0 as
// an integer, 1.5 as a real and false as a flag.
struct ConvCase {
    const char *name;
    Json value;
    qint64 asInt;
    double asDouble;
    bool asBool;
};

// Instantiated tests get the prefix "Util/", so the plain TEST blocks of the same name further
// down form a separate suite.
class UtilConverters : public ::testing::TestWithParam<ConvCase> {};

// A small gzip body may stand for gigabytes: inflating stops at the cap and says why.
TEST(UtilPacking, InflationStopsAtTheCap)
{
    const QByteArray atCap(Util::kMaxInflatedBytes, ' ');
    const QByteArray packedAtCap = Util::gzip(atCap);
    // Starts as true so that the check below proves a successful call resets it.
    bool tooLarge = true;
    const std::optional<QByteArray> whole = Util::gunzip(packedAtCap, Util::kMaxInflatedBytes, &tooLarge);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), atCap.size());
    EXPECT_FALSE(tooLarge);

    const QByteArray packed = Util::gzip(QByteArray(Util::kMaxInflatedBytes + 1, ' '));
    // The packed size gives no hint of the inflated one, so the limit has to apply to the output.
    ASSERT_LT(packed.size(), 64 * 1024);
    EXPECT_FALSE(Util::gunzip(packed, Util::kMaxInflatedBytes, &tooLarge).has_value());
    EXPECT_TRUE(tooLarge);
    EXPECT_FALSE(Util::gunzip(packed).has_value());  // the default cap is the same
    bool refused = false;
    EXPECT_TRUE(Util::gzipDecoder(packed, &refused).isEmpty());
    EXPECT_TRUE(refused);
    EXPECT_EQ(Util::decompressText(QString::fromLatin1(packed.toBase64())), QString::fromLatin1(packed.toBase64()));
    // A small cap for a small body.
    EXPECT_FALSE(Util::gunzip(Util::gzip("hello world"), 5, &tooLarge).has_value());
    EXPECT_TRUE(tooLarge);
}

TEST(UtilPacking, LogExcerptKeepsTheHeadAndCountsTheRest)
{
    EXPECT_EQ(Util::logExcerpt(QStringLiteral("short"), 10), QStringLiteral("short"));
    EXPECT_EQ(Util::logExcerpt(QStringLiteral("0123456789abc"), 10), QStringLiteral("0123456789... (3 more characters)"));
    // A character outside the basic plane is never cut in half.
    const QString wide = QStringLiteral("abc") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("z");
    // Lengths count UTF-16 units: "abc", two for the emoji and one for "z" make 6. A cut at 4
    // would split the pair, so it moves back to 3 and leaves 3.
    EXPECT_EQ(Util::logExcerpt(wide, 4), QStringLiteral("abc... (3 more characters)"));
}

TEST_P(UtilConverters, ConvertLooseValues)
{
    const ConvCase &c = GetParam();
    EXPECT_EQ(Util::strToInt(c.value), c.asInt);
    EXPECT_DOUBLE_EQ(Util::strToDouble(c.value), c.asDouble);
    EXPECT_EQ(Util::evalBool(c.value), c.asBool);
}

// Integer texts are read whole or not at all: "12abc" gives 0, while surrounding spaces and a 0x
// prefix are accepted. Real numbers are true when above zero, so 0.5 is true although its integer
// is 0. Number texts are judged by their integer reading, which makes "1.5" and "2.5e3" false.
// JSON booleans convert to 0 in both numeric forms.
INSTANTIATE_TEST_SUITE_P(Util, UtilConverters, ::testing::Values(
    ConvCase{"null", nullptr, 0, 0, false},
    ConvCase{"real", 3.9, 3, 3.9, true},
    ConvCase{"negativeReal", -3.9, -3, -3.9, false},
    ConvCase{"halfReal", 0.5, 0, 0.5, true},
    ConvCase{"zero", 0, 0, 0, false},
    ConvCase{"text12", "12", 12, 12, true},
    ConvCase{"spaced", " 12 ", 12, 12, true},
    ConvCase{"hex", "0x1F", 31, 0, true},
    ConvCase{"signed", "-7", -7, -7, false},
    ConvCase{"textReal", "1.5", 0, 1.5, false},
    ConvCase{"exponent", "2.5e3", 0, 2500, false},
    ConvCase{"empty", "", 0, 0, false},
    ConvCase{"trueFlag", true, 0, 0, true},
    ConvCase{"falseFlag", false, 0, 0, false},
    ConvCase{"Y", "Y", 0, 0, true},
    ConvCase{"yes", "Yes", 0, 0, true},
    ConvCase{"TRUEtext", "TRUE", 0, 0, true},
    ConvCase{"two", "2", 2, 2, true},
    ConvCase{"zeroText", "0", 0, 0, false},
    ConvCase{"no", "no", 0, 0, false},
    ConvCase{"minusOne", "-1", -1, -1, false},
    ConvCase{"garbage", "12abc", 0, 0, false},
    ConvCase{"overflow", "99999999999999999999", 0, 1e20, false},
    ConvCase{"map", Json::object({{"a", 1}}), 0, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UtilConverters, HugeRealsClampInsteadOfWrapping)
{
    // Casting a double outside the range of qint64 is undefined behaviour in C++, so the limits
    // must be applied before the cast. A text too large for the type gives 0 instead, as the
    // "overflow" case shows.
    EXPECT_EQ(Util::strToInt(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(Util::strToInt(-1e300), std::numeric_limits<qint64>::min());
}

TEST(UtilConverters, TwoEqualNums)
{
    // The sum differs from 0.3 by about 5.6e-17, enough to make == false.
    EXPECT_TRUE(Util::twoEqualNums(0.1 + 0.2, 0.3));
    EXPECT_FALSE(Util::twoEqualNums(1.0, 1.0 + 1e-13));
    EXPECT_FALSE(Util::twoEqualNums(0.0, 1e-14));  // exactly the tolerance is not equal
    EXPECT_FALSE(Util::twoEqualNums(NAN, NAN));
}

TEST(UtilChartType, CodesAndText)
{
    EXPECT_EQ(mds::chartTypeFrom("0"), mds::ChartType::daily);
    EXPECT_EQ(mds::chartTypeFrom("1"), mds::ChartType::minute);
    // Code "2" gives na rather than an error.
    EXPECT_EQ(mds::chartTypeFrom("2"), mds::ChartType::na);
    EXPECT_EQ(mds::toString(mds::ChartType::minute), "ChartType.minute");
}
