/*
 * Pins the mapping between wire codes and the order enums, in both directions where a writer is
 * tested. The readers get known codes as well as empty, unassigned or out-of-range ones, which
 * fall back to a default enumerator instead of failing. The expected letters and numbers are what
 * the other side sees, so renumbering an enum can break them.
 */
#include "ravlen_mds/business/order_enums.h"

#include <gtest/gtest.h>

#include <string>

using namespace mds;

// "Sell" reads as sell through its S alone. The same text differs by enum: "3" is no side, a stop
// order, IOC and manual handling. Unknown text gives na, except that handInstFrom falls back to
// automatic.
TEST(OrderEnums, FirstCharacterDecidesCodes)
{
    struct Case { std::string text; OrderSide side; OrderType type; TimeInForce tif; HandInst hand; };
    const Case cases[] = {
        {"", OrderSide::na, OrderType::na, TimeInForce::na, HandInst::automatic},
        {"1", OrderSide::buy, OrderType::market, TimeInForce::GTC, HandInst::automatic},
        {"2", OrderSide::sell, OrderType::limit, TimeInForce::na2, HandInst::autoPublic},
        {"3", OrderSide::na, OrderType::stop, TimeInForce::IOC, HandInst::manual},
        {"4", OrderSide::na, OrderType::na, TimeInForce::FOK, HandInst::automatic},
        {"5", OrderSide::na, OrderType::na, TimeInForce::na, HandInst::automatic},
        {"b", OrderSide::buy, OrderType::na, TimeInForce::na, HandInst::automatic},
        {"Sell", OrderSide::sell, OrderType::na, TimeInForce::na, HandInst::automatic},
        {"U", OrderSide::na, OrderType::threshold, TimeInForce::na, HandInst::automatic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orderSideFrom(c.text), c.side);
        EXPECT_EQ(orderTypeFrom(c.text), c.type);
        EXPECT_EQ(timeInForceFrom(c.text), c.tif);
        EXPECT_EQ(handInstFrom(c.text), c.hand);
    }
}

TEST(OrderEnums, ExecInstCodesRoundTrip)
{
    // The loop casts plain integers, so an enumerator placed after PartialFill would go untested
    // here.
    for (int i = 0; i <= position(ExecInst::PartialFill); ++i) {
        const auto inst = static_cast<ExecInst>(i);
        if (inst == ExecInst::StayOnOfferSide) continue;  // shares "0" with NA, which wins on reading
        EXPECT_EQ(execInstFrom(wireCode(inst)), inst) << i;
    }
    EXPECT_EQ(wireCode(ExecInst::StayOnOfferSide), "0");
    EXPECT_EQ(wireCode(ExecInst::AllOrNone), "G");
    EXPECT_EQ(wireCode(ExecInst::CancelIfNotBest), "Z");
    EXPECT_EQ(wireCode(ExecInst::WorkToTargetStrategy), "e");
    EXPECT_EQ(wireCode(ExecInst::PartialFill), "u");
    // The lowercase codes have a gap: "e" and "u" are assigned, but "f" reads as NA, just like
    // empty text.
    EXPECT_EQ(execInstFrom("f"), ExecInst::NA);
    EXPECT_EQ(execInstFrom(""), ExecInst::NA);
}

// The same letter can differ between the two readers: "F" is Trade as an execution type but
// unknown as a status. "L" is a hole between K and M.
TEST(OrderEnums, ExecTypeAndStatusFromText)
{
    EXPECT_EQ(execTypeFrom("9"), ExecType::Suspended);
    EXPECT_EQ(execTypeFrom("A"), ExecType::PendingNew);
    EXPECT_EQ(execTypeFrom("F"), ExecType::Trade);
    EXPECT_EQ(execTypeFrom("K"), ExecType::Distributed);
    EXPECT_EQ(execTypeFrom("L"), ExecType::NA);
    EXPECT_EQ(execTypeFrom("M"), ExecType::Merged);
    EXPECT_EQ(execTypeFrom(""), ExecType::NA);
    EXPECT_EQ(orderStatusFrom("2"), OrderStatus::Filled);
    EXPECT_EQ(orderStatusFrom("D"), OrderStatus::AcceptedForBidding);
    EXPECT_EQ(orderStatusFrom("E"), OrderStatus::PendingReplace);
    EXPECT_EQ(orderStatusFrom("F"), OrderStatus::NA);
}

// Several ranges are probed at their edges: security type 12 is known and 13 is na, deal cmd 20 is
// known, and both 21 and -1 are na.
TEST(OrderEnums, WireNumbers)
{
    EXPECT_EQ(wireCode(OrderType::threshold), "U");
    EXPECT_EQ(wireNumber(HandInst::automatic), 1);
    EXPECT_EQ(wireNumber(HandInst::manual), 3);
    EXPECT_EQ(securityTypeFromNumber(12), SecurityType::Crypto);
    EXPECT_EQ(securityTypeFromNumber(13), SecurityType::na);
    EXPECT_EQ(securityTypeName(SecurityType::PhysicalForex), "PhysicalForex");
    EXPECT_EQ(ticketStatusFromNumber(4), TicketStatus::na);
    EXPECT_EQ(netPositionTypeFromNumber(4), NetPositionType::CloseSell);
    EXPECT_EQ(mtDealActionFromCmd(2), MtDealAction::balance);
    EXPECT_EQ(mtDealActionFromCmd(20), MtDealAction::soCompensationCredit);
    EXPECT_EQ(mtDealActionFromCmd(21), MtDealAction::na);
    EXPECT_EQ(mtDealActionFromCmd(-1), MtDealAction::na);
}
