/*
 * Feeds hand-built MetaTrader bridge messages to the handlers and checks what reaches the
 * application. Messages enter through _unhandledWsMsg or _onReject, and the symbol list and bar
 * decoders are also called directly. A recording application notes the callbacks in order, so both
 * a missing and an extra call fail a comparison. Each case builds a new fixture, which keeps calls
 * and symbols of one case out of the next.
 */
#include "ravlen_mds/business/mt_basic_biz_handler.h"

#include "ravlen_mds/business/chart/chart_data.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/mt_trade_record.h"
#include "ravlen_mds/business/symbol_dict.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace mds {
namespace {

// Writes each callback as text: the name, a count or error code, and a flag as 1 or 0. Two orders
// that answer a request become "onOpenOrder:2:1". Chart data is kept whole because the tests look
// into its bars.
class Recorder final : public BizMsgHandler
{
public:
    void onOpenOrder(const std::vector<Order> &orders, bool isRequest, bool, bool) override
    {
        calls << QStringLiteral("onOpenOrder:%1:%2").arg(orders.size()).arg(isRequest);
    }
    void onTicket(const std::vector<Ticket> &tickets, bool isRequest) override
    {
        calls << QStringLiteral("onTicket:%1:%2").arg(tickets.size()).arg(isRequest);
    }
    void onMtTradeHistory(const MtTradeHistory &history, bool isRequest) override
    {
        calls << QStringLiteral("onMtTradeHistory:%1:%2").arg(history.deals.size()).arg(isRequest);
    }
    void onRejectData(const HalvexErrInfo &error) override { calls << QStringLiteral("onRejectData:%1").arg(error.code); }
    void onOrdRejectData(const HalvexErrInfo &error, const HalvexOrdRejInfo *, const ReqConfirmInfo *reqInfo) override
    {
        // The last number tells whether the details of the refused request came along.
        calls << QStringLiteral("onOrdRejectData:%1:%2").arg(error.code).arg(reqInfo != nullptr);
    }
    void onChartData(const ChartData &data) override { charts.push_back(data); }
    QStringList calls;
    std::vector<ChartData> charts;
};

// The handlers hold the addresses of dict and app, so these two are declared first: they are built
// before the handlers and destroyed after them.
struct Fixture {
    SymbolDict dict;
    Recorder app;
    Mt4BasicBizHandler mt4{nullptr, &app, false, nullptr, 0, nullptr, &dict};
    MTBasicBizHandler mt5{5, nullptr, &app, false, nullptr, 0, nullptr, &dict};
};

TEST(MtBasicBizHandlerTest, Mt4SymbolGroups)
{
    struct Case {
        Json type;
        const char *group;
    };
    // The type is a position in the group list, counted from 0, as a number or as text: 2 and "2"
    // both pick "C". Position 1 has an empty name, 3 is past the end and -1 before the start, so
    // all three give "na". A null here means that the row has no "type" at all.
    const Case cases[] = {{2, "C"}, {"2", "C"}, {1, "na"}, {3, "na"}, {-1, "na"}, {nullptr, "na"}};
    for (const Case &c : cases) {
        Fixture f;
        Json row = {{"sym", "EURUSD"}, {"digits", 5}, {"contract_size", 100000}};
        if (!c.type.is_null())
            row["type"] = c.type;
        const Json message = {
            {"ConSymbolAry", Json::array({row})},
            {"ConSymbolGroupAry", Json::array({{{"name", "A"}}, {{"name", ""}}, {{"name", "C"}}})}};
        const std::vector<SymbolPtr> symbols = f.mt4._parseSymListDict(message);
        ASSERT_EQ(symbols.size(), 1u) << c.type.dump();
        EXPECT_EQ(symbols[0]->group, QString::fromUtf8(c.group)) << c.type.dump();
        // A symbol in the group "na" has no group key.
        EXPECT_EQ(f.mt4.groupKeyOf(*symbols[0]).has_value(), QString::fromUtf8(c.group) != QLatin1String("na"));
        EXPECT_TRUE(f.dict.findSymByName(QStringLiteral("EURUSD")));
    }
    Fixture f;
    // A message without either array gives an empty list and does not throw.
    EXPECT_TRUE(f.mt4._parseSymListDict(Json::object()).empty());
}

TEST(MtBasicBizHandlerTest, Mt4BarDecoding)
{
    const qint64 offsetMs = 7200 * 1000;
    // High, low and close are distances from the open, in points. The open is 110000 * 1e-5 = 1.1,
    // the high (110000 + 50) * 1e-5 = 1.1005 and the low (110000 - 30) * 1e-5 = 1.0997. The time
    // is 7200 s less the offset of 7200000 ms, which is 0.
    const ChartBar bar = Mt4BasicBizHandler::_decodeMt4Bar(
        {{"o", 110000}, {"h", 50}, {"l", -30}, {"c", 20}, {"v", 12.5}, {"t", 7200}}, offsetMs, 1e-5);
    EXPECT_NEAR(bar.open, 1.1, 1e-12);
    EXPECT_NEAR(bar.high, 1.1005, 1e-12);
    EXPECT_NEAR(bar.low, 1.0997, 1e-12);
    EXPECT_NEAR(bar.close, 1.1002, 1e-12);
    EXPECT_EQ(bar.volume, 12.5);
    EXPECT_EQ(bar.time.toMSecsSinceEpoch(), 0);

    const ChartBar empty = Mt4BasicBizHandler::_decodeMt4Bar(Json::object(), 0, 1e-5);
    EXPECT_EQ(empty.open, 0);
    EXPECT_EQ(empty.time.toMSecsSinceEpoch(), 0);
}

TEST(MtBasicBizHandlerTest, ChartHistoryEndsWithMarker)
{
    // Two pieces of chart data are due even without bars: the bars, possibly none, and then the
    // end mark, so a receiver learns of the end in both cases.
    for (const bool withBars : {true, false}) {
        Fixture f;
        Json message = {{"ChartHisReq", Json::object()}};
        if (withBars)
            message["RateInfoAry"] = Json::array({{{"o", 100}, {"t", 60}}, {{"o", 200}, {"t", 120}}});
        f.mt4._unhandledWsMsg(QStringLiteral("ChartHisData"), message);
        ASSERT_EQ(f.app.charts.size(), 2u);
        EXPECT_EQ(f.app.charts[0].bars.size(), withBars ? 2u : 0u);
        EXPECT_TRUE(f.app.charts[1].isEndOfReqMark());
    }
}

TEST(MtBasicBizHandlerTest, RejectRouting)
{
    struct Case {
        const char *name;
        Json message;
        int code;
        const char *call;
    };
    // The message type inside ReferenceMsg picks the callback: a refused OrdReq goes to
    // onOrdRejectData, another request to onRejectData. Code 5 is dropped without a call, even for
    // an order.
    const Case cases[] = {
        {"unsupported is quiet", {{"ReferenceMsg", {{"MT", "OrdReq"}}}}, 5, nullptr},
        {"order reject", {{"ReferenceMsg", {{"MT", "OrdReq"}, {"RequestInfo", {{"login", 1001}, {"trade", {{"cmd", 0}}}}}}}}, 130,
         "onOrdRejectData:130:1"},
        {"order reject without request", {{"ReferenceMsg", {{"MT", "OrdReq"}}}}, 130, "onOrdRejectData:130:0"},
        {"other reject", {{"ReferenceMsg", {{"MT", "SymListReq"}}}}, 3, "onRejectData:3"},
    };
    for (const Case &c : cases) {
        Fixture f;
        const HalvexErrInfo error = HalvexErrInfo::fromHalvexMT({{"EC", c.code}, {"Desc", "x"}});
        f.mt5._onReject(c.message, &error);
        EXPECT_EQ(f.app.calls, c.call ? QStringList{QString::fromUtf8(c.call)} : QStringList{}) << c.name;
    }
}

TEST(MtBasicBizHandlerTest, TradeRecordCriteria)
{
    // The two records differ only in close_time: 0 while the position is open, a time once it is
    // closed.
    const Json open = {{"login", 1001}, {"order", 7}, {"position", 7}, {"symbol", "EURUSD"}, {"cmd", 0},
                       {"open_time", 1700000000}, {"close_time", 0}, {"volume", 1}};
    Json closed = open;
    closed["close_time"] = 1700000100;
    struct Case {
        const char *criterion;
        QStringList calls;
    };
    // The open lists carry both records, the one with a close time included, while the history
    // holds a single deal. Without a criterion all three callbacks come, in this order.
    const Case cases[] = {
        {"closed", {"onMtTradeHistory:1:1"}},
        {"open", {"onOpenOrder:2:1", "onTicket:2:1"}},
        {nullptr, {"onOpenOrder:2:1", "onTicket:2:1", "onMtTradeHistory:1:1"}},
    };
    for (const Case &c : cases) {
        Fixture f;
        Json message = {{"TradeRecordAry", Json::array({open, closed})}};
        if (c.criterion)
            message["TradeHisReq"] = {{"query_criteria", c.criterion}};
        f.mt4._unhandledWsMsg(QStringLiteral("TradeRecord"), message);
        EXPECT_EQ(f.app.calls, c.calls) << (c.criterion ? c.criterion : "all");
    }
}

} // namespace
} // namespace mds
