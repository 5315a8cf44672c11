#pragma once

#include "ravlen_mds/business/action_type.h"
#include "ravlen_mds/business/enclosed_msg.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/order_enums.h"
#include "ravlen_mds/business/order_tag_type.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace mds {

class SymbolDict;

// The order a replace asked for ("ReplaceOrderRef").
struct ExecReportOrder
{
    OrderSide side = OrderSide::na;
    double px = 0;
    double ordQty = 0;
    double px2 = 0;
    TimeInForce tif = TimeInForce::na;
    double sl = 0;
    double tp = 0;
    OrderType ordType = OrderType::na;

    static std::optional<ExecReportOrder> from(const Json *map);
};

// A dividend booked on the account ("DIVIDEND").
struct DividendModel
{
    QString amount;
    QString amount2;
    QString exchangeRate;
    QString type;
    QString ticketNumber;
    QString ccy;
    QString ccy2;
    QString side;           // "base"."Side"
    QString amountPerUnit;  // "base"."AmountPerUnit"
    QString qty;            // "base"."Qty"
    QString symbol;         // "base"."Symbol"

    static std::optional<DividendModel> from(const Json *map);
};

// A deposit or withdrawal booked on the account.
struct DepoWthdModel
{
    QString amount;
    QString ccy;

    static std::optional<DepoWthdModel> from(const Json *map);
};

// One order or balance event of the own server: an "ExecRp" item of a push or a history reply.
struct ExecutionReport
{
    ExecutionReport();  // time now, error information empty

    QString symbolCode;
    SymbolPtr symbol;
    QString account;
    QString ordUser;
    QString origOrdUser;
    QString ordId;
    QString clOrdId;
    QString origClOrdId;
    QString tktId;
    QString refTktId;
    QString orderTag;
    OrderTagType tagType = OrderTagType::na;
    QString fillSeqNo;
    QString mmid;
    QString settDate;  // the item's "txTime" text (see from())
    QString dealCcy;
    QString execDst;
    ActionType actionType = ActionType::neutral;
    ExecType execType = ExecType::NA;
    QString execTypeText;
    OrderStatus ordStatus = OrderStatus::NA;
    OrderSide side = OrderSide::na;
    OrderType ordType = OrderType::na;
    QDateTime time;
    TimeInForce tif = TimeInForce::na;
    double px = 0;
    double px2 = 0;
    double stopPx = 0;
    double avgPx = 0;
    double ordQty = 0;
    double lvQty = 0;
    double cumQty = 0;
    double lastPx = 0;
    double lastQty = 0;
    double sl = 0;
    double tp = 0;
    double origSl = 0;
    double origTp = 0;
    double origPx = 0;
    double origPx2 = 0;
    double origOrdQty = 0;
    OrderType origOrdType = OrderType::na;
    OrderSide origSide = OrderSide::na;
    TimeInForce origTif = TimeInForce::na;
    std::optional<Json> origOrderRef;
    std::optional<ExecReportOrder> replaceOrderRef;
    std::optional<DividendModel> dividend;
    std::optional<EnclosedMsg> enclosedMsg;
    std::optional<DepoWthdModel> depositOrWithdrawal;
    HalvexErrInfo errInfo;  // the no-map error when the report carries none
    QString comment;
    QString refEvent;
    QString refMsgType;

    // Throws ReadError on a value of the wrong kind or a dividend or deposit without its keys.
    static ExecutionReport from(const Json &item, const SymbolDict &dict, int offsetMinutes);
};

} // namespace mds
