/*
 * Checks how chart bars are sorted into time buckets, cached, moved by quotes and composed into
 * longer intervals. Server bars enter through ingest and are filed as minute, daily or grouped
 * series; quotes enter through ingestQmd and can only move a bar that a server update has opened.
 * BarTransformer, bucketsAfter and barAt then read that same cache to build what a chart shows.
 * Times are UTC milliseconds. The order of calls matters, because a write older than the time its
 * bar already carries is refused, so the tests step their times forward.
 */
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/util.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mds;

namespace {

// Builds the moment in UTC, so the expected values do not depend on the time zone of the machine.
qint64 utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

// Keeps the time as given, seconds included. Rounding to a bucket is the engine's work, and the
// exact time decides which of two writes is newer.
ChartBarUpdItem item(const char *type, qint64 timeMs, double open, double high, double low, double close,
                     double volume = 10)
{
    ChartBarUpdItem item;
    item.type = QString::fromLatin1(type);
    item.time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
    item.open = open;
    item.high = high;
    item.low = low;
    item.close = close;
    item.volume = volume;
    return item;
}

// The interval picks the series: 1 goes to the minute series, a larger one such as 5 to the
// grouped series of that length.
ChartBarUpd update(const QString &symbol, std::vector<ChartBarUpdItem> items, int interval = 1)
{
    ChartBarUpd upd;
    upd.symbol = symbol;
    upd.interval = interval;
    upd.items = std::move(items);
    return upd;
}

// A side without a price gets an empty list, not a zero entry. Every quote has a fresh Symbol
// object, so the engine has to match by code and not by pointer.
MarketData quote(const QString &code, qint64 timeMs, std::optional<double> bid, std::optional<double> ask)
{
    MarketData data;
    data.symbol = std::make_shared<Symbol>();
    data.symbol->code = code;
    data.serverTimeMs = timeMs;
    if (bid)
        data.bids.push_back(MDEntry{*bid, 1, {}});
    if (ask)
        data.asks.push_back(MDEntry{*ask, 1, {}});
    return data;
}

// Comparing milliseconds leaves the time zone setting of the QDateTime out of the comparison.
qint64 msOf(const ChartBar &bar)
{
    return bar.time.toMSecsSinceEpoch();
}

const QString kSym = QStringLiteral("EUR/USD");

} // namespace

TEST(BarBucket, BucketsAndIntervals)
{
    const qint64 wed = utcMs(2024, 5, 15, 10, 30, 20, 500);  // a Wednesday
    struct Case {
        const char *name;
        qint64 got;
        qint64 expected;
    };
    // Buckets round down even before 1970: -1 ms belongs to the minute at -60000, where plain
    // integer division would give 0. The 240-minute buckets count from UTC midnight: 10:30 is
    // minute 630, 630 / 240 is 2 whole buckets, so the start is 08:00.
    const Case cases[] = {
        {"minute", BarBucket::minuteOf(wed), utcMs(2024, 5, 15, 10, 30)},
        {"day", BarBucket::dayLabelOf(wed), utcMs(2024, 5, 15)},
        {"minuteBefore1970", BarBucket::minuteOf(-1), -60000},
        {"dayBefore1970", BarBucket::dayLabelOf(-1), -86400000},
        {"fifteen", BarBucket::intradayStartOf(wed, 15), utcMs(2024, 5, 15, 10, 30)},
        {"sixty", BarBucket::intradayStartOf(wed, 60), utcMs(2024, 5, 15, 10)},
        {"twoForty", BarBucket::intradayStartOf(wed, 240), utcMs(2024, 5, 15, 8)},
        {"twoFortyAtMidnight", BarBucket::intradayStartOf(utcMs(2024, 5, 16, 1), 240), utcMs(2024, 5, 16)},
        {"wednesdayToSunday", BarBucket::weekStartOf(utcMs(2024, 5, 15)), utcMs(2024, 5, 12)},
        {"sundayToItself", BarBucket::weekStartOf(utcMs(2024, 5, 12)), utcMs(2024, 5, 12)},
        {"saturdayToSunday", BarBucket::weekStartOf(utcMs(2024, 5, 18)), utcMs(2024, 5, 12)},
        {"month", BarBucket::monthStartOf(utcMs(2024, 5, 15)), utcMs(2024, 5, 1)},
        {"nextMonthOfDecember", BarBucket::nextMonthStartOf(utcMs(2024, 12, 31)), utcMs(2025, 1, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;

    // Only certain lengths are accepted as intraday intervals: "2" is a number but yields no
    // value.
    EXPECT_EQ(BarBucket::intradayMinutes("240"), 240);
    EXPECT_EQ(BarBucket::intradayMinutes("1"), 1);
    EXPECT_FALSE(BarBucket::intradayMinutes("2"));
    EXPECT_FALSE(BarBucket::intradayMinutes("1D"));
    for (const char *interval : {"1D", "1W", "1M"})
        EXPECT_TRUE(BarBucket::isDateInterval(interval)) << interval;
    // The match is exact, including case, so "1d" is not a date interval.
    for (const char *interval : {"1d", "1", "", "1Y"})
        EXPECT_FALSE(BarBucket::isDateInterval(interval)) << interval;

    // Takes a raw moment and cuts off the time of day itself: Wednesday 10:30:20 leads to Sunday
    // at midnight. An unknown interval gives an empty optional instead of a guess.
    EXPECT_EQ(BarTransformer::bucketStartOf("1W", wed), utcMs(2024, 5, 12));
    EXPECT_EQ(BarTransformer::bucketStartOf("1M", wed), utcMs(2024, 5, 1));
    EXPECT_EQ(BarTransformer::bucketStartOf("5", wed), utcMs(2024, 5, 15, 10, 30));
    EXPECT_FALSE(BarTransformer::bucketStartOf("7", wed));
}

TEST(ChartBarUpdTest, ReadsTheServerUpdate)
{
    const ChartBarUpd upd = ChartBarUpd::from(Json::parse(R"({"MT":"ChartBarUpd","BarUpd":{"sym":"EUR/USD","intv":"5",
        "bars":[{"o":1.1,"h":1.2,"l":1.0,"c":1.15,"v":3,"t":"2024-05-15 10:30:00","type":"m"},7,
                {"o":1,"t":"2024-05-15 00:00:00","type":"d"}]}})"));
    EXPECT_EQ(upd.symbol, kSym);
    EXPECT_EQ(upd.interval, 5);
    ASSERT_EQ(upd.items.size(), 2u);  // the non-object entry is skipped
    EXPECT_TRUE(upd.items[0].isMinute());
    EXPECT_DOUBLE_EQ(upd.items[0].close, 1.15);
    // The text carries no zone and is read as UTC; toMap() below writes it back with milliseconds
    // and a Z.
    EXPECT_EQ(msOf(upd.items[0]), utcMs(2024, 5, 15, 10, 30));
    EXPECT_TRUE(upd.items[1].isDaily());
    EXPECT_EQ(upd.toString(), "{sym:EUR/USD, bars:2}");
    EXPECT_EQ(upd.toMap()["intv"], 5);
    EXPECT_EQ(upd.toMap()["bars"][0]["timeUtc"], "2024-05-15T10:30:00.000Z");

    struct Case {
        const char *json;
        QString symbol;
        int interval;
        size_t items;
    };
    // Reading is forgiving: a numeric symbol becomes text, an interval of 0 or "abc" falls back to
    // 1, 15.7 is cut to 15, and bars that are not an array count as none. An item of unknown type
    // is still kept here; the engine leaves it out on ingest.
    const Case cases[] = {
        {R"({"MT":"ChartBarUpd"})", "", 1, 0},
        {R"({"BarUpd":{"sym":42,"intv":0,"bars":[]}})", "42", 1, 0},
        {R"({"BarUpd":{"sym":"A","intv":"abc","bars":{}}})", "A", 1, 0},
        {R"({"BarUpd":{"sym":"A","intv":15.7,"bars":[{"type":"x"}]}})", "A", 15, 1},
    };
    for (const Case &c : cases) {
        const ChartBarUpd read = ChartBarUpd::from(Json::parse(c.json));
        EXPECT_EQ(read.symbol, c.symbol) << c.json;
        EXPECT_EQ(read.interval, c.interval) << c.json;
        EXPECT_EQ(read.items.size(), c.items) << c.json;
    }
    // The interval falls back to 1 when intv is missing, and the map then leaves the key out.
    EXPECT_FALSE(ChartBarUpd::from(Json::parse(R"({"BarUpd":{"sym":"A"}})")).toMap().contains("intv"));
}

TEST(BarUpdateEngineTest, ServerBarsRefuseOlderWritesAndReportAcceptedItems)
{
    BarUpdateEngine engine;
    const qint64 minute = utcMs(2024, 5, 15, 10, 30);
    // The keys in the result are bucket starts, not item times: the minute bar sent at 10:30:05 is
    // reported under 10:30:00, and the daily bar sent at 01:00 under midnight.
    const BarIngestResult first = engine.ingest(update(kSym, {item("m", minute + 5000, 1, 2, 0.5, 1.5),
                                                              item("d", utcMs(2024, 5, 15, 1), 1, 2, 0.5, 1.5)}));
    EXPECT_EQ(first.minuteKey, minute);
    EXPECT_EQ(first.dayKey, utcMs(2024, 5, 15));
    EXPECT_FALSE(first.isQuote);
    EXPECT_EQ(first.update.items.size(), 2u);

    // An older write at the same minute is refused and left out; as the only item the result is empty.
    const BarIngestResult older = engine.ingest(update(kSym, {item("m", minute + 1000, 9, 9, 9, 9)}));
    EXPECT_TRUE(older.isEmpty());
    EXPECT_TRUE(older.update.items.empty());
    EXPECT_EQ(older.toString(), "{sym:EUR/USD, minute:null, day:null}");
    // The refused prices of 9 never reached the cache.
    EXPECT_DOUBLE_EQ(engine.cache().minutesFrom(kSym, 0).at(0).close, 1.5);

    // Same time replaces; an unknown type is left out, and so is a bar without time.
    const BarIngestResult mixed = engine.ingest(update(
        kSym, {item("m", minute + 5000, 1, 3, 0.5, 2.5), item("x", minute, 1, 1, 1, 1)}));
    // A server bar with the same time as the cached one is accepted, so a correction gets through.
    // A repeated quote time is refused, as the quote test below shows.
    ASSERT_EQ(mixed.update.items.size(), 1u);
    EXPECT_DOUBLE_EQ(mixed.update.items[0].close, 2.5);
    EXPECT_EQ(mixed.toString(), QStringLiteral("{sym:EUR/USD, minute:%1, day:null}").arg(minute));
    ChartBarUpdItem noTime = item("m", 0, 1, 1, 1, 1);
    noTime.time = Util::utc0();
    EXPECT_TRUE(engine.ingest(update(kSym, {noTime})).isEmpty());
    // Without a symbol there is no series to file the bar under, so nothing is accepted.
    EXPECT_TRUE(engine.ingest(update("", {item("m", minute, 1, 1, 1, 1)})).isEmpty());

    // An update of interval 5 fills the grouped series, not the minute series.
    const BarIngestResult grouped = engine.ingest(update(kSym, {item("m", minute + 60000, 1, 1, 1, 1)}, 5));
    // The bar is sent for 10:31, but five-minute buckets start at 10:30, which equals minute. The
    // minute series therefore still holds its single bar.
    EXPECT_EQ(grouped.minuteKey, minute);
    EXPECT_TRUE(engine.cache().hasGrouped(kSym, 5));
    EXPECT_EQ(engine.cache().minutesFrom(kSym, 0).size(), 1u);
}

TEST(BarUpdateEngineTest, SeriesKeepTheirLimits)
{
    BarSeriesCache cache;
    const qint64 start = utcMs(2024, 1, 1);
    // Each loop writes one bar more than its series may hold, 301, 61 and 9 against 300, 60 and 8,
    // so exactly the oldest bar must go.
    for (int i = 0; i < 301; ++i)
        cache.upsertMinute(kSym, item("m", start + i * 60000LL, 1, 1, 1, 1));
    // The LL suffix is needed: 60 * 86400000 is 5184000000, more than a 32-bit int can hold.
    for (int i = 0; i < 61; ++i)
        cache.upsertDaily(kSym, item("d", start + i * 86400000LL, 1, 1, 1, 1));
    for (int i = 0; i < 9; ++i)
        cache.upsertGrouped(kSym, 5, item("m", start + i * 300000LL, 1, 1, 1, 1));
    struct Case {
        const char *name;
        std::vector<ChartBar> bars;
        size_t size;
        qint64 oldest;
    };
    // With the first bar gone, the oldest one left lies one step after start: a minute, a day or
    // five minutes.
    const Case cases[] = {
        {"minutes", cache.minutesFrom(kSym, 0), 300, start + 60000},
        {"days", cache.daysFrom(kSym, 0), 60, start + 86400000},
        {"grouped", cache.groupedFrom(kSym, 5, 0), 8, start + 300000},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.bars.size(), c.size) << c.name;
        EXPECT_EQ(msOf(c.bars.front()), c.oldest) << c.name;
    }
    // Interval 1 belongs to the minute series, so the grouped series refuses it.
    EXPECT_FALSE(cache.upsertGrouped(kSym, 1, item("m", start, 1, 1, 1, 1)));
    // The range includes its start but not its end. Equal bounds therefore hold nothing, and
    // minutes 1 to 3 below hold the bars of 1 and 2.
    EXPECT_TRUE(cache.minutesIn(kSym, start + 120000, start + 120000).empty());
    EXPECT_EQ(cache.minutesIn(kSym, start + 60000, start + 180000).size(), 2u);
}

TEST(BarUpdateEngineTest, QuotesMoveOnlyTheNewestServerBar)
{
    BarUpdateEngine engine;
    const qint64 minute = utcMs(2024, 5, 15, 10, 30);
    const qint64 day = utcMs(2024, 5, 15);

    // No bar yet: a quote opens nothing.
    EXPECT_FALSE(engine.ingestQmd(quote(kSym, minute + 1000, 1.1, 1.2)));

    // The volumes differ, 7 and 70, to show that a quote carries over the volume of each bar
    // unchanged.
    engine.ingest(update(kSym, {item("m", minute + 1000, 1.0, 1.3, 0.9, 1.1, 7), item("d", day + 1000, 1.0, 1.3, 0.9, 1.1, 70)}));
    const std::optional<BarIngestResult> moved = engine.ingestQmd(quote(kSym, minute + 2000, 1.4, 1.5));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->isQuote);
    EXPECT_EQ(moved->minuteKey, minute);
    EXPECT_EQ(moved->dayKey, day);
    ASSERT_EQ(moved->update.items.size(), 2u);
    const ChartBarUpdItem &m = moved->update.items[0];
    EXPECT_TRUE(m.isMinute());
    EXPECT_EQ(msOf(m), minute + 2000);  // the quote time, not the bucket start
    EXPECT_DOUBLE_EQ(m.open, 1.0);
    // The default price mode takes the bid, 1.4. It lifts the high from 1.3 and becomes the close;
    // open and low stay, as 1.4 is not below 0.9.
    EXPECT_DOUBLE_EQ(m.high, 1.4);
    EXPECT_DOUBLE_EQ(m.low, 0.9);
    EXPECT_DOUBLE_EQ(m.close, 1.4);
    EXPECT_DOUBLE_EQ(m.volume, 7);
    EXPECT_DOUBLE_EQ(moved->update.items[1].volume, 70);

    // The same time again, a NaN price, a missing ask and a quote in the next (unopened) minute change nothing.
    EXPECT_FALSE(engine.ingestQmd(quote(kSym, minute + 2000, 0.5, 0.6)));
    EXPECT_FALSE(engine.ingestQmd(quote(kSym, minute + 3000, std::numeric_limits<double>::quiet_NaN(), 1.0)));
    EXPECT_FALSE(engine.ingestQmd(quote(kSym, minute + 3000, 1.0, std::nullopt)));
    // 10:31:01 has no minute bar, and a quote must not open one. The daily bar covers that moment,
    // so it moves alone and its low drops from 0.9 to 0.5.
    const std::optional<BarIngestResult> nextMinute = engine.ingestQmd(quote(kSym, minute + 61000, 0.5, 0.6));
    ASSERT_TRUE(nextMinute);  // only the daily bar moves
    ASSERT_EQ(nextMinute->update.items.size(), 1u);
    EXPECT_TRUE(nextMinute->update.items[0].isDaily());
    EXPECT_FALSE(nextMinute->minuteKey);
    EXPECT_DOUBLE_EQ(nextMinute->update.items[0].low, 0.5);

    // An older quote bucket is never touched once a newer minute exists.
    engine.ingest(update(kSym, {item("m", minute + 120000, 2, 2, 2, 2)}));
    // The daily bar refuses this quote as well, since it already carries the later time of
    // 10:31:01. With neither bar moved, there is no result at all.
    EXPECT_FALSE(engine.ingestQmd(quote(kSym, minute + 4000, 9, 9.1)));
    EXPECT_DOUBLE_EQ(engine.cache().minutesIn(kSym, minute, minute + 60000).at(0).close, 1.4);
}

TEST(BarUpdateEngineTest, PriceModeChoosesTheQuotePrice)
{
    struct Case {
        OHLCPriceMode mode;
        double close;
    };
    // Mode ab takes the middle of the two prices: (1.1000 + 1.1002) / 2 = 1.1001. The check below
    // allows a tiny rounding error for that division.
    const Case cases[] = {{OHLCPriceMode::b, 1.1000}, {OHLCPriceMode::a, 1.1002}, {OHLCPriceMode::ab, 1.1001}};
    const qint64 minute = utcMs(2024, 5, 15, 10, 30);
    for (const Case &c : cases) {
        BarUpdateEngine engine(c.mode);
        engine.ingest(update(kSym, {item("m", minute, 1.0, 1.0, 1.0, 1.0)}));
        const std::optional<BarIngestResult> result = engine.ingestQmd(quote(kSym, minute + 1, 1.1000, 1.1002));
        ASSERT_TRUE(result);
        EXPECT_NEAR(result->update.items[0].close, c.close, 1e-12) << int(c.mode);
    }
}

TEST(BarUpdateEngineTest, CurrentQuoteResultDropsItemsThatMovedOn)
{
    BarUpdateEngine engine;
    const qint64 minute = utcMs(2024, 5, 15, 10, 30);
    engine.ingest(update(kSym, {item("m", minute, 1, 1, 1, 1), item("d", minute, 1, 1, 1, 1)}));
    const BarIngestResult first = *engine.ingestQmd(quote(kSym, minute + 1000, 1.2, 1.3));
    // Nothing has changed since the quote, so both of its items are still current.
    EXPECT_EQ(engine.currentQuoteResult(first)->update.items.size(), 2u);

    // A newer server minute bar replaces the minute item's bar; the daily item stands.
    engine.ingest(update(kSym, {item("m", minute + 5000, 1, 1.5, 1, 1.5)}));
    // The cached minute bar now carries the time minute + 5000, no longer the item's minute +
    // 1000, so that item and its key are dropped. Filter a held quote result this way before using
    // it, or old prices would overwrite newer ones.
    const std::optional<BarIngestResult> current = engine.currentQuoteResult(first);
    ASSERT_TRUE(current);
    ASSERT_EQ(current->update.items.size(), 1u);
    EXPECT_TRUE(current->update.items[0].isDaily());
    EXPECT_FALSE(current->minuteKey);
    EXPECT_EQ(current->dayKey, utcMs(2024, 5, 15));

    // This quote moves the minute and the daily bar, so neither item of the first result still
    // holds and nothing is returned.
    engine.ingestQmd(quote(kSym, minute + 6000, 1.7, 1.8));
    EXPECT_FALSE(engine.currentQuoteResult(first));
}

TEST(BarUpdateEngineTest, SplitRestatesEarlierBarsAndDropsTheStraddlingOne)
{
    BarUpdateEngine engine;
    // The split falls 20 seconds into the 10:30 minute, so in each series one bar contains the
    // split moment.
    const qint64 at = utcMs(2024, 5, 15, 10, 30, 20);
    engine.ingest(update(kSym, {item("m", utcMs(2024, 5, 15, 10, 29), 4, 8, 2, 6, 10),
                                item("m", utcMs(2024, 5, 15, 10, 30), 4, 8, 2, 6, 10),
                                item("m", utcMs(2024, 5, 15, 10, 31), 4, 8, 2, 6, 10),
                                item("d", utcMs(2024, 5, 14), 4, 8, 2, 6, 10), item("d", utcMs(2024, 5, 15), 4, 8, 2, 6, 10)}));
    engine.ingest(update(kSym, {item("m", utcMs(2024, 5, 15, 10, 25), 4, 8, 2, 6, 10),
                                item("m", utcMs(2024, 5, 15, 10, 30), 4, 8, 2, 6, 10)}, 5));

    // A factor of 1 or 0 or an empty symbol changes no bar and returns 0. The bars must still be
    // untouched for the real split below to give its numbers.
    EXPECT_EQ(engine.applySplit(kSym, at, 1), 0);
    EXPECT_EQ(engine.applySplit(kSym, at, 0), 0);
    EXPECT_EQ(engine.applySplit("", at, 2), 0);
    // The count covers restated and dropped bars: 10:29, 14 May and the five-minute bar of 10:25
    // are restated, while the minute 10:30, 15 May and the five-minute bar of 10:30 are dropped.
    // Of the seven cached bars only the minute 10:31 stays as it was.
    EXPECT_EQ(engine.applySplit(kSym, at, 2), 6);

    const std::vector<ChartBar> minutes = engine.cache().minutesFrom(kSym, 0);
    // The 10:30 bar is gone, not restated: it mixes prices from before and after the split, so no
    // single factor would be right for it.
    ASSERT_EQ(minutes.size(), 2u);
    // Factor 2 divides the four prices 4, 8, 2 and 6 by two and doubles the volume from 10 to 20.
    EXPECT_DOUBLE_EQ(minutes[0].open, 2);
    EXPECT_DOUBLE_EQ(minutes[0].high, 4);
    EXPECT_DOUBLE_EQ(minutes[0].low, 1);
    EXPECT_DOUBLE_EQ(minutes[0].close, 3);
    EXPECT_DOUBLE_EQ(minutes[0].volume, 20);
    EXPECT_EQ(msOf(minutes[1]), utcMs(2024, 5, 15, 10, 31));
    EXPECT_DOUBLE_EQ(minutes[1].close, 6);  // after the split: untouched

    const std::vector<ChartBar> days = engine.cache().daysFrom(kSym, 0);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_DOUBLE_EQ(days[0].close, 3);
    const std::vector<ChartBar> grouped = engine.cache().groupedFrom(kSym, 5, 0);
    ASSERT_EQ(grouped.size(), 1u);
    // The 10:25 bar ends at 10:30, just before the split, so it is restated and kept.
    EXPECT_EQ(msOf(grouped[0]), utcMs(2024, 5, 15, 10, 25));
}

TEST(BarUpdateEngineTest, ComposesIntervalBarsFromTheCache)
{
    BarUpdateEngine engine;
    // The days of 30 November and 1 January lie just outside December. Their values, such as the
    // high of 9, would show up in the result if a month border were off by one day.
    engine.ingest(update(kSym, {item("d", utcMs(2024, 11, 30), 1, 5, 1, 2, 9), item("d", utcMs(2024, 12, 2), 2, 3, 0.5, 2.5, 9),
                                item("d", utcMs(2024, 12, 31), 2.5, 6, 2, 4, 9), item("d", utcMs(2025, 1, 1), 4, 9, 4, 8, 9)}));
    // December takes the daily bars up to, not including, the first of January.
    const std::optional<ChartBar> december =
        BarTransformer::compose(utcMs(2024, 12, 1), engine.cache(), "1M", kSym);
    ASSERT_TRUE(december);
    // The open comes from 2 December and the close from 31 December, the first and last cached
    // days; high and low are the extremes of both.
    EXPECT_DOUBLE_EQ(december->open, 2);
    EXPECT_DOUBLE_EQ(december->high, 6);
    EXPECT_DOUBLE_EQ(december->low, 0.5);
    EXPECT_DOUBLE_EQ(december->close, 4);
    // A composed bar carries no volume, although each cached day has 9.
    EXPECT_DOUBLE_EQ(december->volume, 0);
    // The bar is stamped with the start of the month, even though the first cached day is the 2nd.
    EXPECT_EQ(msOf(*december), utcMs(2024, 12, 1));

    // The chart's own bar gives the open and widens the range when it starts the bucket.
    ChartBar base;
    base.open = 1.5;
    base.high = 7;
    base.low = 1;
    base.close = 3;
    base.time = QDateTime::fromMSecsSinceEpoch(utcMs(2024, 12, 1), Qt::UTC);
    const std::optional<ChartBar> withBase = BarTransformer::compose(utcMs(2024, 12, 1), engine.cache(), "1M", kSym, base);
    // The base bar supplies the open of 1.5, and its high of 7 beats the cached 6. The close still
    // comes from the cache: 4, not 3.
    EXPECT_DOUBLE_EQ(withBase->open, 1.5);
    EXPECT_DOUBLE_EQ(withBase->high, 7);
    EXPECT_DOUBLE_EQ(withBase->close, 4);
    // Nothing cached in the bucket: the base bar comes back; without it, nothing.
    base.time = QDateTime::fromMSecsSinceEpoch(utcMs(2023, 1, 1), Qt::UTC);
    EXPECT_DOUBLE_EQ(BarTransformer::compose(utcMs(2023, 1, 1), engine.cache(), "1M", kSym, base)->close, 3);
    EXPECT_FALSE(BarTransformer::compose(utcMs(2023, 1, 1), engine.cache(), "1M", kSym));
    // December has cached days, but "7" is not a known interval, so nothing is composed.
    EXPECT_FALSE(BarTransformer::compose(utcMs(2024, 12, 1), engine.cache(), "7", kSym));

    // Weeks start on Sunday: 2024-12-01 is one; 2024-11-30 (Saturday) belongs to the week before.
    const std::vector<ChartBar> weeks = engine.bucketsAfter(utcMs(2024, 11, 20), "1W", kSym);
    // 20 November lies in the week of the 17th, which is skipped. Weeks without a cached day, such
    // as that of 8 December, produce no bar, so the list can have gaps.
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(msOf(weeks[0]), utcMs(2024, 11, 24));
    EXPECT_EQ(msOf(weeks[1]), utcMs(2024, 12, 1));
    EXPECT_EQ(msOf(weeks[2]), utcMs(2024, 12, 29));
    EXPECT_DOUBLE_EQ(weeks[2].close, 8);  // 31 December and 1 January share a week
}

TEST(BarUpdateEngineTest, BucketsAfterSkipsTheBucketHoldingTheAfterTime)
{
    BarUpdateEngine engine;
    const qint64 base = utcMs(2024, 5, 15, 10, 0);
    std::vector<ChartBarUpdItem> items;
    // Every value grows with i, so a composed price tells which minute it came from: the open is 1
    // + i and the close 1.5 + i.
    for (int i = 0; i < 12; ++i)
        items.push_back(item("m", base + i * 60000LL, 1 + i, 2 + i, 0.5 + i, 1.5 + i));
    engine.ingest(update(kSym, items));

    const std::vector<ChartBar> fives = engine.bucketsAfter(base + 2 * 60000, "5", kSym);
    ASSERT_EQ(fives.size(), 2u);  // 10:00 is the chart's own; 10:05 and 10:10 follow
    EXPECT_EQ(msOf(fives[0]), base + 5 * 60000);
    // The 10:05 bucket spans minutes 5 to 9: it opens with 1 + 5 = 6 and closes with 1.5 + 9 =
    // 10.5.
    EXPECT_DOUBLE_EQ(fives[0].open, 6);
    EXPECT_DOUBLE_EQ(fives[0].close, 10.5);
    // The bucket at 10:10 has just two of its five minutes cached and is still returned.
    EXPECT_EQ(msOf(fives[1]), base + 10 * 60000);
    // Minute 10:10 holds the after time and is skipped, which leaves 10:11 alone.
    EXPECT_EQ(engine.bucketsAfter(base + 10 * 60000, "1", kSym).size(), 1u);
    EXPECT_TRUE(engine.bucketsAfter(base, "2", kSym).empty());
    EXPECT_TRUE(engine.bucketsAfter(base, "1", "").empty());
}

TEST(BarUpdateEngineTest, BarAtKeepsTheChartCloseWhenTheCacheIsOlder)
{
    BarUpdateEngine engine;
    const qint64 minute = utcMs(2024, 5, 15, 10, 30);
    engine.ingest(update(kSym, {item("m", minute, 1, 2, 0.5, 1.5)}));
    ChartBar chartBar;
    chartBar.open = 1;
    chartBar.high = 1.8;
    chartBar.low = 0.9;
    chartBar.close = 1.7;
    chartBar.time = QDateTime::fromMSecsSinceEpoch(minute, Qt::UTC);

    // The third argument is the last time the chart has seen. It is compared by minute, not by
    // millisecond: minute + 10 is later than the cached bar's time but in the same minute, so the
    // cached close wins. The high is the larger of 1.8 and 2.
    const std::optional<ChartBar> fresh = engine.barAt(minute + 10, chartBar, minute + 10, "1", kSym);
    EXPECT_DOUBLE_EQ(fresh->close, 1.5);  // the cache is as new as the chart
    EXPECT_DOUBLE_EQ(fresh->high, 2);
    const std::optional<ChartBar> stale = engine.barAt(minute + 10, chartBar, minute + 60000, "1", kSym);
    EXPECT_DOUBLE_EQ(stale->close, 1.7);  // the chart saw a later minute: its close stands
    // Without a last seen time there is nothing to hold against the cache, so its close is used.
    EXPECT_DOUBLE_EQ(engine.barAt(minute + 10, chartBar, std::nullopt, "1", kSym)->close, 1.5);
    EXPECT_FALSE(engine.barAt(minute, chartBar, std::nullopt, "3", kSym));

    // Releasing a symbol drops its cached bars, so after this its minute series reads as empty.
    engine.releaseSymbol(kSym);
    EXPECT_TRUE(engine.cache().minutesFrom(kSym, 0).empty());
}
