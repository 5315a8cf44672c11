#pragma once

#include "bridge/place_orders_msg_manager.h"
#include "business/place_orders/data/ticket_action_type.h"
#include "business/place_orders/order_notice.h"

#include <ravlen_mds/business/order.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>
#include <optional>

namespace mds {
struct BulkCloseMarker;
struct ExecutionAllData;
struct ExecutionReport;
struct HalvexErrInfo;
struct HalvexOrdRejInfo;
struct ReqConfirmInfo;
} // namespace mds

// One order event as the user is told of it: the English journal line, the rendered notice, and
// what the trade message keeps.
struct OrderFeedback
{
    ExecEventMsgType event = ExecEventMsgType::na;
    mds::Order order;
    QString journal;
    QString notice;
    QString identity;
    QString label;
    QString sideWord;
    mds::OrderSide side = mds::OrderSide::na;
    double quantity = 0;
    mds::SymbolPtr symbol;
    QDateTime noticeTime;
    int offsetMinutes = 0;
    mds::OrderTagType tag = mds::OrderTagType::na;
    int actionNumber = -1;
    TicketActionType shownAction = TicketActionType::na;
    double stopLoss = 0;
    double takeProfit = 0;
    QString ticketId;
    bool ticketModified = false;  // the ticket views hear of it
};

// What the trading server reports of the account's orders, turned into what the user sees: the
// pending request settled, the order-in-progress state ended, the report mapped to an order
// event, then the order feedback (journal text, notice toast, trade message, sound). One per
// service client (BusinessManager keeps it); the feedback functions are static. UI thread.
class OwnPlaceOrdersMsgManager : public PlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 0; }
    void clear() override;

    // ---- execution-report handling
    void _onExecutionDataHandle(const mds::ExecutionAllData &data);
    void _onExecutionOrdRejectData(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejection,
                                   const mds::ReqConfirmInfo *reqInfo);
    // The feedback calls one report makes (the event, the order it is about, the ticket id).
    struct ReportStep
    {
        ExecEventMsgType event;
        mds::Order order;
        QString ticketId;
    };
    static std::vector<ReportStep> reportSteps(const mds::ExecutionAllData &data);
    // Ends the order-in-progress state.
    static void stopOrderRequest();
    // The order a report describes: the given one with its zero figures filled from the report,
    // or one built from the report alone.
    static mds::Order setNewOrder(const std::optional<mds::Order> &order, const mds::ExecutionReport &report);
    static void setReplaceSaveOrder(mds::Order &order, const mds::Order &pushed);
    // A rejection's transaction time ("yyyyMMdd-HH:mm:ss.SSS", slashes allowed) as a UTC time.
    static std::optional<QDateTime> rejectionTimeOf(const QString &txTime);

    // ---- what the variants change
    virtual bool _shouldSkipExecutionData(const mds::ExecutionAllData &data) const;
    virtual bool _handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo *reqInfo) const;
    virtual QDateTime noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const;
    virtual bool showsTicketAction() const { return true; }

    // ---- order feedback
    // The texts of one event; none when the event says nothing about a ticket.
    static std::optional<OrderFeedback> feedbackOf(ExecEventMsgType event, mds::Order order,
                                                   const mds::ExecutionAllData &data, const QString &ticketId,
                                                   const std::optional<QString> &errMsg = std::nullopt,
                                                   const std::optional<QString> &reason = std::nullopt);
    static void toastOrderMsg(ExecEventMsgType event, mds::Order order, const mds::ExecutionAllData &data,
                              const QString &ticketId, const std::optional<QString> &errMsg = std::nullopt,
                              const std::optional<QString> &reason = std::nullopt);
    static QString noticeTextFor(const QString &id, const QDateTime &time, ExecEventMsgType event, bool hasTicket,
                                 mds::OrderTagType tag, mds::OrderType orderType, const QString &journal,
                                 const std::optional<QString> &reason, TicketActionType shownAction,
                                 const QString &symbolName, double price2 = 0,
                                 std::optional<double> quantity = std::nullopt, mds::SymbolPtr sym = nullptr,
                                 double price = 0, double stopLoss = 0, double takeProfit = 0);
    static void toastTopMsg(const QString &text, bool filled = false,
                            std::optional<mds::OrderType> orderType = std::nullopt,
                            TicketActionType shownAction = TicketActionType::na, double stopLoss = 0,
                            double takeProfit = 0);
    static void toastBulkCloseMsg(const mds::BulkCloseMarker &marker);
    static void toastBulkCancelMsg(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                   const QString &scope);

    static QString dedupIdentityOf(const mds::ExecutionAllData &data, const mds::Order &order,
                                   const QString &ticketId);
    static std::optional<QDateTime> usableServerStamp(const std::optional<QDateTime> &time);
    static QString journalTailOf(const QString &text, const QString &symbolName);
    static QString _fetchTicketId(const QStringList &texts);
    static QString _buildLotsPrefix(const mds::Order &order, double quantity);
    static void _playSound(const std::optional<QString> &errorText);
    // The notification switches: a filled close with a stop loss or take profit, a filled pending open.
    static bool orderMsgShouldShow(bool filled, std::optional<mds::OrderType> orderType, TicketActionType shownAction,
                                   double stopLoss, double takeProfit);
};

// The MetaTrader bridges: only POST reports speak, times are the server's wall clock, and no
// ticket action word is shown.
class MTPlaceOrdersMsgManager : public OwnPlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 5; }
    bool _shouldSkipExecutionData(const mds::ExecutionAllData &data) const override;
    bool _handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo *reqInfo) const override;
    QDateTime noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const override;
    bool showsTicketAction() const override { return false; }
};

class Mt4PlaceOrdersMsgManager final : public MTPlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 4; }
};

// 4 gives the MetaTrader 4 manager, below 1 the own-server one, anything else MetaTrader 5.
std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol);

// The failure notice of a bridge's rejected open request (request types 66 and 67).
void mtMsgTicketRejectRequest(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request);
