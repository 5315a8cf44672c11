// The texts of execution reports, from "ExecRp" messages read by the service core's own reader.
#include "business/books/execution_report_extend.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using T = TradeEventType;
using Mode = mds::ExecutionMode;

// Values of the top-level "ActionType": the same "ExecRp" map is read as an order's report with
// the first and as a ticket's with the second, and gives different texts.
constexpr int kOrder = 0;
constexpr int kTicket = 1;

// Fixture that turns short JSON into real reports. Going through the core's reader instead of
// setting fields means that absent keys get the reader's defaults, and many cases below depend on
// exactly that. The dictionary it fills decides how many decimals a price is written with.
class ExecutionReportExtendTest : public ::testing::Test
{
protected:
    ExecutionReportExtendTest()
    {
        // Three precisions: 5 is used as it is, while 0 and 1 lie under the least number of
        // decimals written, which is 2.
        add("EURUSD", 5);
        add("JP225", 0);
        add("XAUUSD", 1);
    }

    // One report as the server sends it: the top-level "ActionType" and "Comment" around the
    // "ExecRp" map given as JSON text (on EURUSD unless it names its "sym").
    mds::ExecutionReport report(int actionType, const char *comment, const char *execRp) const
    {
        // "ActionType" and "Comment" stand beside the map and not in it. A null comment leaves the
        // key out altogether, which is how the cases say that the server sent none.
        Json item = Json::object();
        item["ActionType"] = actionType;
        if (comment)
            item["Comment"] = comment;
        Json map = Json::parse(execRp);
        // A default only: a case that names its "sym" keeps it, even one the dictionary does not
        // hold.
        if (!map.contains("sym"))
            map["sym"] = "EURUSD";
        item["ExecRp"] = std::move(map);
        return mds::ExecutionReport::from(item, _dict, 0);
    }

private:
    void add(const char *code, int decimals)
    {
        // Sets just the code and the decimals; the other fields of the symbol keep their defaults.
        auto symbol = std::make_shared<mds::Symbol>();
        symbol->code = QString::fromLatin1(code);
        symbol->priceDecimals = decimals;
        _dict._add(symbol);
    }

    mds::SymbolDict _dict;
};

TEST_F(ExecutionReportExtendTest, TheLinesOfTheExamples)
{
    // Each row pairs a report with its complete line: the symbol, what was done at which price,
    // and the destination with the time in force.
    struct Case {
        const char *name;
        int actionType;
        const char *comment;
        const char *execRp;
        const char *line;
    };
    // A fill leaves out the time in force although the map has one. A missing take profit is
    // written as 0.00000 once the stop loss is set. The moved stop loss reads from old to new:
    // 1.09 comes from "OrigOrderRef", 1.085 from the report itself.
    const Case cases[] = {
        {"a filled market buy", kOrder, nullptr,
         R"({"execType": "F", "side": "1", "ordType": "1", "tif": "3", "lastPx": 1.10523})",
         "EURUSD at 1.10523 on ZOZE"},
        {"a new limit order with a stop loss", kOrder, nullptr,
         R"({"execType": "0", "side": "1", "ordType": "2", "tif": "1", "px": 1.1, "sl": 1.09})",
         "EURUSD at 1.10000 Limit SL: 1.09000 TP: 0.00000 on ZOZE GTC"},
        {"a ticket's stop loss moved", kTicket, nullptr,
         R"({"execType": "5", "side": "2", "ordType": "U", "tif": "1", "sl": 1.085, "RefEvent": "Replace",
             "OrigOrderRef": {"ordType": "U", "sl": 1.09}})",
         "EURUSD SL: 1.09000 TP: 0.00000 -> SL: 1.08500 TP: 0.00000 on ZOZE GTC"},
    };
    for (const Case &c : cases) {
        const mds::ExecutionReport r = report(c.actionType, c.comment, c.execRp);
        // These lines must read the same on ticket booking and while the mode is not known yet.
        for (const Mode mode : {Mode::ticket, Mode::na})
            EXPECT_EQ(ExecutionReportExtend(r, mode).lastMsg(), QLatin1String(c.line)) << c.name;
    }
}

// One report on a ticket with the three results expected of it. The include flag defaults to true,
// so a row that spells out false marks an exception.
struct TicketCase {
    const char *name;
    const char *comment;
    const char *execRp;
    T event;
    const char *text;
    bool include = true;
};

// Checks event, text and inclusion together, because one choice yields all three. What decides is
// the "execType", the order type of the report and of its original, the "RefEvent", the comment,
// and whether old stop loss values are there. A row often differs from its neighbour in one of
// these alone, so a failing pair points to the condition that broke.
TEST_F(ExecutionReportExtendTest, TicketReportsPickTheirMapTextAndInclusion)
{
    // When neither "sl" nor "tp" is set, "px" and "px2" stand in: 1.05 and 1.15 become the new
    // pair. One value set is enough to stop that, so "sl" 1.05 with both prices at 9 gives 1.05
    // and 0. "RefEvent" is matched in any letter case, as "CANCEL" and "replace" show, but the
    // reject comment is not: "reject enter" falls through to the general reject, which writes the
    // new pair as zeros.
    const TicketCase cases[] = {
        // On the ticket's threshold order, without old values.
        {"cancelled by X on a market original", "X",
         R"({"execType": "4", "ordType": "U", "OrigOrderRef": {"ordType": "1"}})", T::enter, "at Market", false},
        {"cancelled otherwise on a market original", "Y",
         R"({"execType": "4", "ordType": "U", "OrigOrderRef": {"ordType": "1"}})", T::enter, "at Market"},
        {"first stop loss, the new pair from the prices", nullptr,
         R"({"execType": "0", "ordType": "U", "px": 1.05, "px2": 1.15, "OrigOrderRef": {"ordType": "2"}})", T::enter,
         "-> SL: 1.05000 TP: 1.15000"},
        {"one of the pair set keeps the pair", nullptr,
         R"({"execType": "0", "ordType": "U", "sl": 1.05, "px": 9, "px2": 9, "OrigOrderRef": {"ordType": "2"}})",
         T::enter, "-> SL: 1.05000 TP: 0.00000"},
        {"first stop loss not taken", nullptr,
         R"({"execType": "4", "ordType": "U", "sl": 1.05, "OrigOrderRef": {"ordType": "2"}})", T::modifyRejected,
         "SL: 0.00000 TP: 0.00000 -> SL: 1.05000 TP: 0.00000"},
        // Old and new on a threshold original: map (5), or (6) for a cancel.
        {"changed, confirmed with a comment: the old pair", "X",
         R"({"execType": "6", "ordType": "U", "sl": 1.2, "RefEvent": "Replace",
             "OrigOrderRef": {"ordType": "U", "sl": 1.1}})",
         T::modifyConfirmed, "-> SL: 1.10000 TP: 0.00000"},
        {"changed, confirmed without a comment: the new pair", nullptr,
         R"({"execType": "6", "ordType": "U", "sl": 1.2, "RefEvent": "Replace",
             "OrigOrderRef": {"ordType": "U", "sl": 1.1}})",
         T::modifyConfirmed, "-> SL: 1.20000 TP: 0.00000"},
        {"changed, not yet confirmed", nullptr,
         R"({"execType": "E", "ordType": "U", "sl": 1.2, "tp": 1.4, "RefEvent": "Replace",
             "OrigOrderRef": {"ordType": "U", "sl": 1.1, "tp": 1.3}})",
         T::modify, "SL: 1.10000 TP: 1.30000 -> SL: 1.20000 TP: 1.40000"},
        {"removed by a cancel, confirmed", nullptr,
         R"({"execType": "4", "ordType": "U", "sl": 1.2, "RefEvent": "CANCEL",
             "OrigOrderRef": {"ordType": "U", "sl": 1.1, "tp": 1.3}})",
         T::modifyConfirmed, "-> SL: 0.00000 TP: 0.00000"},
        {"removed by a cancel, pending", nullptr,
         R"({"execType": "6", "ordType": "U", "sl": 1.2, "RefEvent": "Cancel",
             "OrigOrderRef": {"ordType": "U", "sl": 1.1, "tp": 1.3}})",
         T::modify, "SL: 1.10000 TP: 1.30000 -> SL: 0.00000 TP: 0.00000"},
        // Old and new on an original of another type: map (4).
        {"set over another order, confirmed by X", "X",
         R"({"execType": "4", "ordType": "U", "sl": 1.2, "OrigOrderRef": {"ordType": "2", "px": 1.0}})",
         T::modifyConfirmed, "-> SL: 1.20000 TP: 0.00000", false},
        {"set over another order, replaced by X", "X",
         R"({"execType": "5", "ordType": "U", "sl": 1.2, "OrigOrderRef": {"ordType": "2", "px": 1.0}})",
         T::modifyConfirmed, "-> SL: 1.20000 TP: 0.00000"},
        {"set over another order, refused", nullptr,
         R"({"execType": "4", "ordType": "U", "sl": 1.2, "OrigOrderRef": {"ordType": "2", "px": 1.0}})",
         T::modifyRejected, "SL: 1.00000 TP: 0.00000 -> SL: 1.20000 TP: 0.00000"},
        // Old values only: both removed, map (6).
        {"both removed, confirmed", nullptr,
         R"({"execType": "4", "ordType": "U", "OrigOrderRef": {"ordType": "U", "sl": 1.1}})", T::modifyConfirmed,
         "-> SL: 0.00000 TP: 0.00000"},
        {"both removed, pending", nullptr,
         R"({"execType": "6", "ordType": "U", "OrigOrderRef": {"ordType": "U", "sl": 1.1}})", T::modify,
         "SL: 1.10000 TP: 0.00000 -> SL: 0.00000 TP: 0.00000"},
        // Closes by other order types: map (2) without old values, (3) with.
        {"a limit close entered", nullptr,
         R"({"execType": "0", "ordType": "2", "px": 1.1, "RefEvent": "Enter"})", T::enter, "at 1.10000 Limit"},
        {"a stop close replaced, over a stop loss", nullptr,
         R"({"execType": "E", "ordType": "3", "px": 1.1, "stopPx": 1.2, "RefEvent": "replace",
             "OrigOrderRef": {"sl": 1.0}})",
         T::enter, "at 1.20000 Stop"},
        {"a limit close cancelled", nullptr,
         R"({"execType": "4", "ordType": "2", "px": 1.1, "RefEvent": "Cancel"})", T::x, "at Market"},
        {"a market close", nullptr, R"({"execType": "0", "ordType": "1"})", T::enter, "at Market"},
        // Deals say where they were done.
        {"filled on an order's reference", nullptr,
         R"({"execType": "2", "ordType": "1", "lastPx": 1.10523,
             "OrigOrderRef": {"refMsgType": "order", "tp": 1.2}})",
         T::filled, "at 1.10523 SL: 0.00000 TP: 1.20000"},
        {"filled on another reference", nullptr,
         R"({"execType": "2", "ordType": "1", "lastPx": 1.10523,
             "OrigOrderRef": {"refMsgType": "ticket", "tp": 1.2}})",
         T::filled, "at 1.10523"},
        {"filled on an order's reference without old values", nullptr,
         R"({"execType": "F", "ordType": "1", "px": 1.3, "OrigOrderRef": {"refMsgType": "order"}})", T::filled,
         "at 1.30000"},
        {"merged on the threshold order", nullptr,
         R"({"execType": "M", "ordType": "U", "px": 1.3, "px2": 1.5, "OrigOrderRef": {"ordType": "U", "sl": 1.1}})",
         T::merged, "at 1.30000"},
        // Rejects show what was asked for.
        {"a market close refused", "Reject Enter",
         R"({"execType": "8", "ordType": "1", "RefEvent": "Enter"})", T::rejectEnter, "at Market"},
        {"a limit close refused", "Reject Enter",
         R"({"execType": "8", "ordType": "2", "px": 1.1, "RefEvent": "Enter"})", T::rejectEnter, "at 1.10000 Limit"},
        {"a first stop loss refused", "Reject Enter",
         R"({"execType": "8", "ordType": "U", "RefEvent": "Enter", "OrigOrderRef": {"sl": 1.1}})",
         T::modifyRejected, "-> SL: 1.10000 TP: 0.00000"},
        {"a replace by a market close refused", "Reject Cancel",
         R"({"execType": "8", "ordType": "U", "RefEvent": "Replace", "ReplaceOrderRef": {"ordType": "1"}})",
         T::rejectEnter, "at Market"},
        {"a stop loss change refused", "Reject Cancel",
         R"({"execType": "8", "ordType": "U", "RefEvent": "Replace", "OrigOrderRef": {"sl": 1.1},
             "ReplaceOrderRef": {"ordType": "U", "px": 1.2, "px2": 1.4}})",
         T::modifyRejected, "SL: 1.10000 TP: 0.00000 -> SL: 1.20000 TP: 1.40000"},
        {"a replace by a stop close refused", "Reject Cancel",
         R"({"execType": "8", "ordType": "U", "stopPx": 1.25, "RefEvent": "Replace",
             "ReplaceOrderRef": {"ordType": "3", "px": 1.2}})",
         T::rejectEnter, "at 1.25000 Stop"},
        {"a replace by a limit close refused", "Reject Cancel",
         R"({"execType": "8", "ordType": "U", "stopPx": 1.25, "RefEvent": "Replace",
             "ReplaceOrderRef": {"ordType": "2", "px": 1.15}})",
         T::rejectEnter, "at 1.15000 Limit"},
        {"any other reject", "Rejected",
         R"({"execType": "8", "ordType": "U", "sl": 1.2, "OrigOrderRef": {"ordType": "U", "sl": 1.09}})",
         T::modifyRejected, "SL: 1.09000 TP: 0.00000 -> SL: 0.00000 TP: 0.00000"},
        {"a reject comment in small letters", "reject enter",
         R"({"execType": "8", "ordType": "1", "RefEvent": "Enter", "OrigOrderRef": {"sl": 1.09}})",
         T::modifyRejected, "SL: 1.09000 TP: 0.00000 -> SL: 0.00000 TP: 0.00000"},
        {"a replace refused without the replacing order", "Reject Cancel",
         R"({"execType": "8", "ordType": "U", "RefEvent": "Replace", "OrigOrderRef": {"sl": 1.09}})",
         T::modifyRejected, "SL: 1.09000 TP: 0.00000 -> SL: 0.00000 TP: 0.00000"},
    };
    // All rows run on ticket booking. The row's name goes with each check, as the loop would
    // otherwise hide which report failed.
    for (const TicketCase &c : cases) {
        const mds::ExecutionReport r = report(kTicket, c.comment, c.execRp);
        const ExecutionReportExtend extend(r, Mode::ticket);
        const ExecutionReportExtend::TradeInfo info = extend.tradeInfoTuple();
        // Compared through their labels, so that a failure prints readable words and not bare enum
        // values.
        EXPECT_EQ(tradeEventTypeLabel(info.event), tradeEventTypeLabel(c.event)) << c.name;
        EXPECT_EQ(info.text, QLatin1String(c.text)) << c.name;
        // The two excluded rows carry "execType" 4 and the comment "X" over an original that is no
        // threshold order. With the comment "Y", or with "execType" 5, the neighbouring rows are
        // included again.
        EXPECT_EQ(info.include, c.include) << c.name;
        // The plain message must be the text of the tuple, so the two ways of asking cannot drift
        // apart.
        EXPECT_EQ(extend.ticketActionMessage(), info.text) << c.name;
    }
}

TEST_F(ExecutionReportExtendTest, TheStopLossRecordFallsBackToThePricesOfAZeroPair)
{
    // The report's own pair is absent, so 1.1 and 1.3 are taken from its prices. The original's
    // pair is 0 and 1.2: one value is set, so it stays and the prices of 9 are ignored.
    const mds::ExecutionReport r = report(kTicket, nullptr, R"({"ordType": "U", "px": 1.1, "px2": 1.3,
        "OrigOrderRef": {"sl": 0, "tp": 1.2, "px": 9, "px2": 9}})");
    // The order of the record is new stop loss, new take profit, old stop loss, old take profit.
    EXPECT_EQ(ExecutionReportExtend(r, Mode::ticket)._ticketActionSLTP(),
              (ExecutionReportExtend::SlTp{1.1, 1.3, 0, 1.2}));
    // With neither pair nor prices the record is all zeros, which the texts treat as nothing set.
    const mds::ExecutionReport none = report(kTicket, nullptr, R"({"ordType": "U"})");
    EXPECT_EQ(ExecutionReportExtend(none, Mode::ticket)._ticketActionSLTP(), (ExecutionReportExtend::SlTp{0, 0, 0, 0}));
    // An order report is on no ticket: no text.
    const mds::ExecutionReport order = report(kOrder, nullptr, R"({"execType": "0", "ordType": "U", "px": 1.1})");
    EXPECT_EQ(ExecutionReportExtend(order, Mode::ticket).ticketActionMessage(), QString());
}

// Compares two texts of the same report. The price description covers price and order type; the
// message starts from it and may add the stop loss pair, or, for a threshold order on position
// booking, put the two bounds in its place.
TEST_F(ExecutionReportExtendTest, OrderReportsDescribeTheirPrices)
{
    struct Case {
        const char *name;
        const char *comment;
        const char *execRp;
        // The booking mode matters here for threshold orders, whose message names the bounds on
        // position booking but not on ticket booking.
        Mode mode;
        const char *priceDesc;
        // May be empty while the description is not: a threshold order without bounds on position
        // booking still has "at Market" as its price.
        const char *message;
    };
    // A fill shows "lastPx" 1.09, not the limit of 1.1, and drops the stop loss. A stop order
    // takes "stopPx" 1.2 before "px" 1.1 and falls back to "px" when it has no stop price. A
    // refused entry shows the original's pair, 1.0 and 1.2, while a refused replace shows its own
    // 1.05 with 0 for the missing take profit. A refused threshold order on position booking
    // likewise goes back to the original bounds, 1.1 and 1.3. A stop loss of -1 counts as none.
    const Case cases[] = {
        {"a market order entered", nullptr, R"({"execType": "0", "ordType": "1"})", Mode::ticket, "at Market",
         "at Market"},
        {"a limit fill", nullptr, R"({"execType": "2", "ordType": "2", "px": 1.1, "lastPx": 1.09, "sl": 1.0})",
         Mode::ticket, "at 1.09000", "at 1.09000"},
        {"a stop order", nullptr, R"({"execType": "0", "ordType": "3", "px": 1.1, "stopPx": 1.2, "tp": 1.3})",
         Mode::ticket, "at 1.20000 Stop", "at 1.20000 Stop SL: 0.00000 TP: 1.30000"},
        {"a stop order without its stop price", nullptr, R"({"execType": "0", "ordType": "3", "px": 1.1})",
         Mode::ticket, "at 1.10000 Stop", "at 1.10000 Stop"},
        {"a threshold order replaced", nullptr, R"({"execType": "E", "ordType": "U", "px": 1.1, "px2": 1.3})",
         Mode::ticket, "at 1.10000", "at 1.10000"},
        {"a threshold order entered", nullptr, R"({"execType": "0", "ordType": "U", "px": 1.1})", Mode::ticket,
         "at Market", "at Market"},
        {"a threshold order cancelled", nullptr, R"({"execType": "4", "ordType": "U", "px": 1.1})", Mode::ticket,
         "at Market", "at Market"},
        {"a threshold order on position booking", nullptr,
         R"({"execType": "0", "ordType": "U", "px": 1.1, "sl": 1.0})", Mode::position, "at Market",
         "at 1.10000 Threshold 0.00000"},
        {"a threshold order without bounds on position booking", nullptr,
         R"({"execType": "0", "ordType": "U"})", Mode::position, "at Market", ""},
        {"a threshold order refused on position booking: the original bounds", nullptr,
         R"({"execType": "8", "ordType": "U", "px": 5, "px2": 6, "RefEvent": "Replace",
             "OrigOrderRef": {"px": 1.1, "px2": 1.3}})",
         Mode::position, "at 5.00000", "at 1.10000 Threshold 1.30000"},
        {"a threshold order filled on position booking", nullptr,
         R"({"execType": "F", "ordType": "U", "lastPx": 1.1, "px2": 1.3, "sl": 1.0})", Mode::position, "at 1.10000",
         "at 1.10000"},
        {"a refused entry shows the original stop loss", nullptr,
         R"({"execType": "8", "ordType": "2", "px": 1.1, "sl": 1.05, "RefEvent": "Enter",
             "OrigOrderRef": {"sl": 1.0, "tp": 1.2}})",
         Mode::ticket, "at 1.10000 Limit", "at 1.10000 Limit SL: 1.00000 TP: 1.20000"},
        {"a refused replace shows its own stop loss", nullptr,
         R"({"execType": "8", "ordType": "2", "px": 1.1, "sl": 1.05, "RefEvent": "Replace",
             "OrigOrderRef": {"sl": 1.0, "tp": 1.2}})",
         Mode::ticket, "at 1.10000 Limit", "at 1.10000 Limit SL: 1.05000 TP: 0.00000"},
        {"a negative stop loss is no stop loss", nullptr, R"({"execType": "0", "ordType": "1", "sl": -1})",
         Mode::ticket, "at Market", "at Market"},
    };
    for (const Case &c : cases) {
        const mds::ExecutionReport r = report(kOrder, c.comment, c.execRp);
        const ExecutionReportExtend extend(r, c.mode);
        EXPECT_EQ(extend.orderActionPriceDesc(), QLatin1String(c.priceDesc)) << c.name;
        EXPECT_EQ(extend.orderActionMessage(), QLatin1String(c.message)) << c.name;
    }
}

TEST_F(ExecutionReportExtendTest, IdsSidesAndDestinations)
{
    // This report has no "ordId", so on position booking the client's id stands in. On ticket
    // booking the ticket's id is used instead.
    const mds::ExecutionReport byClient = report(kOrder, nullptr, R"({"clOrdId": "C1", "tktId": "T1"})");
    EXPECT_EQ(ExecutionReportExtend(byClient, Mode::position).fullId(), QStringLiteral("Order#C1"));
    EXPECT_EQ(ExecutionReportExtend(byClient, Mode::ticket).fullId(), QStringLiteral("Ticket#T1"));
    // With both ids given, the order's own "O7" wins over the client's "C1".
    const mds::ExecutionReport byOrder = report(kOrder, nullptr, R"({"ordId": "O7", "clOrdId": "C1"})");
    EXPECT_EQ(ExecutionReportExtend(byOrder, Mode::position).fullId(), QStringLiteral("Order#O7"));
    // A report without a ticket id keeps the bare prefix and does not borrow the order's id. A
    // mode not known yet reads like ticket booking.
    EXPECT_EQ(ExecutionReportExtend(byOrder, Mode::ticket).fullId(), QStringLiteral("Ticket#"));
    EXPECT_EQ(ExecutionReportExtend(byOrder, Mode::na).fullId(), QStringLiteral("Ticket#"));

    using S = mds::OrderSide;
    struct SideCase {
        const char *name;
        int actionType;
        const char *comment;
        const char *execRp;
        Mode mode;
        S side;
    };
    // On ticket booking a threshold order that is no deal shows the opposite side: side 2 gives
    // buy and side 1 gives sell, and without a side it shows buy. Position booking and deals keep
    // the side as sent. When a ticket's replace is refused, the side comes from the replacing
    // market order, so its 2 gives sell although the report itself says 1.
    const SideCase sides[] = {
        {"a threshold order on ticket booking runs against the ticket", kOrder, nullptr,
         R"({"execType": "0", "side": "2", "ordType": "U"})", Mode::ticket, S::buy},
        {"the same on position booking", kOrder, nullptr, R"({"execType": "0", "side": "2", "ordType": "U"})",
         Mode::position, S::sell},
        {"a buy threshold order on ticket booking", kOrder, nullptr,
         R"({"execType": "0", "side": "1", "ordType": "U"})", Mode::ticket, S::sell},
        {"a side-less threshold order on ticket booking", kOrder, nullptr, R"({"execType": "0", "ordType": "U"})",
         Mode::ticket, S::buy},
        {"a threshold deal keeps its side", kOrder, nullptr, R"({"execType": "2", "side": "2", "ordType": "U"})",
         Mode::ticket, S::sell},
        {"a refused replace by a market order: the replacing side", kTicket, "Reject Cancel",
         R"({"execType": "8", "side": "1", "ordType": "U", "RefEvent": "Replace",
             "ReplaceOrderRef": {"ordType": "1", "side": "2"}})",
         Mode::ticket, S::sell},
        {"a limit order", kOrder, nullptr, R"({"execType": "0", "side": "1", "ordType": "2"})", Mode::ticket, S::buy},
    };
    for (const SideCase &c : sides) {
        const mds::ExecutionReport r = report(c.actionType, c.comment, c.execRp);
        EXPECT_EQ(ExecutionReportExtend(r, c.mode).displaySide(), c.side) << c.name;
    }

    struct DstCase {
        const char *name;
        int actionType;
        const char *comment;
        const char *execRp;
        const char *dst;
    };
    // Without "execDst" a default destination is named. The time in force is written for 1, 3 and
    // 4 as GTC, IOC and FOK; 0 and 2 write nothing, and then the original's is tried: own 0 with
    // the original's 3 gives IOC. A ticket's refused replace looks at the replacing order alone,
    // so with none there the line ends at the destination, even though the report has 1 and the
    // original 4. An order's refused replace uses its own.
    const DstCase destinations[] = {
        {"a merge has none", kOrder, nullptr, R"({"execType": "M", "tif": "1", "execDst": "LP1"})", ""},
        {"a fill has no time in force", kOrder, nullptr, R"({"execType": "F", "tif": "1"})", "on ZOZE"},
        {"a new order", kOrder, nullptr, R"({"execType": "0", "tif": "1"})", "on ZOZE GTC"},
        {"its own destination", kOrder, nullptr, R"({"execType": "0", "tif": "4", "execDst": "LP1"})", "on LP1 FOK"},
        {"the original's time in force stands in", kOrder, nullptr,
         R"({"execType": "0", "tif": "0", "OrigOrderRef": {"tif": "3"}})", "on ZOZE IOC"},
        {"nor the original's", kOrder, nullptr, R"({"execType": "0", "tif": "2", "OrigOrderRef": {"tif": "2"}})",
         "on ZOZE"},
        {"an allocation keeps it", kOrder, nullptr, R"({"execType": "J", "tif": "1"})", "on ZOZE GTC"},
        {"a refused replace of a ticket: the replacing order's", kTicket, "Reject Cancel",
         R"({"execType": "8", "tif": "1", "RefEvent": "Replace", "ReplaceOrderRef": {"tif": "3"}})", "on ZOZE IOC"},
        {"a refused replace of a ticket without the replacing order's", kTicket, "Reject Enter",
         R"({"execType": "8", "tif": "1", "RefEvent": "Replace", "ReplaceOrderRef": {},
             "OrigOrderRef": {"tif": "4"}})",
         "on ZOZE"},
        {"a refused replace of an order: the report's own", kOrder, "Reject Cancel",
         R"({"execType": "8", "tif": "1", "RefEvent": "Replace", "ReplaceOrderRef": {"tif": "3"}})", "on ZOZE GTC"},
    };
    for (const DstCase &c : destinations) {
        const mds::ExecutionReport r = report(c.actionType, c.comment, c.execRp);
        EXPECT_EQ(ExecutionReportExtend(r, Mode::ticket).execFullDst(), QLatin1String(c.dst)) << c.name;
    }
}

// Covers the end of the line, where a reject adds its reason, and the number format: digits
// grouped in thousands, rounded, with at least 2 decimals. The last part feeds reports that are
// empty or hold figures that cannot be printed.
TEST_F(ExecutionReportExtendTest, LinesOfRejectsSymbolsAndBadFigures)
{
    struct Case {
        const char *name;
        int actionType;
        const char *comment;
        const char *execRp;
        const char *line;
    };
    // The reason is the hint, or the description when the hint is missing or blank. With neither,
    // the separating blank remains at the end, and the expected text includes it. The reason
    // belongs to rejects: a cancel with the same "ErrInfo" ends at its time in force. For the
    // figures, 38123.4 becomes 38,123.40 and 2345.678 becomes 2,345.68.
    const Case cases[] = {
        {"a refused entry with a description only", kOrder, nullptr,
         R"({"execType": "8", "ordType": "1", "tif": "3", "ErrInfo": {"code": 5, "desc": "No margin"}})",
         "EURUSD at Market on ZOZE IOC No margin"},
        {"the hint comes first", kOrder, nullptr,
         R"({"execType": "8", "ordType": "1", "ErrInfo": {"code": 5, "hint": "Top up", "desc": "No margin"}})",
         "EURUSD at Market on ZOZE Top up"},
        {"a hint of blanks is none", kOrder, nullptr,
         R"({"execType": "8", "ordType": "1", "ErrInfo": {"code": 5, "hint": "  ", "desc": "No margin"}})",
         "EURUSD at Market on ZOZE No margin"},
        {"neither: the line ends in a blank", kOrder, nullptr,
         R"({"execType": "8", "ordType": "1", "ErrInfo": {"code": 5}})", "EURUSD at Market on ZOZE "},
        {"a refused stop loss change of a ticket", kTicket, "Rejected",
         R"({"execType": "8", "ordType": "U", "tif": "1", "OrigOrderRef": {"sl": 1.09},
             "ErrInfo": {"code": 5, "desc": "Too close"}})",
         "EURUSD SL: 1.09000 TP: 0.00000 -> SL: 0.00000 TP: 0.00000 on ZOZE GTC Too close"},
        {"a cancel shows no error", kOrder, nullptr,
         R"({"execType": "4", "ordType": "2", "px": 1.1, "tif": "1", "ErrInfo": {"code": 5, "desc": "No margin"}})",
         "EURUSD at 1.10000 Limit on ZOZE GTC"},
        {"a symbol of no decimals is written with 2", kOrder, nullptr,
         R"({"sym": "JP225", "execType": "F", "lastPx": 38123.4})", "JP225 at 38,123.40 on ZOZE"},
        {"a symbol of 1 decimal is written with 2", kOrder, nullptr,
         R"({"sym": "XAUUSD", "execType": "F", "lastPx": 2345.678})", "XAUUSD at 2,345.68 on ZOZE"},
        {"an unknown symbol: its own text and 2 decimals", kOrder, nullptr,
         R"({"sym": "ZZZ", "execType": "F", "lastPx": 1.23456})", "ZZZ at 1.23 on ZOZE"},
        {"a merge", kOrder, nullptr, R"({"execType": "M", "px": 1.5, "tif": "1"})", "EURUSD at 1.50000"},
        {"a ticket report of no kind", kTicket, nullptr, R"({"execType": "Q", "ordType": "1"})",
         "EURUSD at Market on ZOZE"},
    };
    for (const Case &c : cases) {
        const mds::ExecutionReport r = report(c.actionType, c.comment, c.execRp);
        EXPECT_EQ(ExecutionReportExtend(r, Mode::ticket).lastMsg(), QLatin1String(c.line)) << c.name;
    }

    // A report that names nothing reads with the defaults and still makes a line.
    const mds::ExecutionReport empty = mds::ExecutionReport::from(Json::object({{"ExecRp", Json::object()}}),
                                                                  mds::SymbolDict(), 0);
    // Built straight from an empty map and an empty dictionary, past the fixture's helper, which
    // would have put in a symbol. The mode is left unknown too, so each text has to come from its
    // default.
    const ExecutionReportExtend bare(empty, Mode::na);
    EXPECT_EQ(bare.tradeInfoTuple(), (ExecutionReportExtend::TradeInfo{T::na, QString(), true}));
    // The leading blank is what is left of an empty symbol text: the parts are still joined by a
    // blank, and the price part falls back to the market wording.
    EXPECT_EQ(bare.lastMsg(), QStringLiteral(" at Market on ZOZE"));
    EXPECT_EQ(bare.fullId(), QStringLiteral("Ticket#"));
    // No symbol was found, so the least number of decimals applies.
    EXPECT_EQ(bare.priceDecimals(), 2);

    // Figures that are no numbers never print as "nan" or "inf".
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        // JSON has no way to write these figures, so a well-formed report is read first and its
        // fields are overwritten afterwards.
        mds::ExecutionReport r = report(kTicket, nullptr, R"({"execType": "2", "ordType": "U", "tif": "1"})");
        r.lastPx = bad;
        r.sl = bad;
        r.origSl = bad;
        // One old value is a real number, so the report counts as having old values although its
        // old stop loss is unusable.
        r.origTp = 1.2;
        const ExecutionReportExtend extend(r, Mode::position);
        // The order's message is asked for as well, though this is a ticket's report, so that each
        // way of writing a price meets the bad figure.
        for (const QString &text : {extend.lastMsg(), extend.orderActionMessage(), extend.ticketActionMessage()}) {
            EXPECT_FALSE(text.contains(QLatin1String("nan"), Qt::CaseInsensitive)) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("inf"), Qt::CaseInsensitive)) << text.toStdString();
        }
        // The unusable price is written as two dashes. The reference is not an order's, so no stop
        // loss pair follows, in spite of the old take profit of 1.2.
        EXPECT_EQ(extend.ticketActionMessage(), QStringLiteral("at --")) << bad;
    }
}

} // namespace
