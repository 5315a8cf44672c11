#pragma once

#include "business/books/ticket_action_type.h"
#include "business/place_orders/order_notice.h"

#include <ravlen_mds/business/order.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace mds {
struct BulkCloseMarker;
struct ExecutionAllData;
} // namespace mds
class PlaceOrdersMsgManager;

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

// The texts of the order notices: the journal line and rendered notice of one order event, the
// bulk close and bulk cancel notices. Reads
// the pools, the symbols and the display settings; shows nothing. UI thread.
class OrderNoticeTexts final
{
public:
    OrderNoticeTexts() = delete;

    // The texts of one event; none when the event says nothing about a ticket. The manager in
    // charge of the report decides the ticket action word and how a server stamp reads (none:
    // no action word, the stamp taken as the instant).
    static std::optional<OrderFeedback> feedbackOf(const PlaceOrdersMsgManager *manager, ExecEventMsgType event,
                                                   mds::Order order, const mds::ExecutionAllData &data,
                                                   const QString &ticketId,
                                                   const std::optional<QString> &errMsg = std::nullopt,
                                                   const std::optional<QString> &reason = std::nullopt);
    static QString noticeTextFor(const QString &id, const QDateTime &time, ExecEventMsgType event, bool hasTicket,
                                 mds::OrderTagType tag, mds::OrderType orderType, const QString &journal,
                                 const std::optional<QString> &reason, TicketActionType shownAction,
                                 const QString &symbolName, double price2 = 0,
                                 std::optional<double> quantity = std::nullopt, mds::SymbolPtr sym = nullptr,
                                 double price = 0, double stopLoss = 0, double takeProfit = 0);
    static QString bulkCloseTextOf(const mds::BulkCloseMarker &marker);
    static QString bulkCancelTextOf(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                    const QString &scope);
    // A notice as the user's language, sizes and server zone show it.
    static QString rendered(const OrderNotice &notice);

    static std::optional<QDateTime> usableServerStamp(const std::optional<QDateTime> &time);
    static QString journalTailOf(const QString &text, const QString &symbolName);
    static QString _fetchTicketId(const QStringList &texts);
    static QString _buildLotsPrefix(const mds::Order &order, double quantity);
};
