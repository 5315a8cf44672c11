/*
 * Checks two kinds of market data and the stores that collect them: funding rates and scheduled
 * corporate actions. Items are parsed from JSON first, leniently for most fields, and then handed
 * to a store, which returns just the entries that are new or changed. The stores differ in what
 * identifies an entry: symbol and provider for funding rates, and a key built from the item's
 * fields for corporate actions. Both drop items without a symbol.
 */
#include "ravlen_mds/business/corp_action.h"
#include "ravlen_mds/business/funding_rate.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

QDateTime utc(int h, int m = 0) { return QDateTime(QDate(2024, 3, 1), QTime(h, m), Qt::UTC); }

FundingRateItem row(const char *symbol, const char *lp, qint64 updMs)
{
    return FundingRateItem::fromJson(Json{{"Symbol", symbol}, {"LP", lp}, {"Rate", "0.0001"}, {"UpdTime", updMs}});
}

// The value that stands for a corporate action date that can't be read.
const QDateTime kEpoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

} // namespace

TEST(FundingRate, ReadsAnyKind)
{
    // Numbers and numeric text are both accepted: the LP 7 becomes "7", and the time text is 08:00
    // UTC in milliseconds. 480.9 minutes is cut to 480, and a list where a price belongs gives 0.
    const FundingRateItem item = FundingRateItem::fromJson(Json::parse(
        R"({"Symbol":" BTCUSD ","LP":7,"Rate":"0.01","NextFundingTime":"1709280000000","IntervalMin":480.9,"MarkPx":[1]})"));
    EXPECT_EQ(item.symbol, "BTCUSD");
    EXPECT_EQ(item.lp, "7");
    EXPECT_EQ(item.rate, 0.01);
    EXPECT_EQ(item.nextFundingTime, utc(8));
    EXPECT_EQ(item.intervalMin, 480);
    EXPECT_EQ(item.markPx, 0);
    EXPECT_EQ(item.toJson()["UpdTime"], 0);
    EXPECT_EQ(item.toString(), "FundingRateItem(BTCUSD/7 rate=0.01 next=2024-03-01 08:00:00.000Z upd=null)");

    const FundingRateItem none = FundingRateItem::fromJson(Json::parse(R"({"NextFundingTime":0})"));
    // Time 0 means no time is known, not 1970, so there is no countdown either.
    EXPECT_FALSE(none.nextFundingTime);
    EXPECT_FALSE(none.countdown(utc(9)));
}

TEST(FundingRate, NextFundingSteps)
{
    FundingRateItem item;
    item.nextFundingTime = utc(8);
    item.intervalMin = 480;
    // Steps forward by whole intervals to the first time not before now: 08:00 plus 480 minutes is
    // 16:00. At exactly 16:00 it stays there, so the countdown is 0.
    EXPECT_EQ(item.nextFundingAfter(utc(9)), utc(16));
    EXPECT_EQ(item.nextFundingAfter(utc(16)), utc(16));
    EXPECT_EQ(item.countdown(utc(16)), 0);
    EXPECT_EQ(item.nextFundingAfter(utc(7)), utc(8));
    EXPECT_EQ(item.countdown(utc(7)), 3600000);
    item.intervalMin = 0;
    // Without an interval there is nothing to step by, and the countdown stops at 0 instead of
    // going negative.
    EXPECT_EQ(item.countdown(utc(9)), 0);
}

TEST(FundingRate, StoreReportsChangesOnly)
{
    FundingRateStore store;
    EXPECT_EQ(store.update({row("X", "a", 5)}).size(), 1u);
    // The same row again is no change; a later update time alone, as in the next call, is one.
    EXPECT_TRUE(store.update({row("X", "a", 5)}).empty());
    EXPECT_EQ(store.update({row("X", "a", 6)}).size(), 1u);
    EXPECT_EQ(store.length(), 1);
    // The second provider gets its own entry and the row without a symbol is dropped, so the
    // length is 2.
    store.update({row("X", "b", 9), row("", "c", 1)});
    EXPECT_EQ(store.length(), 2);
    EXPECT_EQ(store.latest("X")->lp, "b");
    store.update({row("X", "a", 9)});
    EXPECT_EQ(store.bySymbol("X")[0].lp, "a");  // equal times: provider order
    EXPECT_TRUE(store.bySymbol("Y").empty());
    // The value must be a list: a single object is ignored, and in a list the entry that is no
    // object is skipped.
    EXPECT_TRUE(store.updateFromMsg(Json::parse(R"({"FundingRate":{"Symbol":"Z"}})")).empty());
    EXPECT_EQ(store.updateFromMsg(Json::parse(R"({"FundingRate":[{"Symbol":"Z"},1]})")).size(), 1u);
}

TEST(CorpAction, ParsesDates)
{
    struct Case { const char *text; QDateTime expected; };
    // One bad part spoils the whole value: hour 25 gives the epoch, not midnight of that day. Days
    // are checked against the calendar, so 30 February fails, and month and day need two digits.
    const Case cases[] = {
        {"20240230", kEpoch},
        {"20240230-10:00:00", kEpoch},
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
        {"20240301-25:00:00", kEpoch},
        {"2024-1-5", kEpoch},
        {"20240301-09:30:15", QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15), Qt::UTC)},
        {"2024-03-01T09:30:15", QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15), Qt::UTC)},
        {"2024-13-01", kEpoch},
        {"", kEpoch},
    };
    for (const Case &c : cases) EXPECT_EQ(CorpActionSchedItem::parseCorpActionTime(Json(c.text)), c.expected) << c.text;
    EXPECT_EQ(CorpActionSchedItem::parseCorpActionTime(Json(20240301)), QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
}

TEST(CorpAction, Ratios)
{
    struct Case { const char *ratio; qint64 numerator; qint64 denominator; };
    // Both sides must be positive numbers; if either is not, the pair becomes 1:1, so "3:0" can't
    // lead to a division by zero.
    for (const Case &c : {Case{"2:1", 2, 1}, Case{" 3 : 2 ", 3, 2}, Case{"0:1", 1, 1}, Case{":2", 1, 1},
                          Case{"3:0", 1, 1}, Case{"3", 1, 1}, Case{"a:b", 1, 1}}) {
        const auto item = CorpActionSchedItem::from(Json{{"s", "X"}, {"r", c.ratio}});
        EXPECT_EQ(item.ratioNumerator, c.numerator) << c.ratio;
        EXPECT_EQ(item.ratioDenominator, c.denominator) << c.ratio;
    }
    EXPECT_THROW(CorpActionSchedItem::from(Json::parse(R"({"id":[1]})")), ReadError);
    EXPECT_THROW(CorpActionSchedule::from(Json::parse(R"({"reqId":true})")), ReadError);
}

TEST(CorpAction, StoreMergesByKey)
{
    CorpActionScheduleStore store;
    const auto schedule = [](const char *json) { return CorpActionSchedule::from(Json::parse(json)); };
    // Reading drops the 5, which is no object, and keeps three items. Merging then drops the one
    // without a symbol, which leaves two changes.
    const CorpActionSchedule first = schedule(R"({"reqId":"4","schedule":[
        {"s":"AAPL","t":"20240310","e":"SPLIT","r":"2:1","id":7},
        {"s":"MSFT","t":"20240305","e":"split","r":"3:1"},
        {"s":"","t":"20240301","e":"split"}, 5]})");
    EXPECT_EQ(first.reqId, 4);
    EXPECT_EQ(first.toString(), "CorpActionSchedule(reqId=4, 3 item(s))");
    const auto changed = store.merge(first);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].symbol, "MSFT");  // sorted by time
    EXPECT_EQ(changed[1].event, "split");
    EXPECT_TRUE(store.merge(first).empty());

    // Same id, other ratio text: one entry, unchanged time and st text, so nothing new.
    EXPECT_TRUE(store.merge(schedule(R"({"schedule":{"s":"AAPL","t":"20240310","e":"split","r":"4:1","id":7}})")).empty());
    // No id: a changed ratio text is a new entry.
    EXPECT_EQ(store.merge(schedule(R"({"schedule":{"s":"MSFT","t":"20240305","e":"split","r":"4:1"}})")).size(), 1u);
    // One AAPL entry and two for MSFT, with the ratios 3:1 and 4:1.
    EXPECT_EQ(store.length(), 3);
    // Same key, new time: replaced in place.
    EXPECT_EQ(store.merge(schedule(R"({"schedule":{"s":"AAPL","t":"20240311","e":"split","id":7}})")).size(), 1u);
    EXPECT_EQ(store.length(), 3);
    EXPECT_EQ(store.forSymbol("AAPL")[0].time.date(), QDate(2024, 3, 11));
    EXPECT_EQ(store.forSymbol("MSFT").size(), 2u);
    // Symbols are matched by exact case, although event names are lower-cased.
    EXPECT_EQ(store.forSymbol("aapl").size(), 0u);
    // With an id, the key leaves out time and ratio, so a moved date updates the entry. Without
    // one, both are part of the key, and a change to either makes a second entry.
    EXPECT_EQ(store.forSymbol("AAPL")[0].key(), "AAPL|split|id=7");
    EXPECT_EQ(store.forSymbol("MSFT")[0].key(), "MSFT|2024-03-05T00:00:00.000Z|split|3:1|id=0");
}
