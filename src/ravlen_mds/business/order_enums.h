#pragma once

#include <QString>

#include <string_view>

namespace mds {

// The order vocabulary shared by the records, the request bodies and the pools. FIX-like codes
// are decided by the first character of the wire text; an absent or empty text gives na.

// Position is the FIX side code written in request bodies.
enum class OrderSide { na, buy, sell };

enum class OrderType { na, market, limit, stop, threshold };

// Position is the FIX time-in-force code written in request bodies.
enum class TimeInForce { na, GTC, na2, IOC, FOK };

// `auto` is a keyword, so the first value is spelled out.
enum class HandInst { automatic, autoPublic, manual };

enum class ExecInst {
    NA,
    NotHeld, Work, GoAlong, OverTheDay, Held, ParticipateDoNotInit, StrictScale, TryToScale, StayOnBidSide,
    StayOnOfferSide,  // sent as "0", which reads back as NA
    NoCross, OKToCross, CallFirst, PercentOfVolume, DoNotIncrease, DoNotReduce, AllOrNone,
    ReinstateOnSystemFailure, InstitutionsOnly, ReinstateOnTradingHalt, CancelOnTradingHalt, LastPeg, MidPricePeg,
    NonNegotiable, OpeningPeg, MarketPeg, CancelOnSystemFailure, PrimaryPeg, Suspend,
    FixedPegToLocalBestBidOrOfferAtTimeOfOrder, CustomerDisplayInstruction, Netting, PegToVWAP, TradeAlong,
    TryToStop, CancelIfNotBest,
    TrailingStopPeg, StrictLimit, IgnorePriceValidityChecks, PegToLimitPrice, WorkToTargetStrategy,
    PartialFill,
};

enum class ExecType {
    New, PartialFill, Fill, DoneForDay, Canceled, Replaced, PendingCancel, Stopped, Rejected, Suspended,
    PendingNew, Calculated, Expired, Restated, PendingReplace, Trade, TradeCorrect, TraceCancel, OrderStatus,
    Allocated, Distributed, Merged, NA,
};

enum class OrderStatus {
    New, PartiallyFilled, Filled, DoneForDay, Canceled, Replaced, PendingCancel, Stopped, Rejected, Suspended,
    PendingNew, Calculated, Expired, AcceptedForBidding, PendingReplace, NA,
};

// The order pool's bookkeeping; readers leave it at TypeNew.
enum class OrderMsgType { TypeNew, TypeNewConfirm, TypeNewReject, TypeCancel, TypeCancelConfirm, TypeCancelReplace };

// Position is the wire number of the symbol list's "secType"; the name starts a symbol's full name.
enum class SecurityType {
    na, Stock, Options, FOR, Futures, Metals, NDF, CFD, PhysicalForex, FXSwap, FXForward, Bond, Crypto,
};

// Position is the wire "status" of a ticket.
enum class TicketStatus { open, partiallyClosed, closed, na };

// Position is the wire "type" of a net position.
enum class NetPositionType { na, OpenBuy, OpenSell, CloseBuy, CloseSell };

// MetaTrader 5 deal type n is the value at position n + 1.
enum class MtDealAction {
    na, buy, sell, balance, credit, charge, correction, bonus, commission, commissionDaily, commissionMonthly,
    agentDaily, agentMonthly, interestRate, buyCanceled, sellCanceled, dividend, dividendFranked, tax, agent,
    soCompensation, soCompensationCredit,
};

template <class E>
constexpr int position(E value) { return static_cast<int>(value); }

// Wire codes written in order request bodies.
std::string_view wireCode(OrderType type);    // "0", "1", "2", "3", "U"
std::string_view wireCode(ExecInst inst);     // "0"-"9", "A"-"Z", "a"-"e", "u"
int wireNumber(HandInst inst);                // 1, 2, 3

// Readers of wire texts; none of them fails. An empty view stands for an absent text.
OrderSide orderSideFrom(std::string_view text);      // "1"/"B"/"b" buy, "2"/"S"/"s" sell
OrderType orderTypeFrom(std::string_view text);      // "1" market, "2" limit, "3" stop, "U" threshold
TimeInForce timeInForceFrom(std::string_view text);  // "0"-"4" by position
HandInst handInstFrom(std::string_view text);        // "1"-"3"; anything else automatic
ExecInst execInstFrom(std::string_view text);
ExecType execTypeFrom(std::string_view text);
OrderStatus orderStatusFrom(std::string_view text);

// Readers of wire numbers; numbers out of range give na.
SecurityType securityTypeFromNumber(long long number);
TicketStatus ticketStatusFromNumber(long long number);
NetPositionType netPositionTypeFromNumber(long long number);
MtDealAction mtDealActionFromCmd(long long cmd);

std::string_view securityTypeName(SecurityType type);  // "na", "Stock", "FOR", ...

// Text forms for log lines: the type name, a full stop and the value's name ("OrderSide.buy").
QString toString(OrderSide value);
QString toString(OrderType value);
QString toString(TimeInForce value);
QString toString(HandInst value);  // "HandInst.auto" for automatic
QString toString(ExecInst value);
QString toString(ExecType value);
QString toString(OrderStatus value);
QString toString(OrderMsgType value);
QString toString(SecurityType value);
QString toString(TicketStatus value);
QString toString(NetPositionType value);
QString toString(MtDealAction value);

}  // namespace mds
