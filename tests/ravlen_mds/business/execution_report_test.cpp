/*
 * Checks how execution messages are read into reports and into the bundle that carries a report
 * with its order, tickets, positions and account values. The fixture puts one known symbol in a
 * dictionary, and each report test parses a JSON text through the same helper, so symbol links can
 * be compared by pointer. The cases fix which field wins when several could supply a value, what
 * an absent part turns into, and which wrong kinds of value raise ReadError.
 */
#include "ravlen_mds/business/execution_all_data.h"
#include "ravlen_mds/business/execution_report.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/read_error.h"
#include "ravlen_mds/util/util.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

class ExecutionReportTest : public ::testing::Test
{
protected:
    ExecutionReportTest()
    {
        clock.install();
        aapl = std::make_shared<Symbol>(0, Json::parse(R"({"sym":"AAPL.US","secType":1})"));
        dict._add(aapl);
    }

    // The offset is in minutes and is subtracted from the message's times to get UTC.
    ExecutionReport read(const char *json, int offset = 0)
    {
        return ExecutionReport::from(Json::parse(json), dict, offset);
    }

    ManualClock clock;
    SymbolDict dict;
    SymbolPtr aapl;
};

} // namespace

TEST_F(ExecutionReportTest, FullReport)
{
    // txTime stands at two levels: the inner one becomes the report's time, the outer one turns up
    // in settDate. Enum fields come both as numbers and as text, such as tif 3 here and tif "1" in
    // the original order.
    const ExecutionReport report = read(R"({"Comment":"c1","ActionType":1,"txTime":"20240102-03:04:05",
        "ExecRp":{"sym":"AAPL.US","secType":"Stock","acct":"A1","clOrdId":"C1","execType":"F","ordStatus":2,
                  "side":"1","ordType":"2","tif":3,"px":10,"cumQty":5,"txTime":"2024/01/02-03:04:05.500",
                  "settDate":"20240105","RefEvent":"ev",
                  "ErrInfo":{"code":0,"hint":"ok","desc":"done"},
                  "OrigOrderRef":{"px":9,"side":"S","ordType":"3","tif":"1","refMsgType":"D"},
                  "ReplaceOrderRef":{"side":"2","px":11,"ordType":"U","tif":"4"}}})", 60);
    EXPECT_EQ(report.symbol, aapl);
    EXPECT_EQ(report.account, "A1");
    EXPECT_EQ(report.actionType, ActionType::ticket);
    EXPECT_EQ(report.execType, ExecType::Trade);
    EXPECT_EQ(report.execTypeText, "F");
    EXPECT_EQ(report.ordStatus, OrderStatus::Filled);
    EXPECT_EQ(report.side, OrderSide::buy);
    EXPECT_EQ(report.ordType, OrderType::limit);
    EXPECT_EQ(report.tif, TimeInForce::IOC);
    // 03:04:05.500 less the offset of 60 minutes is 02:04:05.500 UTC; the milliseconds are kept.
    EXPECT_EQ(report.time, QDateTime(QDate(2024, 1, 2), QTime(2, 4, 5, 500), Qt::UTC));
    EXPECT_EQ(report.origPx, 9);
    EXPECT_EQ(report.origSide, OrderSide::sell);
    EXPECT_EQ(report.origOrdType, OrderType::stop);
    EXPECT_EQ(report.origTif, TimeInForce::GTC);
    EXPECT_EQ(report.refMsgType, "D");
    ASSERT_TRUE(report.origOrderRef);
    ASSERT_TRUE(report.replaceOrderRef);
    EXPECT_EQ(report.replaceOrderRef->ordType, OrderType::threshold);
    EXPECT_EQ(report.replaceOrderRef->tif, TimeInForce::FOK);
    EXPECT_EQ(report.errInfo.code, 0);
    // An error map with code 0 still counts as present, unlike the missing map in EdgeCases.
    EXPECT_FALSE(report.errInfo.noErrInfo);
    EXPECT_EQ(report.comment, "c1");
    EXPECT_EQ(report.refEvent, "ev");
    EXPECT_EQ(report.settDate, "20240102-03:04:05");  // the item's time wins
}

TEST_F(ExecutionReportTest, EdgeCases)
{
    // With no sym in the report itself, the code is taken from the original order.
    EXPECT_EQ(read(R"({"ExecRp":{"OrigOrderRef":{"sym":"EURUSD"}}})").symbolCode, "EURUSD");

    const ExecutionReport dividend = read(R"({"ExecRp":{"sym":"XYZ"},"DIVIDEND":{"Type":"cash","TicketNumber":"1",
        "CCY":"USD","CCY2":"USD","base":{"AmountPerUnit":"0.2","Qty":"10","Symbol":"AAPL.US"}}})");
    // The dividend's own symbol replaces XYZ before the dictionary lookup, which is why the known
    // symbol is found.
    EXPECT_EQ(dividend.symbolCode, "AAPL.US");
    EXPECT_EQ(dividend.symbol, aapl);
    ASSERT_TRUE(dividend.dividend);
    // A missing amount stays empty; it is not worked out from 0.2 per unit times 10.
    EXPECT_EQ(dividend.dividend->amount, "");
    EXPECT_THROW(read(R"({"DIVIDEND":{"Type":"cash","TicketNumber":"1","CCY":"USD","CCY2":"USD","base":{}}})"),
                 ReadError);

    const ExecutionReport both = read(R"({"Deposit":{"Amount":"5","CCY":"USD","TicketNumber":"1"},
        "Withdrawal":{"Amount":"7","CCY":"USD","TicketNumber":"2"}})");
    ASSERT_TRUE(both.depositOrWithdrawal);
    // When a message holds both, the deposit is the one kept.
    EXPECT_EQ(both.depositOrWithdrawal->amount, "5");
    // The ticket number is required, so leaving it out is an error and not a default.
    EXPECT_THROW(read(R"({"Withdrawal":{"Amount":"7","CCY":"USD"}})"), ReadError);

    const ExecutionReport empty = read(R"({"MT":"ExecRp"})");
    EXPECT_EQ(empty.account, "");
    EXPECT_EQ(empty.px, 0);
    EXPECT_EQ(empty.time, Util::utc0());
    EXPECT_TRUE(empty.errInfo.noErrInfo);
    // The default code is 1, not 0, so a report without an error map can't pass for a success.
    EXPECT_EQ(empty.errInfo.code, 1);
    EXPECT_EQ(empty.actionType, ActionType::neutral);
    // A number with no matching action falls back to neutral, while text in the same field, as in
    // the list below, raises an error.
    EXPECT_EQ(read(R"({"ActionType":2})").actionType, ActionType::neutral);

    // Each entry has one value of the wrong JSON kind. Nothing is converted here: px as the text
    // "1" is refused, and so is a numeric execType.
    const char *bad[] = {R"({"ActionType":"1"})", R"({"ExecRp":{"execType":0}})", R"({"ExecRp":{"ErrInfo":1}})",
                         R"({"ExecRp":{"px":"1"}})", R"({"ExecRp":{"OrigOrderRef":[]}})", R"({"DIVIDEND":"x"})"};
    for (const char *json : bad) EXPECT_THROW(read(json), ReadError) << json;
}

TEST_F(ExecutionReportTest, AllDataBundle)
{
    const ExecutionAllData data = ExecutionAllData::from(Json::parse(R"({"MT":"ExecRp","Login":"A1","ActionType":1,
        "ExecRp":{"acct":"A1"},"OrdInfo":{"clOrdId":"C1","sym":"AAPL.US"},"TicketAry":[{"sym":"AAPL.US"}],
        "PositionAry":[],"AcctVal":{"bal":5}})"), dict, 0);
    EXPECT_EQ(data.login, "A1");
    ASSERT_TRUE(data.report);
    EXPECT_EQ(data.report->account, "A1");
    ASSERT_TRUE(data.order);
    EXPECT_EQ(data.order->symbol, aapl);
    ASSERT_TRUE(data.tickets);
    EXPECT_EQ(data.tickets->size(), 1u);
    // Absent and empty differ: no net tickets were sent, so the field is unset, while the empty
    // position list is set and has size 0.
    EXPECT_FALSE(data.netTickets);
    ASSERT_TRUE(data.positions);
    EXPECT_TRUE(data.positions->empty());
    EXPECT_EQ(data.acctValue->balance, 5);
    // ActionType 1 means close for the bundle's order action, while a report reads the same number
    // as ticket.
    EXPECT_EQ(data.orderActionType, OrderActionType::close);
    EXPECT_FALSE(data.errInfo);

    const ExecutionAllData bare = ExecutionAllData::from(Json::parse(R"({"ActionType":2})"), dict, 0);
    EXPECT_EQ(bare.orderActionType, OrderActionType::neutral);
    EXPECT_FALSE(bare.report);
    // Missing parts are fine, but a part that is there must have the right kind: text for Login,
    // an object for OrdInfo.
    EXPECT_THROW(ExecutionAllData::from(Json::parse(R"({"Login":1})"), dict, 0), ReadError);
    EXPECT_THROW(ExecutionAllData::from(Json::parse(R"({"OrdInfo":"x"})"), dict, 0), ReadError);
}
