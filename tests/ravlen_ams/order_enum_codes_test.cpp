// Every reader of a wire code against the code tables, over every character a code can start
// with.
#include <ravlen_mds/business/order_enums.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace mds;

namespace {

// Checks a reader in both directions: codes in the table must give their value, and every other
// character must give the fallback. A code that a reader newly accepts therefore fails here until
// it is added to the table.
template <class E>
void expectReader(const char *name, E (*reader)(std::string_view), const std::map<char, E> &table, E otherwise)
{
    SCOPED_TRACE(name);
    // An empty text has no first character to look at, so the reader must return the fallback
    // without reading one.
    EXPECT_EQ(reader(""), otherwise);
    // Covers ASCII without the zero character. Stopping at 127 keeps the conversion to char free
    // of negative values where char is signed.
    for (int c = 1; c < 128; ++c) {
        const std::string text(1, char(c));
        const auto it = table.find(char(c));
        const E expected = it == table.end() ? otherwise : it->second;
        EXPECT_EQ(reader(text), expected) << "code " << text;
        EXPECT_EQ(reader(text + "zz"), expected) << "code " << text << "zz";  // the first character decides
    }
}

TEST(OrderEnumCodes, ReadersFollowTheTables)
{
    expectReader<OrderSide>("side", orderSideFrom,
                            {{'1', OrderSide::buy}, {'B', OrderSide::buy}, {'b', OrderSide::buy},
                             {'2', OrderSide::sell}, {'S', OrderSide::sell}, {'s', OrderSide::sell}},
                            OrderSide::na);
    expectReader<OrderType>("type", orderTypeFrom,
                            {{'0', OrderType::na}, {'1', OrderType::market}, {'2', OrderType::limit},
                             {'3', OrderType::stop}, {'U', OrderType::threshold}},
                            OrderType::na);
    // Codes 0 and 2 both read as a kind of na but must stay distinct values; only unknown codes
    // share the value of 0.
    expectReader<TimeInForce>("tif", timeInForceFrom,
                              {{'0', TimeInForce::na}, {'1', TimeInForce::GTC}, {'2', TimeInForce::na2},
                               {'3', TimeInForce::IOC}, {'4', TimeInForce::FOK}},
                              TimeInForce::na);
    // The fallback is automatic, not an empty value, so an unknown or missing code reads the same
    // as code 1.
    expectReader<HandInst>("handInst", handInstFrom,
                           {{'1', HandInst::automatic}, {'2', HandInst::autoPublic}, {'3', HandInst::manual}},
                           HandInst::automatic);

    std::map<char, OrderStatus> status;
    // The position of a character in this string is the numeric value of its enumerator: A is at
    // index 10 and E at 14. Reordering the enum breaks the cast below.
    const std::string statusCodes = "0123456789ABCDE";
    for (size_t i = 0; i < statusCodes.size(); ++i)
        status[statusCodes[i]] = OrderStatus(i);
    expectReader<OrderStatus>("ordStatus", orderStatusFrom, status, OrderStatus::NA);

    std::map<char, ExecType> exec;
    const std::string execCodes = "0123456789ABCDEFGHIJK";
    for (size_t i = 0; i < execCodes.size(); ++i)
        exec[execCodes[i]] = ExecType(i);
    // M stands outside the unbroken run that ends with K at 20, so it is added by hand. L and N
    // stay out of the table and must read as NA.
    exec['M'] = ExecType::Merged;
    expectReader<ExecType>("execType", execTypeFrom, exec, ExecType::NA);

    // The digits give 1 to 9, the capitals 11 to 36 and a to e 37 to 41. No character reads as 10,
    // and 0 is left out, so it must give NA.
    std::map<char, ExecInst> inst;
    for (char c = '1'; c <= '9'; ++c)
        inst[c] = ExecInst(c - '0');
    for (char c = 'A'; c <= 'Z'; ++c)
        inst[c] = ExecInst(c - 'A' + 11);
    for (char c = 'a'; c <= 'e'; ++c)
        inst[c] = ExecInst(c - 'a' + 37);
    // Follows e in value, at 42, but not in the alphabet; f to t must still read as NA.
    inst['u'] = ExecInst::PartialFill;
    expectReader<ExecInst>("execInst", execInstFrom, inst, ExecInst::NA);
}

// The loops above compare with cast numbers and would not notice two enumerators swapped by name.
// These checks pin names to codes, mostly at the ends of the runs and next to gaps.
TEST(OrderEnumCodes, NamedValuesOfTheTables)
{
    EXPECT_EQ(execTypeFrom("9"), ExecType::Suspended);
    EXPECT_EQ(execTypeFrom("N"), ExecType::NA);
    EXPECT_EQ(execTypeFrom("z"), ExecType::NA);
    EXPECT_EQ(orderStatusFrom("E"), OrderStatus::PendingReplace);
    EXPECT_EQ(execInstFrom("0"), ExecInst::NA);
    EXPECT_EQ(execInstFrom("9"), ExecInst::StayOnBidSide);
    EXPECT_EQ(execInstFrom("U"), ExecInst::CustomerDisplayInstruction);
    EXPECT_EQ(execInstFrom("V"), ExecInst::Netting);
    EXPECT_EQ(execInstFrom("a"), ExecInst::TrailingStopPeg);
    EXPECT_EQ(position(ExecInst::PartialFill), 42);
    // Writing is not the reverse of reading for this value: it is written as 0, while reading 0
    // gives NA.
    EXPECT_EQ(wireCode(ExecInst::StayOnOfferSide), "0");
    EXPECT_EQ(wireCode(ExecInst::NoCross), "A");
    EXPECT_EQ(wireCode(ExecInst::TrailingStopPeg), "a");
}

// One number goes through four readers with different ranges. Zero is the telling case: it is na
// for the security and position types but a real value, open and buy, for the other two.
TEST(OrderEnumCodes, NumberReaders)
{
    struct Case {
        long long number;
        SecurityType secType;
        NetPositionType netType;
        TicketStatus status;
        MtDealAction deal;
    };
    // The rows sit on the limits of each range: 12 is the last security type, 4 the last position
    // type, 2 the last ticket status and 20 the last deal action. The next number up, like -1,
    // must give na.
    const Case cases[] = {
        {-1, SecurityType::na, NetPositionType::na, TicketStatus::na, MtDealAction::na},
        {0, SecurityType::na, NetPositionType::na, TicketStatus::open, MtDealAction::buy},
        {1, SecurityType::Stock, NetPositionType::OpenBuy, TicketStatus::partiallyClosed, MtDealAction::sell},
        {2, SecurityType::Options, NetPositionType::OpenSell, TicketStatus::closed, MtDealAction::balance},
        {3, SecurityType::FOR, NetPositionType::CloseBuy, TicketStatus::na, MtDealAction::credit},
        {4, SecurityType::Futures, NetPositionType::CloseSell, TicketStatus::na, MtDealAction::charge},
        {5, SecurityType::Metals, NetPositionType::na, TicketStatus::na, MtDealAction::correction},
        {12, SecurityType::Crypto, NetPositionType::na, TicketStatus::na, MtDealAction::interestRate},
        {13, SecurityType::na, NetPositionType::na, TicketStatus::na, MtDealAction::buyCanceled},
        {20, SecurityType::na, NetPositionType::na, TicketStatus::na, MtDealAction::soCompensationCredit},
        {21, SecurityType::na, NetPositionType::na, TicketStatus::na, MtDealAction::na},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(securityTypeFromNumber(c.number), c.secType);
        EXPECT_EQ(netPositionTypeFromNumber(c.number), c.netType);
        EXPECT_EQ(ticketStatusFromNumber(c.number), c.status);
        EXPECT_EQ(mtDealActionFromCmd(c.number), c.deal);
    }
}

// The text is the type name, a dot and the enumerator name.
TEST(OrderEnumCodes, TextForms)
{
    EXPECT_EQ(toString(OrderSide::buy), "OrderSide.buy");
    EXPECT_EQ(toString(OrderType::threshold), "OrderType.threshold");
    EXPECT_EQ(toString(TimeInForce::na2), "TimeInForce.na2");
    // The exception to that form: auto is a C++ keyword and cannot name an enumerator, so the text
    // differs from the name in code.
    EXPECT_EQ(toString(HandInst::automatic), "HandInst.auto");
    EXPECT_EQ(toString(ExecInst::StayOnOfferSide), "ExecInst.StayOnOfferSide");
    EXPECT_EQ(toString(ExecInst::PartialFill), "ExecInst.PartialFill");
    EXPECT_EQ(toString(ExecType::NA), "ExecType.NA");
    EXPECT_EQ(toString(OrderStatus::AcceptedForBidding), "OrderStatus.AcceptedForBidding");
    EXPECT_EQ(toString(OrderMsgType::TypeCancelReplace), "OrderMsgType.TypeCancelReplace");
    EXPECT_EQ(toString(SecurityType::Crypto), "SecurityType.Crypto");
    EXPECT_EQ(toString(TicketStatus::partiallyClosed), "TicketStatus.partiallyClosed");
    EXPECT_EQ(toString(NetPositionType::CloseSell), "NetPositionType.CloseSell");
    EXPECT_EQ(toString(MtDealAction::soCompensationCredit), "MtDealAction.soCompensationCredit");
}

} // namespace
