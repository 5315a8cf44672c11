/*
 * Checks how trade records in the bridge's JSON are sorted into orders, positions and deals by one
 * reader for MT5 and one for MT4. The tests take a full record from a shared helper, override the
 * fields that matter, and pass it to parseSingleRecord or, inside a message, to
 * fromTradeRecordMsg. An MT5 record names its kind by a flag; on MT4 the kind follows from cmd and
 * close_time, and one record can fill several lists.
 */
#include "ravlen_mds/business/mt_trade_record.h"

#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

namespace mds {
namespace {

// A close_time of 0 makes the default record an open one for the MT4 reader. Keys in extra replace
// or extend the defaults, so extra must be a JSON object.
Json record(Json extra)
{
    Json base = {{"login", 1001}, {"order", 555}, {"position", 555}, {"symbol", "EURUSD"}, {"open_time", 1700000000},
                 {"close_time", 0}, {"volume", 1}, {"open_price", 1.2}, {"close_price", 0}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        base[it.key()] = it.value();
    return base;
}

// A trading deal passes with entry 0 or 3 and is dropped with 4, while a balance deal (cmd 2) is
// kept even with entry 9. A missing cmd or an unknown flag yields nothing and raises no error.
TEST(MtTradeRecordTest, Mt5RecordsAreSortedByFlag)
{
    const SymbolDict dict;
    struct Case {
        const char *name;
        Json record;
        size_t orders, positions, deals;
    };
    const Case cases[] = {
        {"order", record({{"recordflag", "Ord"}, {"cmd", 2}}), 1, 0, 0},
        {"position", record({{"recordflag", "Pos"}, {"cmd", 0}}), 0, 1, 0},
        {"deal in", record({{"recordflag", "Deal"}, {"cmd", 0}, {"entry", 0}}), 0, 0, 1},
        {"deal entry 3", record({{"recordflag", "Deal"}, {"cmd", 1}, {"entry", 3}}), 0, 0, 1},
        {"deal entry 4 dropped", record({{"recordflag", "Deal"}, {"cmd", 1}, {"entry", 4}}), 0, 0, 0},
        {"balance deal any entry", record({{"recordflag", "Deal"}, {"cmd", 2}, {"entry", 9}}), 0, 0, 1},
        {"deal without cmd dropped", record({{"recordflag", "Deal"}}), 0, 0, 0},
        {"other flag", record({{"recordflag", "Xyz"}, {"cmd", 0}}), 0, 0, 0},
        {"no flag", record({{"cmd", 0}}), 0, 0, 0},
    };
    for (const Case &c : cases) {
        MtTradeRecord result;
        result.parseSingleRecord(c.record, Method::NEW, 5, dict);
        EXPECT_EQ(result.orders.size(), c.orders) << c.name;
        EXPECT_EQ(result.positions.size(), c.positions) << c.name;
        EXPECT_EQ(result.deals.size(), c.deals) << c.name;
    }
}

// The stored rate is the reciprocal of conv_rates1: 1 / 0.8 = 1.25. A zero stays 0, since
// inverting it would give infinity.
TEST(MtTradeRecordTest, Mt5PositionRateIsInverted)
{
    const SymbolDict dict;
    MtTradeRecord result;
    result.parseSingleRecord(record({{"recordflag", "Pos"}, {"cmd", 0}, {"conv_rates1", 0.8}}), Method::NEW, 5, dict);
    result.parseSingleRecord(record({{"recordflag", "Pos"}, {"cmd", 0}, {"conv_rates1", 0}}), Method::NEW, 5, dict);
    ASSERT_EQ(result.positions.size(), 2u);
    EXPECT_DOUBLE_EQ(result.positions[0].openConvRate, 1.25);
    EXPECT_EQ(result.positions[1].openConvRate, 0);
}

TEST(MtTradeRecordTest, Mt5MessageReadsMethodAndCommissions)
{
    const SymbolDict dict;
    // The commissions are keyed by a number as text; the helper's deal, with order and position
    // both 555, picks up 3.5. The message's POST becomes NEW on both records.
    const Json message = {
        {"Method", "POST"},
        {"PositionsCommission", {{"555", 3.5}}},
        {"TradeRecordAry", Json::array({record({{"recordflag", "Deal"}, {"cmd", 0}, {"entry", 1}}),
                                        record({{"recordflag", "Ord"}, {"cmd", 3}})})}};
    const MtTradeRecord result = MtTradeRecord::fromTradeRecordMsg(message, dict, 5);
    ASSERT_EQ(result.deals.size(), 1u);
    ASSERT_EQ(result.orders.size(), 1u);
    EXPECT_EQ(result.deals[0].method, Method::NEW);
    EXPECT_EQ(result.orders[0].method, Method::NEW);
    EXPECT_DOUBLE_EQ(result.deals[0].positionCommission, 3.5);

    EXPECT_TRUE(MtTradeRecord::fromTradeRecordMsg(Json::object(), dict, 5).deals.empty());
}

TEST(MtTradeRecordTest, Mt4OpenAndClosedPositions)
{
    const SymbolDict dict;
    // An open position also yields an order marked DEL, but no deal while close_time is 0. The
    // ticket is taken from order, 777 here, not from position, which is still 555.
    Mt4TradeRecord open;
    open.parseSingleRecord(record({{"cmd", 0}, {"order", 777}}), Method::NEW, 4, dict);
    ASSERT_EQ(open.positions.size(), 1u);
    ASSERT_EQ(open.orders.size(), 1u);
    EXPECT_TRUE(open.deals.empty());
    EXPECT_EQ(open.positions[0].method, Method::NEW);
    EXPECT_EQ(open.positions[0].tktId, QStringLiteral("777"));
    EXPECT_EQ(open.orders[0].method, Method::DEL);

    // A nonzero close_time gives three entries: a deal that keeps the caller's PUT, and a position
    // and an order that are both DEL.
    Mt4TradeRecord closed;
    closed.parseSingleRecord(record({{"cmd", 1}, {"close_time", 1700000100}, {"close_price", 1.3}}), Method::PUT, 4,
                             dict);
    ASSERT_EQ(closed.deals.size(), 1u);
    ASSERT_EQ(closed.positions.size(), 1u);
    ASSERT_EQ(closed.orders.size(), 1u);
    EXPECT_EQ(closed.deals[0].method, Method::PUT);
    EXPECT_EQ(closed.deals[0].mtRecordType, MtTradeRecordType::deal);
    EXPECT_EQ(closed.positions[0].method, Method::DEL);
    EXPECT_EQ(closed.orders[0].method, Method::DEL);

    // Both calls append to the same result, so a count of 1 shows that cmd 4 was kept as an order
    // and cmd 6 ignored.
    Mt4TradeRecord pending;
    pending.parseSingleRecord(record({{"cmd", 4}}), Method::NEW, 4, dict);
    pending.parseSingleRecord(record({{"cmd", 6}}), Method::NEW, 4, dict);
    EXPECT_EQ(pending.orders.size(), 1u);
    EXPECT_TRUE(pending.positions.empty());
}

// With conv_rates1 given, the rate is close price over it: 1.25 / 0.5 = 2.5. Otherwise it is
// worked back as price move times quantity over profit, the move taken in the position's
// direction: for the sell, (1.2 - 1.21) * 1000 / -20 = 0.5. Zero profit would divide by zero, and
// a profit whose sign contradicts the move would give a negative rate; both end as 0.
TEST(MtTradeRecordTest, Mt4OpenRate)
{
    const SymbolDict dict;
    struct Case {
        const char *name;
        Json extra;
        double rate;
    };
    const Case cases[] = {
        {"rate and close price given", {{"cmd", 0}, {"conv_rates1", 0.5}, {"close_price", 1.25}}, 2.5},
        {"sell derived from profit",
         {{"cmd", 1}, {"profit", -20}, {"open_price", 1.2}, {"close_price", 1.21}, {"volume", 1000}},
         0.5},
        {"buy derived from profit", {{"cmd", 0}, {"profit", 20}, {"open_price", 1.2}, {"close_price", 1.21},
                                     {"volume", 1000}}, 0.5},
        {"zero profit", {{"cmd", 0}, {"profit", 0}, {"open_price", 1.2}, {"close_price", 1.21}}, 0},
        {"no price move", {{"cmd", 0}, {"profit", 5}, {"open_price", 1.2}, {"close_price", 1.2}}, 0},
        {"negative rate kept out", {{"cmd", 0}, {"profit", -20}, {"open_price", 1.2}, {"close_price", 1.21}}, 0},
        {"no quantity", {{"cmd", 0}, {"profit", 5}, {"open_price", 1.2}, {"close_price", 1.21}, {"volume", 0}}, 0},
    };
    for (const Case &c : cases) {
        Mt4TradeRecord result;
        result.parseSingleRecord(record(c.extra), Method::NEW, 4, dict);
        ASSERT_EQ(result.positions.size(), 1u) << c.name;
        EXPECT_NEAR(result.positions[0].openConvRate, c.rate, 1e-9) << c.name;
    }
}

// A field of the wrong type is not treated like a missing one: text in cmd or a fractional entry
// throws out of the message reader, whereas an MT5 deal without cmd is dropped silently.
TEST(MtTradeRecordTest, NonIntegerFieldsFailTheMessage)
{
    const SymbolDict dict;
    for (const char *key : {"cmd", "close_time"}) {
        const Json message = {{"TradeRecordAry", Json::array({record({{key, "x"}})})}};
        EXPECT_THROW(Mt4TradeRecord::fromTradeRecordMsg(message, dict, 4), ReadError) << key;
    }
    const Json message = {{"TradeRecordAry", Json::array({record({{"recordflag", "Deal"}, {"cmd", 0}, {"entry", 1.5}})})}};
    EXPECT_THROW(MtTradeRecord::fromTradeRecordMsg(message, dict, 5), ReadError);
}

TEST(MtTradeRecordTest, Mt4MessagePostIsNew)
{
    const SymbolDict dict;
    const Json message = {{"Method", "POST"}, {"TradeRecordAry", Json::array({record({{"cmd", 0}})})}};
    const Mt4TradeRecord result = Mt4TradeRecord::fromTradeRecordMsg(message, dict, 4);
    ASSERT_EQ(result.positions.size(), 1u);
    EXPECT_EQ(result.positions[0].method, Method::NEW);
}

} // namespace
} // namespace mds
