// The chart configuration: the interval table (equal to the page's own), initialising by an
// interval, the granularity match and its repair, the stored layout entry, the log form and
// the copies that never carry the market-watch state.
#include "state/chart_config.h"

#include "foundation/utils/log.h"
#include "support/log_capture.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

using testsupport::LogCapture;

// The four fields an interval determines, compared as one value. The interval itself and the
// display settings stay out, so a test can show that only the granularity moved or stayed.
struct Granularity
{
    mds::ChartType type;
    int days;
    int groupSize;
    QString dateRange;
    friend bool operator==(const Granularity &, const Granularity &) = default;
};

// Takes a snapshot by value, so a test can hold the state from before a call and compare it
// afterwards.
Granularity granularityOf(const ChartConfig &config)
{
    return {config.type, config.days, config.groupSize, config.dateRange};
}

// Lets a failed comparison print readable fields instead of raw bytes. GoogleTest finds it by
// argument lookup, so it has to stay in the namespace of Granularity.
std::ostream &operator<<(std::ostream &out, const Granularity &g)
{
    return out << mds::toString(g.type).toStdString() << "/" << g.days << "/" << g.groupSize << "/"
               << g.dateRange.toStdString();
}

// Reads the page's TypeScript source from the source tree and compares it row by row with the C++
// table. A change to either table has to be made in the other as well, or this test fails.
TEST(ChartConfigTest, TheIntervalTableEqualsThePagesOwn)
{
    QFile protocol(QStringLiteral(RAVLEN_SOURCE_DIR "/web/chart/src/protocol.ts"));
    ASSERT_TRUE(protocol.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(protocol.readAll());
    const qsizetype start = source.indexOf(QStringLiteral("export const INTERVALS"));
    ASSERT_GE(start, 0);
    // Cuts from the declaration to the first "};" after it, so similar rows elsewhere in the
    // source are not counted.
    const QString block = source.mid(start, source.indexOf(QStringLiteral("};"), start) - start);
    // The pattern fixes the key order, the single quotes and the absence of a comma after seconds.
    // A row reformatted on the page no longer matches and shows up as a size mismatch below.
    static const QRegularExpression row(
        QStringLiteral(R"('(\w+)':\s*\{\s*type:\s*'(\d)',\s*days:\s*(\d+),\s*groupSize:\s*(\d+),\s*)"
                       R"(dateRange:\s*'(\w+)',\s*seconds:\s*(\d+)\s*\})"));
    std::map<QString, QStringList> page;
    // Capture 0 is the whole row and capture 1 the interval, so mid(2) leaves the five values as
    // text, in the order of the pattern.
    for (const QRegularExpressionMatch &m : row.globalMatch(block))
        page[m.captured(1)] = m.capturedTexts().mid(2);
    // Catches a row that only the page has, which the loop over our own table would never visit.
    ASSERT_EQ(page.size(), ChartConfig::intervalTable().size()) << block.toStdString();
    for (const ChartConfig::IntervalRow &r : ChartConfig::intervalTable()) {
        const QString id = QString::fromLatin1(r.interval);
        // Has to come before page[id], because operator[] on a map would insert an empty row for
        // an unknown interval.
        ASSERT_TRUE(page.count(id)) << r.interval;
        // The page writes the chart type as a digit: 0 for daily, 1 for minute.
        const QStringList ours = {r.type == mds::ChartType::daily ? QStringLiteral("0") : QStringLiteral("1"),
                                  QString::number(r.days), QString::number(r.groupSize),
                                  QString::fromLatin1(r.dateRange), QString::number(r.seconds)};
        EXPECT_EQ(page[id], ours) << r.interval;
        EXPECT_EQ(ChartConfig::intervalToSeconds(id), r.seconds);
    }
}

TEST(ChartConfigTest, InitialisingByAnInterval)
{
    const Granularity weekly{mds::ChartType::daily, 14610, 7, QStringLiteral("1y")};
    ChartConfig config;
    config.initByInterval(QStringLiteral("1W"));
    EXPECT_EQ(granularityOf(config), weekly);
    // The same interval again without force changes nothing, even after a hand edit.
    config.days = 5;
    config.initByInterval(QStringLiteral("1W"));
    EXPECT_EQ(config.days, 5);
    // With force the row is applied again although the interval is the same, so days goes from 5
    // back to 14610.
    config.initByInterval(QStringLiteral("1W"), true);
    EXPECT_EQ(granularityOf(config), weekly);

    // An interval outside the table is stored and keeps the granularity.
    ChartConfig odd;
    const Granularity before = granularityOf(odd);
    odd.initByInterval(QStringLiteral("3"));
    EXPECT_EQ(odd.interval, QStringLiteral("3"));
    EXPECT_EQ(granularityOf(odd), before);
    // An interval without a row has no length, which is reported as 0.
    EXPECT_EQ(odd.intervalToSeconds(), 0);
    odd.dateRange = QStringLiteral("5y");
    // Without a row for "3" the date range falls back to "1h", whatever it held before.
    odd.syncDateRangeToInterval();
    EXPECT_EQ(odd.dateRange, QStringLiteral("1h"));

    ChartConfig hourly;
    // Assigning the field skips initByInterval(), so the granularity stays at its defaults. The
    // row for "60" has group size 60, yet the sync leaves the 1 alone.
    hourly.interval = QStringLiteral("60");
    hourly.syncDateRangeToInterval();
    EXPECT_EQ(hourly.dateRange, QStringLiteral("3d"));
    EXPECT_EQ(hourly.groupSize, 1) << "only the date range follows";
}

TEST(ChartConfigTest, TheGranularityMatch)
{
    using mds::ChartType;
    struct Case {
        const char *interval;
        ChartType type;
        int groupSize;
        bool match;
    };
    // "1" is accepted even with daily and a group of 3, whereas "1D" with that group is not. The
    // number alone does not decide: "30" with 30 daily units fails, since the interval is in
    // minutes. A type of na passes when the group fits, and an empty interval does not match.
    const Case cases[] = {
        {"1", ChartType::daily, 3, true},   {"1D", ChartType::daily, 3, false}, {"1", ChartType::minute, 1, true},
        {"1D", ChartType::daily, 1, true},  {"1W", ChartType::daily, 7, true},  {"1M", ChartType::daily, 30, true},
        {"60", ChartType::minute, 60, true}, {"60", ChartType::minute, 1, false}, {"5", ChartType::na, 5, true},
        {"30", ChartType::daily, 30, false}, {"240", ChartType::minute, 240, true}, {"", ChartType::minute, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChartConfig::intervalMatch(QString::fromLatin1(c.interval), c.type, c.groupSize), c.match)
            << c.interval << " " << mds::toString(c.type).toStdString() << " " << c.groupSize;
}

TEST(ChartConfigTest, ReconcilingRepairsADirtyConfigurationAndLogsOnlyThen)
{
    // The capture starts before both repairs, so the single log line counted below also proves
    // that the clean configuration was silent.
    LogCapture log;
    ChartConfig clean;
    clean.initByInterval(QStringLiteral("15"));
    clean.days = 2;  // days are not part of the match
    clean.reconcileToInterval();
    EXPECT_EQ(clean.days, 2);

    ChartConfig dirty;
    // Builds the mismatch by hand: interval 60 with a group of 1. The repair trusts the interval
    // and takes days, group size and date range from its row.
    dirty.interval = QStringLiteral("60");
    dirty.type = mds::ChartType::minute;
    dirty.groupSize = 1;
    dirty.reconcileToInterval();
    EXPECT_EQ(granularityOf(dirty), (Granularity{mds::ChartType::minute, 60, 60, QStringLiteral("3d")}));

    const QString logged = log.loggedText();
    EXPECT_EQ(logged.count(QStringLiteral("ChartConfig.reconcileToInterval===")), 1) << logged.toStdString();
    // The message shows the values from before the repair, days=3 and groupSize=1, not the 60 and
    // 60 that replace them.
    EXPECT_TRUE(logged.contains(QStringLiteral(
        "ChartConfig.reconcileToInterval===self-heal dirty config: interval=60 but type=ChartType.minute,days=3,"
        "groupSize=1 → re-derive granularity from interval.")))
        << logged.toStdString();
}

TEST(ChartConfigTest, AStoredLayoutEntry)
{
    // The source supplies the fallbacks, interval "5" and style line. Its market-watch state is
    // set only so that its absence from the result means something.
    ChartConfig source;
    source.initByInterval(QStringLiteral("5"));
    source.seriesType = ChartSeriesStyle::line;
    source.marketWatch = QStringLiteral("expanded");

    struct Case {
        const char *name;
        const char *map;
        std::optional<QString> interval;  // none: no configuration
        ChartSeriesStyle style;
    };
    // Both keys must be present, but either may be null: a missing key gives no configuration, a
    // null takes the source's value. An unknown code (11) and a code written as text ("13") also
    // keep the source's style, while the number 13 gives column.
    const Case cases[] = {
        {"interval only", R"({"interval":"1D"})", std::nullopt, ChartSeriesStyle::line},
        {"series type only", R"({"seriesType":2})", std::nullopt, ChartSeriesStyle::line},
        {"null interval, code 11", R"({"interval":null,"seriesType":11})", QStringLiteral("5"), ChartSeriesStyle::line},
        {"null series type", R"({"interval":"1D","seriesType":null})", QStringLiteral("1D"), ChartSeriesStyle::line},
        {"a code of the table", R"({"interval":"1W","seriesType":13})", QStringLiteral("1W"), ChartSeriesStyle::column},
        {"a text code", R"({"interval":"1W","seriesType":"13"})", QStringLiteral("1W"), ChartSeriesStyle::line},
    };
    for (const Case &c : cases) {
        const std::optional<ChartConfig> config = source.fromMap(Json::parse(c.map));
        // Once this holds, both sides are set or both are empty, so the early continue also covers
        // the dereference of the expected interval.
        ASSERT_EQ(config.has_value(), c.interval.has_value()) << c.name;
        if (!config)
            continue;
        EXPECT_EQ(config->interval, *c.interval) << c.name;
        EXPECT_EQ(config->seriesType, c.style) << c.name;
        EXPECT_TRUE(config->marketWatch.isEmpty()) << c.name;
        // The expected granularity comes from the entry's own interval: "1W" must bring groups of
        // 7, although the source stands on "5".
        ChartConfig expected;
        expected.initByInterval(*c.interval, true);
        EXPECT_EQ(granularityOf(*config), granularityOf(expected)) << c.name;
    }
}

TEST(ChartConfigTest, CopiesNeverCarryTheMarketWatchStateAndBothZoomsAreEqual)
{
    ChartConfig source;
    source.initByInterval(QStringLiteral("1M"));
    source.seriesType = ChartSeriesStyle::area;
    source.theme = QStringLiteral("light");
    source.timezone = 480;
    source.splitTimezone = 3;
    source.priceMode = mds::OHLCPriceMode::ab;
    source.language = MultiLanguage::jaJP;
    source.marketWatch = QStringLiteral("collapsed");
    const ChartConfig copy = ChartConfig::from(&source);
    EXPECT_TRUE(copy.marketWatch.isEmpty());
    // The log form leaves out the price mode and the market-watch state, so equal texts do not
    // cover them and each gets its own check.
    EXPECT_EQ(copy.toString(), source.toString());
    EXPECT_EQ(copy.priceMode, mds::OHLCPriceMode::ab);

    ChartConfig in = source;
    ChartConfig out = source;
    // The direction makes no difference: from "1M" both calls land on interval "1" with its minute
    // granularity.
    in.initByZoom(ZoomType::zoomIn);
    out.initByZoom(ZoomType::zoomOut);
    EXPECT_EQ(in.toString(), out.toString());
    EXPECT_EQ(in.interval, QStringLiteral("1"));
    EXPECT_EQ(granularityOf(in), (Granularity{mds::ChartType::minute, 3, 1, QStringLiteral("1h")}));
    EXPECT_EQ(in.seriesType, ChartSeriesStyle::area) << "the style and display stay";
    EXPECT_EQ(in.theme, QStringLiteral("light"));
}

TEST(ChartConfigTest, TheLogFormKeepsItsKeyOrder)
{
    ChartConfig config;
    config.initByInterval(QStringLiteral("1D"));
    config.seriesType = ChartSeriesStyle::heikinAshi;
    config.skin = QStringLiteral("neon");
    config.timezone = -300;
    config.splitTimezone = 2;
    // Language and theme were not set, so enUS and dark are the defaults. The text is compared
    // whole, so a new, renamed or moved key fails here.
    EXPECT_EQ(config.toString(),
              QStringLiteral(R"({"interval":"1D","dateRange":"3m","seriesType":"heikinAshi","type":"daily","days":3650,)"
                             R"("groupSize":1,"language":")")
                  + MultiLanguage(MultiLanguage::enUS).displayName()
                  + QStringLiteral(R"(","theme":"dark","skin":"neon","timezone":-300,"splitTimezone":2})"));
}

} // namespace
