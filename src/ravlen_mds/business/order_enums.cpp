/*
 * Converts between the wire codes of orders and their enum values, and builds the names used in
 * log lines. The link is the position of a value: readers compute it from a character or number or
 * search a code table for it, and writers use it as an index or a number. So the order of values
 * in the header, of characters in the code strings and of entries in the name tables must change
 * together. Readers check their input before a cast and fall back to a default, whereas writers
 * and name lookups expect a valid enum value.
 */
#include "order_enums.h"

#include <array>

namespace mds {

namespace {

// Wire characters of ExecInst, indexed by position. NA and StayOnOfferSide share "0"; the
// reader gives NA for it.
constexpr std::string_view kExecInstCodes = "01234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdeu";
// Catches a code string that is too short or too long, but not one in the wrong order.
static_assert(kExecInstCodes.size() == position(ExecInst::PartialFill) + 1);

constexpr std::string_view kOrderTypeCodes = "0123U";

// The name tables from here on are indexed by position, so each entry must stand where its value
// stands in the enum.
constexpr std::array<std::string_view, 3> kOrderSideNames = {"na", "buy", "sell"};
constexpr std::array<std::string_view, 5> kOrderTypeNames = {"na", "market", "limit", "stop", "threshold"};
constexpr std::array<std::string_view, 5> kTimeInForceNames = {"na", "GTC", "na2", "IOC", "FOK"};
constexpr std::array<std::string_view, 3> kHandInstNames = {"auto", "autoPublic", "manual"};
constexpr std::array<std::string_view, 43> kExecInstNames = {
    "NA", "NotHeld", "Work", "GoAlong", "OverTheDay", "Held", "ParticipateDoNotInit", "StrictScale", "TryToScale",
    "StayOnBidSide", "StayOnOfferSide", "NoCross", "OKToCross", "CallFirst", "PercentOfVolume", "DoNotIncrease",
    "DoNotReduce", "AllOrNone", "ReinstateOnSystemFailure", "InstitutionsOnly", "ReinstateOnTradingHalt",
    "CancelOnTradingHalt", "LastPeg", "MidPricePeg", "NonNegotiable", "OpeningPeg", "MarketPeg",
    "CancelOnSystemFailure", "PrimaryPeg", "Suspend", "FixedPegToLocalBestBidOrOfferAtTimeOfOrder",
    "CustomerDisplayInstruction", "Netting", "PegToVWAP", "TradeAlong", "TryToStop", "CancelIfNotBest",
    "TrailingStopPeg", "StrictLimit", "IgnorePriceValidityChecks", "PegToLimitPrice", "WorkToTargetStrategy",
    "PartialFill",
};
constexpr std::array<std::string_view, 23> kExecTypeNames = {
    "New", "PartialFill", "Fill", "DoneForDay", "Canceled", "Replaced", "PendingCancel", "Stopped", "Rejected",
    "Suspended", "PendingNew", "Calculated", "Expired", "Restated", "PendingReplace", "Trade", "TradeCorrect",
    "TraceCancel", "OrderStatus", "Allocated", "Distributed", "Merged", "NA",
};
constexpr std::array<std::string_view, 16> kOrderStatusNames = {
    "New", "PartiallyFilled", "Filled", "DoneForDay", "Canceled", "Replaced", "PendingCancel", "Stopped",
    "Rejected", "Suspended", "PendingNew", "Calculated", "Expired", "AcceptedForBidding", "PendingReplace", "NA",
};
constexpr std::array<std::string_view, 6> kOrderMsgTypeNames = {
    "TypeNew", "TypeNewConfirm", "TypeNewReject", "TypeCancel", "TypeCancelConfirm", "TypeCancelReplace",
};
constexpr std::array<std::string_view, 4> kTicketStatusNames = {"open", "partiallyClosed", "closed", "na"};
constexpr std::array<std::string_view, 5> kNetPositionTypeNames = {"na", "OpenBuy", "OpenSell", "CloseBuy",
                                                                   "CloseSell"};
constexpr std::array<std::string_view, 22> kMtDealActionNames = {
    "na", "buy", "sell", "balance", "credit", "charge", "correction", "bonus", "commission", "commissionDaily",
    "commissionMonthly", "agentDaily", "agentMonthly", "interestRate", "buyCanceled", "sellCanceled", "dividend",
    "dividendFranked", "tax", "agent", "soCompensation", "soCompensationCredit",
};

constexpr std::array<std::string_view, 13> kSecurityTypeNames = {
    "na", "Stock", "Options", "FOR", "Futures", "Metals", "NDF", "CFD", "PhysicalForex", "FXSwap", "FXForward",
    "Bond", "Crypto",
};

// Digits 0-9 and capitals A-Z as one running index, -1 for anything else.
int digitOrCapital(char c)
{
    // 'A' gives 10 and 'E' 14, following on from the digits.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    return -1;
}

// std::array fills missing entries with empty views, so a table that is too short would still
// compile; a non-empty last name shows that it is full.
static_assert(!kExecInstNames.back().empty() && !kExecTypeNames.back().empty() && !kOrderStatusNames.back().empty()
              && !kMtDealActionNames.back().empty() && !kOrderMsgTypeNames.back().empty()
              && !kNetPositionTypeNames.back().empty());

template <class E, size_t N>
QString enumText(const char *typeName, const std::array<std::string_view, N> &names, E value)
{
    // No range check is made here, so value must be a declared one. OrderSide::sell has position 2
    // and gives "OrderSide.sell".
    const std::string_view name = names[size_t(position(value))];
    return QLatin1String(typeName) + QLatin1Char('.') + QLatin1String(name.data(), qsizetype(name.size()));
}

}  // namespace

std::string_view wireCode(OrderType type)
{
    return kOrderTypeCodes.substr(position(type), 1);
}

std::string_view wireCode(ExecInst inst)
{
    return kExecInstCodes.substr(position(inst), 1);
}

int wireNumber(HandInst inst)
{
    // Wire numbers start at 1, so manual at position 2 becomes 3. handInstFrom undoes the shift.
    return position(inst) + 1;
}

OrderSide orderSideFrom(std::string_view text)
{
    // front() on an empty view is undefined, so this test must come first, here and in the text
    // readers below.
    if (text.empty()) return OrderSide::na;
    switch (text.front()) {
    case '1': case 'B': case 'b': return OrderSide::buy;
    case '2': case 'S': case 's': return OrderSide::sell;
    default: return OrderSide::na;
    }
}

OrderType orderTypeFrom(std::string_view text)
{
    if (text.empty()) return OrderType::na;
    switch (text.front()) {
    case '1': return OrderType::market;
    case '2': return OrderType::limit;
    case '3': return OrderType::stop;
    case 'U': return OrderType::threshold;
    default: return OrderType::na;
    }
}

TimeInForce timeInForceFrom(std::string_view text)
{
    // These bounds make the cast valid: '3' minus '0' is 3, IOC. A longer text such as "10" is
    // judged by its "1" and gives GTC.
    if (text.empty() || text.front() < '0' || text.front() > '4') return TimeInForce::na;
    return static_cast<TimeInForce>(text.front() - '0');
}

HandInst handInstFrom(std::string_view text)
{
    // HandInst has no na value, so unknown texts share automatic with "1".
    if (text.empty() || text.front() < '1' || text.front() > '3') return HandInst::automatic;
    return static_cast<HandInst>(text.front() - '1');
}

ExecInst execInstFrom(std::string_view text)
{
    if (text.empty()) return ExecInst::NA;
    // "0" stands in the table twice; this fixes the answer to NA, and StayOnOfferSide is never
    // read.
    if (text.front() == '0') return ExecInst::NA;
    const auto at = kExecInstCodes.find(text.front());
    return at == std::string_view::npos ? ExecInst::NA : static_cast<ExecInst>(at);
}

ExecType execTypeFrom(std::string_view text)
{
    if (text.empty()) return ExecType::NA;
    const int index = digitOrCapital(text.front());
    // The run stops at "K", 20, because the next value breaks the pattern: Merged has position 21
    // but the letter "M", which would count as 22.
    if (index >= 0 && index <= position(ExecType::Distributed)) return static_cast<ExecType>(index);
    if (text.front() == 'M') return ExecType::Merged;
    return ExecType::NA;  // "L" included
}

OrderStatus orderStatusFrom(std::string_view text)
{
    if (text.empty()) return OrderStatus::NA;
    const int index = digitOrCapital(text.front());
    // "E" is 14, the last code; NA at 15 has no letter of its own, so "F" falls through to the
    // default.
    if (index >= 0 && index <= position(OrderStatus::PendingReplace)) return static_cast<OrderStatus>(index);
    return OrderStatus::NA;
}

SecurityType securityTypeFromNumber(long long number)
{
    // Compared as long long before the cast, so a huge number can't wrap into a valid value.
    if (number < 0 || number > position(SecurityType::Crypto)) return SecurityType::na;
    return static_cast<SecurityType>(number);
}

TicketStatus ticketStatusFromNumber(long long number)
{
    if (number < 0 || number > position(TicketStatus::na)) return TicketStatus::na;
    return static_cast<TicketStatus>(number);
}

NetPositionType netPositionTypeFromNumber(long long number)
{
    if (number < 0 || number > position(NetPositionType::CloseSell)) return NetPositionType::na;
    return static_cast<NetPositionType>(number);
}

MtDealAction mtDealActionFromCmd(long long cmd)
{
    // Accepted commands run from -1 to 20, one below the positions: 2 is balance at position 3,
    // and -1 is na.
    if (cmd < -1 || cmd > position(MtDealAction::soCompensationCredit) - 1) return MtDealAction::na;
    return static_cast<MtDealAction>(cmd + 1);
}

std::string_view securityTypeName(SecurityType type)
{
    // The bare name, without the type prefix that toString adds. A changed entry also changes the
    // full names built from it.
    return kSecurityTypeNames[position(type)];
}

// The compiler doesn't check that type and table belong together, so a mixed-up table would
// compile and log wrong names.
QString toString(OrderSide value) { return enumText("OrderSide", kOrderSideNames, value); }
QString toString(OrderType value) { return enumText("OrderType", kOrderTypeNames, value); }
QString toString(TimeInForce value) { return enumText("TimeInForce", kTimeInForceNames, value); }
QString toString(HandInst value) { return enumText("HandInst", kHandInstNames, value); }
QString toString(ExecInst value) { return enumText("ExecInst", kExecInstNames, value); }
QString toString(ExecType value) { return enumText("ExecType", kExecTypeNames, value); }
QString toString(OrderStatus value) { return enumText("OrderStatus", kOrderStatusNames, value); }
QString toString(OrderMsgType value) { return enumText("OrderMsgType", kOrderMsgTypeNames, value); }
QString toString(SecurityType value) { return enumText("SecurityType", kSecurityTypeNames, value); }
QString toString(TicketStatus value) { return enumText("TicketStatus", kTicketStatusNames, value); }
QString toString(NetPositionType value) { return enumText("NetPositionType", kNetPositionTypeNames, value); }
QString toString(MtDealAction value) { return enumText("MtDealAction", kMtDealActionNames, value); }

}  // namespace mds
