/*
 * Checks how tickets and net positions are read from JSON and how a quote revalues a ticket.
 * Records of the own server and of MetaTrader take separate readers, and both look their symbol up
 * in a SymbolDict, which therefore has to be filled first. onQuote then takes bid, ask and a rate
 * and updates prices, values and profit in the ticket itself. Lists are read whole: one bad record
 * in a list throws instead of being skipped.
 */
#include "ravlen_mds/business/net_position.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/ticket.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Opens 10000 at 1.1, so a move of 0.0001 is worth 1 at rate 1; the side can be switched to sell.
Ticket buyTicket(OrderSide side = OrderSide::buy)
{
    Ticket ticket;
    ticket.side = side;
    ticket.openPrice = 1.1;
    ticket.openQty = 10000;
    return ticket;
}

} // namespace

TEST(Ticket, OnQuoteValuesTheTicket)
{
    Ticket buy = buyTicket();
    // A buy is valued at the bid: (1.1050 - 1.1) * 10000 = 50.
    buy.onQuote(1.1050, 1.1052, 1);
    EXPECT_NEAR(buy.floatingPL, 50, 1e-6);
    EXPECT_EQ(buy.currentPrice, 1.1050);
    EXPECT_NEAR(buy.openValue, 11000, 1e-6);
    EXPECT_NEAR(buy.currentValue, 11050, 1e-6);

    Ticket sell = buyTicket(OrderSide::sell);
    sell.onQuote(1.1050, 1.1052, 1);
    // A sell is valued at the ask: (1.1 - 1.1052) * 10000 = -52. Its open value carries a negative
    // sign.
    EXPECT_NEAR(sell.floatingPL, -52, 1e-6);
    EXPECT_NEAR(sell.openValue, -11000, 1e-6);

    Ticket mt = buyTicket();
    mt.mtVersion = 5;
    mt.onQuote(1.10503, 1.1052, 1);
    // Compared exactly, unlike the values above: for a MetaTrader ticket the noise of the
    // floating-point product must not reach the result.
    EXPECT_EQ(mt.floatingPL, 50.3);

    Ticket closed = buyTicket();
    // A close price takes the place of the quote, so even a quote of 0 gives (1.2 - 1.1) * 10000 =
    // 1000.
    closed.closePrice = 1.2;
    closed.onQuote(0, 0, 1);
    EXPECT_EQ(closed.currentPrice, 1.2);
    EXPECT_NEAR(closed.floatingPL, 1000, 1e-6);

    Ticket noRate = buyTicket();
    noRate.floatingPL = 7;
    // With a rate of 0 nothing can be converted, so the call leaves the earlier profit of 7 and
    // the open value untouched.
    noRate.onQuote(1.2, 1.2, 0);
    EXPECT_EQ(noRate.floatingPL, 7);
    EXPECT_EQ(noRate.openValue, 0);

    Ticket summarised = buyTicket();
    summarised.summary = TicketSummary{0, -3, 0, -1, 0, 0};
    summarised.closedPL = 10;
    summarised.openCommission = 100;
    summarised.openPrice = 1.0;
    summarised.openQty = 5;
    summarised.onQuote(2.0, 2.0, 1);
    EXPECT_EQ(summarised.floatingPL, 5);
    // With a summary present its amounts count instead of the ticket's own commission: 10 closed +
    // 5 floating - 3 - 1 = 11, and the 100 is left out.
    EXPECT_EQ(summarised.totalPL, 11);
}

TEST(Ticket, OwnServerRecords)
{
    SymbolDict dict;
    auto symbol = std::make_shared<Symbol>(0, Json::parse(R"({"sym":"EURUSD"})"));
    dict._add(symbol);
    const Ticket ticket = Ticket::from(Json::parse(R"({"method":"PUT","sym":"EURUSD","side":"S","acct":"A1",
        "tktId":"T1","opTm":"20240102-03:04:05","status":1,"opPx":1.1,"opQty":1000,"opCmsn":-2,
        "TicketSummary":{"SL":1.2,"TP":1.0}})"), dict);
    EXPECT_EQ(ticket.method, Method::PUT);
    // The ticket holds the dictionary's own symbol object, not a copy.
    EXPECT_EQ(ticket.symbol, symbol);
    EXPECT_EQ(ticket.side, OrderSide::sell);
    EXPECT_EQ(ticket.status, TicketStatus::partiallyClosed);
    EXPECT_EQ(ticket.openCommission, -2);
    ASSERT_TRUE(ticket.summary);
    EXPECT_EQ(ticket.summary->sl, 1.2);

    // Status numbers 3 and 4 and an absent status give na. The code X is not in the dictionary,
    // which does not fail the record either.
    for (const char *status : {R"({"sym":"X","status":3})", R"({"sym":"X","status":4})", R"({"sym":"X"})"})
        EXPECT_EQ(Ticket::from(Json::parse(status), dict).status, TicketStatus::na) << status;

    // The code is the one required field here; the other rows fail because a field is present with
    // the wrong kind.
    const char *bad[] = {R"({})", R"({"sym":1})", R"({"sym":"X","status":"1"})", R"({"sym":"X","TicketSummary":[]})",
                         R"({"sym":"X","opPx":"1"})", R"({"sym":"X","acct":5})"};
    for (const char *json : bad) EXPECT_THROW(Ticket::from(Json::parse(json), dict), ReadError) << json;

    // When both lists are present NetTicketAry wins and TicketAry is not added to it: one ticket,
    // not three.
    const Json both = Json::parse(R"({"NetTicketAry":[{"sym":"A"}],"TicketAry":[{"sym":"B"},{"sym":"C"}]})");
    const auto tickets = Ticket::fromList(both, dict);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].symbolCode, "A");
    // The key decides, not its content: a null NetTicketAry still hides TicketAry and gives an
    // empty list.
    EXPECT_TRUE(Ticket::fromList(Json::parse(R"({"NetTicketAry":null,"TicketAry":[{"sym":"B"}]})"), dict).empty());
    EXPECT_EQ(NetTicket::fromList(both, dict).size(), 1u);
    EXPECT_THROW(NetTicket::fromList(Json::parse(R"({"TicketAry":[{"sym":"B","status":"x"}]})"), dict), ReadError);
}

TEST(Ticket, MetaTraderRecords)
{
    SymbolDict dict;
    // This contract size under version 5 gives a multiplier of 10, which turns the volume of 2
    // below into a quantity of 20.
    auto symbol = std::make_shared<Symbol>(Symbol::fromMT(0, Json::parse(R"({"sym":"EURUSD","contract_size":100000})"),
                                                          Json::object(), 5));
    dict._add(symbol);
    // Keyed by position number; the record below finds its -4.5 under 555.
    const std::unordered_map<qint64, double> commissions{{555, -4.5}};
    const Ticket position = Ticket::fromMT(Json::parse(R"({"symbol":"EURUSD","position":555,"cmd":3,"login":1001,
        "open_time":1704164645,"close_time":0,"volume":2,"profit":12.5,"storage":-1})"),
        Method::NEW, 5, dict, MtTradeRecordType::position, &commissions);
    EXPECT_EQ(position.tktId, "555");
    EXPECT_EQ(position.side, OrderSide::sell);
    EXPECT_EQ(position.openQty, 20);
    // The profit of an open position is floating, while that of the balance deal below is booked
    // as closed.
    EXPECT_EQ(position.floatingPL, 12.5);
    EXPECT_EQ(position.openTime, "20240102-03:04:05");
    EXPECT_EQ(position.positionCommission, -4.5);
    EXPECT_EQ(position.swap, -1);

    const Ticket balance = Ticket::fromMT(Json::parse(R"({"deal":9,"position":555,"cmd":2,"open_time":0,
        "close_time":0,"profit":100})"), Method::NEW, 5, dict, MtTradeRecordType::deal);
    // A balance deal is identified by its own deal number, whereas the trading deal further down
    // takes the position's number, 555, which ties it to its position.
    EXPECT_EQ(balance.tktId, "9");
    EXPECT_EQ(balance.side, OrderSide::na);
    EXPECT_EQ(balance.mtDealAction, MtDealAction::balance);
    EXPECT_EQ(balance.closedPL, 100);
    EXPECT_EQ(balance.floatingPL, 0);

    const Ticket deal = Ticket::fromMT(Json::parse(R"({"deal":9,"position":555,"cmd":1,"open_time":0,"close_time":0})"),
                                       Method::NEW, 5, dict, MtTradeRecordType::deal);
    EXPECT_EQ(deal.tktId, "555");
    EXPECT_EQ(deal.side, OrderSide::sell);

    EXPECT_THROW(Ticket::fromMT(Json::parse(R"({"open_time":0})"), Method::NEW, 5, dict, MtTradeRecordType::deal),
                 ReadError);
}

TEST(Ticket, CloneCopiesTheClosingOrder)
{
    Ticket ticket = buyTicket();
    ticket.closingOrder = Order();
    ticket.closingOrder->px = 1.5;
    Ticket copy = ticket.getClone();
    // Writing through the copy shows whether the two tickets share one closing order; the original
    // must keep 1.5.
    copy.closingOrder->px = 2;
    EXPECT_EQ(ticket.closingOrder->px, 1.5);
}

TEST(NetPosition, Reads)
{
    SymbolDict dict;
    // Type 9 is unknown and gives na, and the second row may lack its account; a row without a
    // code throws, as the last check shows.
    const auto positions = NetPosition::fromList(
        Json::parse(R"({"PositionAry":[{"acct":"A","sym":"X","type":2,"qty":5},{"sym":"Y","type":9}]})"), dict);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].type, NetPositionType::OpenSell);
    EXPECT_EQ(positions[0].qty, 5);
    EXPECT_EQ(positions[1].type, NetPositionType::na);
    EXPECT_TRUE(NetPosition::fromList(Json::parse(R"({"PositionAry":null})"), dict).empty());
    EXPECT_THROW(NetPosition::fromList(Json::parse(R"({"PositionAry":[{"acct":"A"}]})"), dict), ReadError);
}
