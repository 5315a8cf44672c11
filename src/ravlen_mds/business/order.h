#pragma once

#include "ravlen_mds/business/method.h"
#include "ravlen_mds/business/order_enums.h"
#include "ravlen_mds/business/order_tag_type.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/ticket_type.h"
#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace mds {

class SymbolDict;

// The client's record of one order: a working order of the own server, an order of a MetaTrader
// trade record, an order the client builds for a request, or a pool's copy. A plain value except
// for the symbol, which is shared with the SymbolDict; copying is the deep copy.
struct Order
{
    Order();  // defaults; time = now (UTC)

    Method method = Method::NA;
    QString account;
    QString clOrdId;
    QString symbolCode;
    SymbolPtr symbol;
    QString ordUser;
    QString orgUser;  // "origOrdUser" read, "orgUser" written
    QString qyxClOrdId;
    QString qyxTickExecSeqNo;
    QString origClOrdId;
    QString tktId;
    QString refTktId;
    QString tag;
    QString orgTag;
    QString qyxClOrdIdFillNo;
    QString execDst;
    QString execBrk;
    QString dealCcy;
    QString settDate;
    QString fillSeqNo;
    QString instType;
    std::optional<QString> origOrdUser;  // set by the readers; a new client order leaves it none
    QString comment;                     // the bulk-close id of a bulk close
    QDateTime time;
    bool prnAgc = false;
    OrderTagType tagType = OrderTagType::na;
    OrderTagType orgTagType = OrderTagType::na;
    OrderSide side = OrderSide::na;
    OrderType type = OrderType::na;
    OrderMsgType msgType = OrderMsgType::TypeNew;
    OrderStatus status = OrderStatus::NA;
    TimeInForce tif = TimeInForce::na;
    TicketType tktType = TicketType::na;
    ExecType execType = ExecType::New;
    ExecInst execInst = ExecInst::AllOrNone;
    HandInst handInst = HandInst::automatic;
    double px = 0;
    double px2 = 0;
    double refPx = 0;
    double avgPx = 0;
    double slpg = 0;
    double ordQty = 0;
    double minQty = 0;
    double qtyRsrv = 0;
    double maxShow = 0;
    double lvQty = 0;
    double filledQty = 0;
    double sl = 0;
    double tp = 0;
    double stopPx = 0;
    double lastPx = 0;
    double lastQty = 0;

    // One order record of the own server; offsetMinutes is the server's time-zone offset.
    // Throws ReadError on a value of the wrong kind.
    static Order from(const Json &map, const SymbolDict &dict, int offsetMinutes);
    // The "OpenOrdAry" list of an "OpenOrdReq" reply or push.
    static std::vector<Order> fromList(const Json &message, const SymbolDict &dict, int offsetMinutes);
    // One MetaTrader trade record ("recordflag" "Ord"); "open_time" is required.
    static Order fromMT(const Json &record, Method method, const SymbolDict &dict);

    Order getClone() const { return *this; }

    // The body of an order request: every value a JSON string, keys in a fixed order. cumQty
    // overrides the filled quantity (the cancel-replace builder passes its own).
    QString requestJson(std::optional<double> cumQty = std::nullopt) const;
    QString toString() const { return requestJson(); }

    // The request body's number text: d decimals (10 when none), trailing zeros dropped.
    static QString getDecimalWithoutZero(std::optional<int> decimals, double value);
};

// The "secType" text of order request bodies.
QString securityTypeRequestText(SecurityType type);

} // namespace mds
