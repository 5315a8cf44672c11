/*
 * Feeds server messages about accounts, deposits, trade history, funding rates and corporate
 * actions to the handler of a QuoteRoad and checks what comes out. The road's log records
 * callbacks in order, so comparing the whole list also proves that nothing extra was called. Text
 * lines and quotes given to the app are collected separately in road.app. Split messages reach
 * further, into the cached bars of the engine and onto the business event bus, and the microtasks
 * are drained before those events are counted. Every test or table case builds its own road, so no
 * account or bar carries over.
 */
#include "quote_road_fixture.h"

#include "ravlen_mds/business/chart/engine/chart_bar_upd.h"
#include "ravlen_mds/business/event_buses.h"
#include "ravlen_mds/util/microtask.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;
using quotetest::QuoteRoad;

namespace {

// Sets nothing but the login, so any other value found later in the account came from the message
// under test.
AccountInfo knownAccount(const QString &login)
{
    AccountInfo info;
    info.login = login;
    return info;
}

} // namespace

TEST(AccountMsgTest, AccountPushesReachOnlyAccountsThePoolsKnow)
{
    QuoteRoad road;
    // Login 9001 is not in pools.known, so the push is dropped without a single callback.
    road.handler->_onUpdateAcctInfo(Json{{"MT", "UpdateAcctInfo"}, {"Login", "9001"}, {"AcctVal", {{"bal", 5}}}});
    EXPECT_TRUE(road.log.isEmpty());

    road.pools.known["1001"] = knownAccount("1001");
    road.handler->_onUpdateAcctInfo(Json{{"MT", "UpdateAcctInfo"},
                                         {"Login", "1001"},
                                         {"AcctSetting", {{"domain", 7}}},
                                         {"AcctVal", {{"bal", 250.5}}}});
    // The pools hear of the change before the app does, and the account they hold is itself
    // updated, as the next two checks show.
    EXPECT_EQ(road.log, QStringList({"pools account 1001 push", "app account 1001 push"}));
    EXPECT_EQ(road.pools.known["1001"].setting.domain, "7");
    EXPECT_DOUBLE_EQ(road.pools.known["1001"].value.balance, 250.5);
}

TEST(AccountMsgTest, DepositsAndWithdrawals)
{
    struct Case {
        const char *name;
        Json message;
        QStringList expected;  // empty: no callback at all
        // If set, the handler must throw ReadError; expected then lists the callbacks made before
        // the throw.
        bool fails = false;
    };
    const Json acctVal{{"login", "1001"}, {"bal", 1250}};
    // The deposit line reads currency, time, account, type and amount, split by bars. Missing
    // fields fall back: "USD|||-1|250" has the default currency, empty time and account, type -1
    // and the amount 250. Texts that are not numbers give the same type -1 and an amount of 0, but
    // a JSON number in val throws.
    const Case cases[] = {
        {"without account values", Json{{"MT", "DepoWthd"}, {"DepoWthd", {{"val", "250"}}}}, {}},
        {"only an amount",
         Json{{"MT", "DepoWthd"}, {"AcctVal", acctVal}, {"DepoWthd", {{"val", "250"}}}},
         {"pools account 1001 push", "app account 1001 push", "deposit USD|||-1|250"}},
        {"every field",
         Json{{"MT", "DepoWthd"},
              {"AcctVal", acctVal},
              {"DepoWthd",
               {{"val", "-80.5"}, {"cur", "EUR"}, {"txTime", "20250101-10:00:00"}, {"acct", "1001"}, {"type", "2"}}}},
         {"pools account 1001 push", "app account 1001 push", "deposit EUR|20250101-10:00:00|1001|2|-80.5"}},
        {"unparsable numbers",
         Json{{"MT", "DepoWthd"}, {"AcctVal", acctVal}, {"DepoWthd", {{"val", "lots"}, {"type", "x"}}}},
         {"pools account 1001 push", "app account 1001 push", "deposit USD|||-1|0"}},
        {"a number where a text belongs",
         Json{{"MT", "DepoWthd"}, {"AcctVal", acctVal}, {"DepoWthd", {{"val", 250}}}},
         {"pools account 1001 push", "app account 1001 push"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuoteRoad road;
        road.pools.known["1001"] = knownAccount("1001");
        if (c.fails)
            EXPECT_THROW(road.handler->_onDepoWthd(c.message), ReadError);
        else
            road.handler->_onDepoWthd(c.message);
        // Checked in the failing case too: the account values are applied and announced before the
        // deposit part is read, so a throw does not undo them.
        EXPECT_EQ(road.log, c.expected);
    }
}

TEST(AccountMsgTest, AccountValuesOfAnUnseenLoginOpenAnEntry)
{
    QuoteRoad road;
    // The login is known to the pools but not yet to the handler, which keeps its own accounts;
    // the first values for it must create that second entry.
    road.pools.known["1001"] = knownAccount("1001");
    AcctValue value(Json{{"login", "1001"}, {"bal", 300}});
    road.handler->_applyAcctValAndNotify(value);
    ASSERT_TRUE(road.handler->findAccountInfo("1001"));
    EXPECT_DOUBLE_EQ(road.handler->findAccountInfo("1001")->value.balance, 300);
    EXPECT_DOUBLE_EQ(road.pools.known["1001"].value.balance, 300);

    // An existing entry is left as it is.
    road.handler->_applyAcctValAndNotify(AcctValue(Json{{"login", "1001"}, {"bal", 400}}));
    EXPECT_DOUBLE_EQ(road.handler->findAccountInfo("1001")->value.balance, 300);
    // The two copies now differ: the pools' account follows each message, while the handler's
    // entry still shows the 300 it was opened with. Do not read the handler's entry as the latest
    // balance on this path.
    EXPECT_DOUBLE_EQ(road.pools.known["1001"].value.balance, 400);
    // A lookup neither creates an entry nor throws for an unknown login; it returns null, which
    // callers have to check.
    EXPECT_EQ(road.handler->findAccountInfo("2002"), nullptr);
}

TEST(AccountMsgTest, AvailableDomainsAreTheAccountsAndItsLinkedAccounts)
{
    QuoteRoad road;
    // An unknown login gives an empty set, not an error.
    EXPECT_TRUE(road.handler->getAvailableDomainsForAccount("1001").isEmpty());
    AccountInfo info = knownAccount("1001");
    info.setting.domain = "1";
    info.linkedAccounts["1002"] = LinkedAccount{"1002", "2"};
    // Shares domain "1" with the main account, so three logins yield two domains.
    info.linkedAccounts["1003"] = LinkedAccount{"1003", "1"};
    road.handler->accounts["1001"] = info;
    EXPECT_EQ(road.handler->getAvailableDomainsForAccount("1001"), QSet<QString>({"1", "2"}));
}

TEST(AccountMsgTest, TradeHistoryPages)
{
    QuoteRoad road;
    const Json request{{"acctList", {"1001"}}, {"fetchOffset", 0}, {"fetchCnt", 50}, {"sorting", "desc"}};
    // A reply without ExecRpAry is a valid empty page: the callback still runs, with 0 reports and
    // the accounts of the echoed request.
    road.handler->_onTradeHisReq(Json{{"MT", "TradeHisReq"}, {"TradeHisReq", request}});
    road.handler->_onTradeHisReq(Json{{"MT", "TradeHisReq"},
                                      {"TradeHisReq", request},
                                      {"ExecRpAry", {{{"s", "EURUSD"}, {"acct", "1001"}}, {{"s", "GBPUSD"}}}}});
    EXPECT_EQ(road.log, QStringList({"history 0 report(s) of 1001", "history 2 report(s) of 1001"}));
    // The echoed request is required, unlike the report list, and its absence throws.
    EXPECT_THROW(road.handler->_onTradeHisReq(Json{{"MT", "TradeHisReq"}}), ReadError);
}

TEST(AccountMsgTest, FundingRatesReportOnlyWhatChanged)
{
    QuoteRoad road;
    const Json message{{"MT", "FundingRate"},
                       {"FundingRate", {{{"Symbol", "BTCUSD"}, {"LP", "A"}, {"Rate", 0.0001}, {"IntervalMin", 480}}}}};
    // The return value holds the rates that changed. Sending the same message again changes none,
    // so the result is empty and the log keeps its single funding entry.
    EXPECT_EQ(road.handler->applyFundingRateMsg(message).size(), 1u);
    EXPECT_TRUE(road.handler->applyFundingRateMsg(message).empty());
    EXPECT_EQ(road.log, QStringList({"funding 1"}));
}

TEST(AccountMsgTest, ScheduleRepliesCountNewItems)
{
    QuoteRoad road;
    const Json message{{"MT", "CorpActionSchedReq"},
                       {"reqId", 7},
                       {"schedule",
                        {{{"s", "ABC"}, {"e", "split"}, {"r", "2:1"}, {"t", "20250301"}, {"id", 11}},
                         {{"s", "XYZ"}, {"e", "dividend"}, {"t", "20250302"}, {"id", 12}}}}};
    // The same two rows are sent twice. The first reply adds both; the second adds none, yet its
    // callback still runs and reports 0 of 2. A row without a ratio, like the dividend, counts as
    // well.
    road.handler->_onCorpActionSchedReq(message);
    road.handler->_onCorpActionSchedReq(message);
    EXPECT_EQ(road.log, QStringList({"schedule 2 of 2", "schedule 0 of 2"}));
    EXPECT_EQ(road.app.lines,
              QStringList({"D CorpActionSchedReq reqId=7: 2 row(s), 2 new, 2 held",
                           "D CorpActionSchedReq reqId=7: 2 row(s), 0 new, 2 held"}));
}

namespace {

// The split push of ABC with the ratio text and symbol text given.
Json splitPush(const char *symbol, const char *ratio, std::optional<Json> price = {})
{
    // Here schedule is a single object, whereas the schedule reply in the test above carries an
    // array of them.
    Json message{{"MT", "CorpActionSplit"},
                 {"reqId", 0},
                 {"schedule", {{"s", symbol}, {"e", "split"}, {"r", ratio}, {"t", "20241203"}, {"id", 42}}}};
    // Without a price the key is left out altogether instead of being sent as null.
    if (price)
        message["price"] = *price;
    return message;
}

// Caches minute bars 10:00..10:02 (before the split) for a symbol.
void cacheBars(BarUpdateEngine &engine, const QString &symbol, qint64 firstMinuteMs)
{
    ChartBarUpd update;
    update.symbol = symbol;
    // Makes three bars one minute apart, starting at firstMinuteMs. All prices are 100 and all
    // volumes 10, so a restated bar is easy to tell from an untouched one.
    for (int i = 0; i < 3; ++i) {
        ChartBarUpdItem bar;
        bar.type = "m";
        bar.time = QDateTime::fromMSecsSinceEpoch(firstMinuteMs + i * 60000, Qt::UTC);
        bar.open = bar.high = bar.low = bar.close = 100;
        bar.volume = 10;
        update.items.push_back(bar);
    }
    engine.ingest(update);
}

} // namespace

TEST(AccountMsgTest, SplitsRestateCachedBarsOnceAndTellTheChart)
{
    QuoteRoad road;
    // The bars begin ten, nine and eight minutes before the road's clock, and all three are
    // expected to be restated.
    cacheBars(road.engine, "ABC", road.clock.nowMs() - 10 * 60000);
    std::vector<CorpActionSchedItem> fired;
    auto sub = businessEventBus().subscribe<CorpActionSchedItem>(
        nullptr, [&fired](const CorpActionSchedItem &item) { fired.push_back(item); });

    // The blanks and the # around the symbol must be stripped, or the push would not find the bars
    // cached under "ABC".
    road.handler->_onCorpActionSplit(splitPush("  #ABC ", "2:1"));
    // Lets pending deliveries run first; the event is looked for only after this.
    Microtasks::drain();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].ratioNumerator, 2);
    const auto bars = road.engine.cache().minutesFrom("ABC", 0);
    ASSERT_EQ(bars.size(), 3u);
    // A 2:1 split halves the price, 100 / 2 = 50, and doubles the volume, 10 * 2 = 20.
    EXPECT_DOUBLE_EQ(bars[0].close, 50);
    EXPECT_DOUBLE_EQ(bars[0].volume, 20);
    EXPECT_TRUE(road.app.lines.contains(
        "D CorpActionSplit(ABC) applied: " + fired[0].toString() + ", 3 cached bar(s) restated"));

    // The server repeats the push: the bars must not be halved again.
    road.handler->_onCorpActionSplit(splitPush("  #ABC ", "2:1"));
    Microtasks::drain();
    // A second restatement would give 25. The repeated push publishes no second event either.
    EXPECT_DOUBLE_EQ(road.engine.cache().minutesFrom("ABC", 0)[0].close, 50);
    EXPECT_EQ(fired.size(), 1u);
}

TEST(AccountMsgTest, SplitsThatChangeNothingAreSkippedWithAWarning)
{
    struct Case {
        const char *name;
        const char *symbol;
        const char *ratio;
        bool abnormal;
    };
    // Each case leaves no usable split: a factor of 1, a symbol that is empty once blanks and #
    // are stripped, and a ratio that cannot be read. Only the missing symbol is logged at level E,
    // the others at D.
    const Case cases[] = {
        {"one to one", "ABC", "1:1", false},
        {"no symbol", " # ", "2:1", true},
        {"unreadable ratio", "ABC", "two", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuoteRoad road;
        cacheBars(road.engine, "ABC", road.clock.nowMs() - 10 * 60000);
        road.handler->_onCorpActionSplit(splitPush(c.symbol, c.ratio));
        // Exactly one line means that the skip was logged and no "applied" line followed.
        ASSERT_EQ(road.app.lines.size(), 1);
        EXPECT_TRUE(road.app.lines[0].startsWith(QStringLiteral("%1 WARNING! CorpActionSplit skipped: isSplit=true, sym=")
                                                     .arg(c.abnormal ? "E" : "D")))
            << road.app.lines[0].toStdString();
        EXPECT_DOUBLE_EQ(road.engine.cache().minutesFrom("ABC", 0)[0].close, 100);
    }
}

TEST(AccountMsgTest, SplitPricesArriveAsOneQuoteBeforeTheBarsAreRestated)
{
    struct Case {
        const char *name;
        Json price;
        bool delivered;
    };
    // Both prices must be usable. A zero or null on one side drops the whole quote; no one-sided
    // quote is sent.
    const Case cases[] = {
        {"both prices", Json{{"post_bid", 10}, {"post_ask", 10.02}}, true},
        {"no ask", Json{{"post_bid", 10}, {"post_ask", 0}}, false},
        {"null bid", Json{{"post_bid", nullptr}, {"post_ask", 10.02}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuoteRoad road;
        // No bars are cached in this test, so delivering the quote does not depend on there being
        // any to restate.
        road.handler->_onCorpActionSplit(splitPush("ABC", "2:1", c.price));
        if (c.delivered) {
            ASSERT_EQ(road.app.quotes.size(), 1u);
            EXPECT_DOUBLE_EQ(road.app.quotes[0].bids.at(0).price, 10);
            EXPECT_DOUBLE_EQ(road.app.quotes[0].asks.at(0).price, 10.02);
            // The price also lands on the symbol itself, not just in the quote handed to the app.
            EXPECT_DOUBLE_EQ(road.symbol("ABC")->ask, 10.02);
            // The raw quote is the first log entry, ahead of any other callback that the split
            // causes.
            EXPECT_EQ(road.log.first(), "raw ABC 10");
        } else {
            EXPECT_TRUE(road.app.quotes.empty());
        }
    }
}
