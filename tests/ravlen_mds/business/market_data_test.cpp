/*
 * Checks how quote and depth messages turn into MarketData, how MarketDataService counts
 * subscriptions and ages depth, and how the container for price levels copies, moves and grows.
 * Most cases parse a JSON literal against a small symbol dictionary and compare the fields: an
 * absent part leaves its field empty, while a value of the wrong kind must surface as ReadError.
 * The typed path from a binary quote is held against the JSON path by sending one message through
 * both. The service runs on a manual clock, so its time limit is met to the millisecond.
 */
#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/microtask.h"
#include "ravlen_mds/util/read_error.h"
#include "ravlen_mds/util/util.h"
#include "ravlen_mds/zelk/connection.h"
#include "ravlen_mds/zelk/message_codec.h"
#include "ravlen_mds/zelk/quote_record.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Indexes follow the order of the codes, so {"EURUSD", "GBPUSD"} puts EURUSD at 0 and GBPUSD at 1.
// Every other symbol field keeps its default.
SymbolDict dictWith(std::initializer_list<const char *> codes)
{
    SymbolDict dict;
    int index = 0;
    for (const char *code : codes) {
        auto symbol = std::make_shared<Symbol>();
        symbol->index = index++;
        symbol->code = QString::fromLatin1(code);
        dict._add(symbol);
    }
    return dict;
}

} // namespace

TEST(MarketData, LevelOneOwnServer)
{
    const SymbolDict dict = dictWith({"EURUSD"});
    const Json message = Json::parse(
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1,"a":1.2,"t":"20240102-03:04:05.678","sTp":1},"high":1.3,"close":1.0,"lastMsg":true})");
    // The last two arguments decide how "t" is read. With 0 it is a text date in UTC; with 4 or 5,
    // as used further down, it is a whole number of seconds on a clock shifted by the given
    // minutes.
    const MarketData quote = MarketData::fromL1(message, dict, 0, 0);
    EXPECT_EQ(quote.type, MarketDataType::L1);
    // This compares pointers: the quote must refer to the dictionary's own symbol, not to an equal
    // one.
    EXPECT_EQ(quote.symbol, dict.findSymByName(std::string_view("EURUSD")));
    ASSERT_EQ(quote.bids.size(), 1u);
    EXPECT_EQ(quote.bids[0].price, 1.1);
    EXPECT_EQ(quote.asks[0].price, 1.2);
    EXPECT_EQ(quote.dayHigh, 1.3);
    EXPECT_EQ(quote.dayClose, 1.0);
    // The message has no "low". It must stay empty rather than become 0, which would pass for a
    // real price.
    EXPECT_EQ(quote.dayLow, std::nullopt);
    EXPECT_EQ(quote.serverTimeMs, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC).toMSecsSinceEpoch());
}

TEST(MarketData, LevelOneEdges)
{
    const SymbolDict dict = dictWith({"EURUSD"});
    // A side without a price gets no level at all, and a missing "t" gives the fixed start time
    // that kUtc0Ms also holds.
    const MarketData noBid = MarketData::fromL1(Json::parse(R"({"Q":{"s":"EURUSD","a":1.2}})"), dict, 0, 0);
    EXPECT_TRUE(noBid.bids.empty());
    EXPECT_EQ(noBid.serverTimeMs, Util::utc0().toMSecsSinceEpoch());
    EXPECT_EQ(MarketData::kUtc0Ms, Util::utc0().toMSecsSinceEpoch());
    // For a code outside the dictionary the symbol is null and the prices are left out too,
    // although the message carries a bid of 1.
    const MarketData unknown = MarketData::fromL1(Json::parse(R"({"Q":{"s":"GBPUSD","b":1}})"), dict, 0, 0);
    EXPECT_EQ(unknown.symbol, nullptr);
    EXPECT_TRUE(unknown.bids.empty());
    // Without a "Q" body the result is still marked L1, so a caller has to look at the symbol and
    // not at the type.
    const MarketData noBody = MarketData::fromL1(Json::parse(R"({"MT":"Q"})"), dict, 0, 0);
    EXPECT_EQ(noBody.type, MarketDataType::L1);
    EXPECT_EQ(noBody.symbol, nullptr);

    // MetaTrader: "t" is seconds on a server clock 60 minutes ahead of UTC.
    const MarketData mt = MarketData::fromL1(
        Json::parse(R"({"Q":{"s":"EURUSD","b":1,"t":7200,"day":{"h":2,"l":0.5}}})"), dict, 5, 60);
    // 7200 s less 60 minutes (3600 s) leaves 3600 s, which is 3600000 ms. The day's prices come
    // from the nested "day" object here, not from the top level of the message.
    EXPECT_EQ(mt.serverTimeMs, 3600000);
    EXPECT_EQ(mt.dayHigh, 2);
    EXPECT_EQ(mt.dayLow, 0.5);

    // One wrong kind for each place: an array as the body, a number as the symbol, a text as the
    // bid, a text as the day's high. Each must throw instead of being converted or taken as
    // missing.
    const char *bad[] = {R"({"Q":[1]})", R"({"Q":{"s":1}})", R"({"Q":{"s":"EURUSD","b":"1.1"}})",
                         R"({"Q":{"s":"EURUSD"},"high":"1"})"};
    for (const char *json : bad) EXPECT_THROW(MarketData::fromL1(Json::parse(json), dict, 0, 0), ReadError) << json;
    // Seconds must be whole: 1.5 is refused, not cut to 1.
    EXPECT_THROW(MarketData::fromL1(Json::parse(R"({"Q":{"s":"EURUSD","t":1.5}})"), dict, 4, 0), ReadError);
}

TEST(MarketData, LevelTwo)
{
    const SymbolDict dict = dictWith({"EURUSD"});
    // The second bid has only a price, so its size reads as 0 and its text as empty. A null side
    // reads as an empty one, and the domain 3.7 is cut to 3.
    const MarketData depth = MarketData::fromL2(
        Json::parse(R"({"MD":{"s":"EURUSD","b":[{"p":1.1,"s":5,"m":"LP1"},{"p":1.09}],"a":null,"domain":3.7,
            "high":1.5,"t":"20240102-03:04:05"}})"),
        dict, 0);
    EXPECT_EQ(depth.type, MarketDataType::L2);
    ASSERT_EQ(depth.bids.size(), 2u);
    EXPECT_EQ(depth.bids[0].text, "LP1");
    EXPECT_EQ(depth.bids[1].size, 0);
    EXPECT_EQ(depth.bids[1].text, "");
    EXPECT_TRUE(depth.asks.empty());
    EXPECT_EQ(depth.domain, 3);
    EXPECT_EQ(depth.dayHigh, 1.5);
    EXPECT_THROW(MarketData::fromL2(Json::parse(R"({"MD":{"s":"EURUSD","b":[1]}})"), dict, 0), ReadError);

    MarketData copy;
    copy.dayOpen = 9;
    // The day's prices are replaced as a set, absences included: depth has no open, so the 9 set
    // before is wiped and not kept.
    copy.updateOcHl(depth);
    EXPECT_EQ(copy.dayHigh, 1.5);
    EXPECT_EQ(copy.dayOpen, std::nullopt);
    EXPECT_EQ(depth.toJson()["type"], "MarketDataType.L2");
}

TEST(MarketDataService, CountsAndLevelTwoLiveness)
{
    ManualClock clock;
    clock.install();
    SymbolDict dict = dictWith({"EURUSD", "GBPUSD"});
    MarketDataService service(&clock);
    // The service keeps counts only for symbols it was given in the list; the unlisted symbol
    // below gets 0 for every request.
    service.onSymbolList(dict.allSymbols());
    const Symbol &eur = *dict.findSymByName(std::string_view("EURUSD"));
    Symbol unlisted;

    // A count does not fall below zero: 0 - 1 stays 0, so the following +2 gives 2 and not 1. The
    // type na is not counted.
    EXPECT_EQ(service.updateSubscriptionCnt(eur, MarketDataType::L2, -1), 0);
    EXPECT_EQ(service.updateSubscriptionCnt(eur, MarketDataType::L2, 2), 2);
    EXPECT_EQ(service.updateSubscriptionCnt(eur, MarketDataType::na, 1), 0);
    EXPECT_EQ(service.updateSubscriptionCnt(unlisted, MarketDataType::L1, 1), 0);

    MarketData depth;
    depth.type = MarketDataType::L2;
    depth.symbol = dict.findSymByName(std::string_view("EURUSD"));
    service.onMarketData(depth);
    EXPECT_NE(service.latestQuote(eur), nullptr);
    // The limit is inclusive. Depth that is exactly 10000 ms old is still alive, and one
    // millisecond more ends it.
    clock.advance(10000);
    EXPECT_TRUE(service.l2Alive(eur));
    clock.advance(1);
    EXPECT_FALSE(service.l2Alive(eur));
    EXPECT_FALSE(service.l2Alive(unlisted));

    // Clearing the count also changes the token, so whoever kept the old one can tell that the
    // subscription was reset in between.
    const auto token = service.l2Token(eur);
    service.clearSubscriptionCntL2(eur);
    EXPECT_NE(service.l2Token(eur), token);
    EXPECT_EQ(service.subscriptionCnt(eur, MarketDataType::L2), 0);

    // Clearing forgets the quotes and puts the last quote time back to its start value.
    service.clear();
    EXPECT_EQ(service.latestQuote(eur), nullptr);
    EXPECT_EQ(service.lastQuoteTimeMs(), MarketData::kUtc0Ms);
}

// A binary session's typed quote reads as its message does; what the typed fields cannot tell
// (extras, a flat message) is left to the message.
TEST(MarketData, TypedQuoteReadsAsItsMessage)
{
    const SymbolDict dict = dictWith({"EURUSD", "JPY"});
    const auto spec = zelk::Spec::ofVersion(1);
    zelk::MessageCodec codec(spec);
    // Two connections, one for each end, so that decoding cannot lean on what encoding left
    // behind. Both load the same symbols.
    zelk::Connection server(spec, "trader1"), terminal(spec, "trader1");
    const Json symbols = Json::parse(R"([{"sym":"EURUSD","dec":5},{"sym":"JPY","dec":0},{"sym":"OTHER","dec":2}])");
    server.loadSymbols(symbols);
    terminal.loadSymbols(symbols);
    struct Case {
        const char *message;
        bool typed;
    };
    // The flag says whether the typed path can take the message. The cases cover absent and null
    // prices, an empty, a null and a year 0 time, OTHER, which the connections list but the
    // dictionary does not, and UNLISTED, which neither has.
    const Case cases[] = {
        {R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455})", true},
        {R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"t":"20241203-10:11:12.346"},"high":null})", true},
        {R"({"MT":"Q","Q":{"s":"JPY","b":150,"a":null,"t":""}})", true},
        {R"({"MT":"Q","Q":{"s":"JPY","t":null}})", true},
        {R"({"MT":"Q","Q":{"s":"JPY","b":151}})", true},
        {R"({"MT":"Q","Q":{"s":"JPY","t":"00001231-23:59:59.999"}})", true},
        {R"({"MT":"Q","Q":{"s":"OTHER","b":1.25}})", true},
        {R"({"MT":"Q","Q":{"s":"UNLISTED","b":1.25}})", true},
        {R"({"MT":"Q","Q.s":"EURUSD","Q.b":1.1})", false},
        {R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1},"extra":1})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        zelk::QuoteRecord record;
        ASSERT_TRUE(codec.decodeQuote(terminal, codec.encodeReply(server, Json::parse(c.message), std::nullopt), {}, record));
        const std::optional<MarketData> typed = MarketData::fromQuote(record, dict, 1733220000123);
        ASSERT_EQ(typed.has_value(), c.typed);
        if (!typed)
            continue;
        // The same record, turned back into JSON and read the general way, supplies the expected
        // values.
        const MarketData general = MarketData::fromL1(record.toJson(), dict, 0, 0);
        EXPECT_EQ(typed->symbol, general.symbol);
        EXPECT_EQ(typed->firstBid(), general.firstBid());
        EXPECT_EQ(typed->firstAsk(), general.firstAsk());
        EXPECT_EQ(typed->dayHigh, general.dayHigh);
        EXPECT_EQ(typed->dayLow, general.dayLow);
        EXPECT_EQ(typed->dayOpen, general.dayOpen);
        EXPECT_EQ(typed->dayClose, general.dayClose);
        // For a code outside the dictionary the two ways are not held to the same server time.
        if (typed->symbol)
            EXPECT_EQ(typed->serverTimeMs, general.serverTimeMs);
        EXPECT_EQ(typed->receiveTimeMs, 1733220000123);
        EXPECT_EQ(typed->toJson()["st"], general.toJson()["st"]);
    }
}

namespace {

// Level i gets the price first + i, the size 10 * (i + 1) and the text "m" with i: levelsOf(2,
// 1.0) holds 1/10/m0 and 2/20/m1. Distinct values make a lost or swapped level show.
MDLevels levelsOf(int n, double first)
{
    MDLevels levels;
    for (int i = 0; i < n; ++i)
        levels.push_back(MDEntry{first + i, double(10 * (i + 1)), QStringLiteral("m%1").arg(i)});
    return levels;
}

// Counterpart of levelsOf with the same n and first. A wrong size leaves only this helper, before
// any index could run past the end; the calling test goes on.
void expectLevels(const MDLevels &levels, int n, double first)
{
    ASSERT_EQ(levels.size(), std::size_t(n));
    EXPECT_EQ(levels.empty(), n == 0);
    EXPECT_EQ(levels.end() - levels.begin(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(levels[std::size_t(i)].price, first + i);
        EXPECT_EQ(levels.at(std::size_t(i)).size, double(10 * (i + 1)));
        EXPECT_EQ(levels[std::size_t(i)].text, QStringLiteral("m%1").arg(i));
    }
    EXPECT_THROW(levels.at(std::size_t(n)), std::out_of_range);
}

} // namespace

// A side keeps one level in place and moves to the heap from the second on; copies, moves and
// assignments across those two ways must each leave independent levels in order.
TEST(MarketData, LevelsCopyMoveAndGrowAcrossInlineAndHeap)
{
    // Sizes 0 and 1 stay in place, 2 and 5 are on the heap.
    for (const int n : {0, 1, 2, 5}) {
        SCOPED_TRACE(n);
        MDLevels original = levelsOf(n, 1.0);
        expectLevels(original, n, 1.0);

        MDLevels copy = original;
        // First change the copy, then make it grow. With n = 1 the push also takes it from its
        // inline place to the heap, and the original must notice neither.
        if (n > 0) {
            copy[0].price = -1;
            copy[0].text = QStringLiteral("changed");
        }
        copy.push_back(MDEntry{99, 0, {}});
        expectLevels(original, n, 1.0);
        EXPECT_EQ(copy.size(), std::size_t(n + 1));
        EXPECT_EQ(copy.back().price, 99);

        // The source must be empty after the move, a firmer promise than the standard gives for
        // moved-from objects in general.
        MDLevels moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(moved.size(), std::size_t(n + 1));
        copy.push_back(MDEntry{7, 0, {}});  // a moved-from side is usable again
        EXPECT_EQ(copy.size(), 1u);
        EXPECT_EQ(copy.front().price, 7);

        // Together with n this pairs an empty, an inline and a heap target with each kind of
        // source. The old levels start at 50.0, so any that survive an assignment are easy to
        // spot.
        for (const int m : {0, 1, 3}) {
            SCOPED_TRACE(m);
            MDLevels target = levelsOf(m, 50.0);
            target = original;
            expectLevels(target, n, 1.0);
            MDLevels moveTarget = levelsOf(m, 50.0);
            MDLevels source = original;
            moveTarget = std::move(source);
            expectLevels(moveTarget, n, 1.0);
            EXPECT_TRUE(source.empty());
            target.clear();
            EXPECT_TRUE(target.empty());
            target.push_back(MDEntry{3, 30, {}});
            EXPECT_EQ(target.size(), 1u);
            EXPECT_EQ(target.front().size, 30);
        }
    }

    // A level pushed from the side itself while it moves to the heap.
    MDLevels levels = levelsOf(1, 1.0);
    levels.push_back(levels.front());
    // back() refers into the storage that this push may replace, so the level has to be taken over
    // before the old storage goes.
    levels.push_back(levels.back());
    ASSERT_EQ(levels.size(), 3u);
    for (const MDEntry &level : levels) {
        EXPECT_EQ(level.price, 1.0);
        EXPECT_EQ(level.text, QStringLiteral("m0"));
    }

    const std::vector<MDEntry> vector{{1, 10, QStringLiteral("m0")}, {2, 20, QStringLiteral("m1")}};
    expectLevels(MDLevels(vector), 2, 1.0);
    MDLevels fromList = {{1, 10, QStringLiteral("m0")}};
    expectLevels(fromList, 1, 1.0);
    // Reserving room for 8 moves the single level without changing the size or the content.
    fromList.reserve(8);
    expectLevels(fromList, 1, 1.0);
}

// Quotes held by listeners are copies: what one changes, the quote it came from keeps.
TEST(MarketData, CopiedQuotesKeepTheirOwnLevels)
{
    const SymbolDict dict = dictWith({"EURUSD"});
    const MarketData quote = MarketData::fromL1(
        Json::parse(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1,"a":1.2,"t":"20240102-03:04:05.678"}})"), dict, 0, 0);
    MarketData held = quote;
    held.bids[0].price = 2.1;
    // A second ask takes the held side to the heap while the quote's own side keeps its one level.
    held.asks.push_back(MDEntry{1.3, 0, {}});
    EXPECT_EQ(quote.firstBid(), 1.1);
    EXPECT_EQ(quote.asks.size(), 1u);
    EXPECT_EQ(held.firstBid(), 2.1);
    EXPECT_EQ(held.firstAsk(), 1.2);
    MarketData later = std::move(held);
    EXPECT_EQ(later.asks.size(), 2u);
    EXPECT_EQ(later.asks[1].price, 1.3);
}

// A quote fired on a bus travels inside its task with the list of its listeners; as long as
// both fit in a task's queue place, a quote stream allocates nothing for its tasks.
TEST(MarketData, AQuoteAndItsListenersFitInATaskPlace)
{
    // The size of a shared_ptr does not depend on what it points to, so const int serves for the
    // list. A field added to MarketData can break this bound.
    EXPECT_LE(sizeof(MarketData) + sizeof(std::shared_ptr<const int>), Microtasks::kTaskBytes);
}
