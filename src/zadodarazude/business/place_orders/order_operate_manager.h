#pragma once

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_session.h"

#include <ravlen_ams/amsInf/order_future.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/business/ticket.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
struct ChartPanelOrder;
struct ChartPanelTicket;

namespace ams {
class Position;
}

namespace mds {
class QuoteFreshnessTracker;
}

// What the book panel asks of positions and tickets: close one position's tickets, all tickets
// or all positions of the account (optionally only the profitable or only the losing ones), a
// chosen set of tickets, or part of one ticket. A caller makes one per user action, sets the
// field the operation names and calls it; what the operation needs after a dialog or a reply
// lives in its callbacks, so the manager itself may go at once.
//
// Several requests of one action go as one batch: a bulk marker first, awaited, then every
// close at once with the marker's bulk id. Between a question and its "yes", and between the
// marker and its reply, the session may change; a close then goes nowhere. UI thread.
class OrderOperateManager final
{
public:
    // The session and quote tracker are the composition's; tests may hand in their own (null
    // tracker: the application's).
    explicit OrderOperateManager(PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                 mds::QuoteFreshnessTracker *tracker = nullptr);

    // The ticket of a partial close.
    std::optional<mds::Ticket> ticket;
    // The order of a single cancel.
    std::optional<mds::Order> order;
    // The position of a per-position close; read at once by closePosition, never kept.
    const ams::Position *position = nullptr;
    // The tickets to close.
    std::vector<mds::Ticket> tickets;

    // profitable: none all, true only positive floating profit, false only negative.
    void closePosition(QWidget *context, std::optional<bool> profitable);
    void closeTicketModeAllPosition(QWidget *context, std::optional<bool> profitable = std::nullopt);
    void closePositionModeAllPosition(QWidget *context, std::optional<bool> profitable);
    // isBulk false: a single ticket, closed without a marker.
    void closeTickets(bool isBulk = true);
    // The chart's close action on a ticket line: the ticket operate panel for ticket, on its
    // close page.
    void closeTicketByPanelEntry(QWidget *context);
    // A partial or whole close of ticket from the close page's quantity and slippage items.
    void _closeTicketWithInputs(QWidget *context, const QString &text, const std::vector<PlaceOrdersItemModel> &items,
                                std::optional<double> limitPrice);

    // The close menus' index: 0 profitable, 1 losing, any other all.
    static std::optional<bool> profitableOfMenuIndex(int index);
    // The marker's scope: "all", "profit" or "loss", then ":" and the symbol code encoded as a
    // URI component when one is given.
    static QString bulkScope(const QString &scope, const QString &symbolCode);
    static QString scopeOf(std::optional<bool> profitable);

    // Builds the requests of a batch for its bulk id (empty: no marker).
    using BatchBuilder = std::function<std::vector<ams::OrderFuture>(const QString &bulkId)>;

    // The marker's request as a batch awaits it: a call that throws, at once or while awaited,
    // is the failed result "request_failed", so the batch ends shown and with no close sent.
    using MarkerCall = std::function<QCoro::Task<mds::RequestResult>()>;
    static QCoro::Task<mds::RequestResult> awaitMarker(MarkerCall call);

private:
    PlaceOrdersSession *_session;
    mds::QuoteFreshnessTracker *_tracker;

    // ---- cancels, merges and the chart's dragged lines
public:
    // Cancels the orders, each counted once by client order id. Several always ask and go as
    // one batch behind a bulk-cancel marker of bulkScope ("selected" or "all"); one asks only
    // with the order confirmation on.
    void cancelOrders(QWidget *context, const std::vector<mds::Order> &orders,
                      const QString &bulkScope = QStringLiteral("selected"));
    // The cancel button of a row and the chart's cancel action: a manager of its own.
    static void cancelOrder(const mds::Order &order, PlaceOrdersSession *session = PlaceOrdersSession::filled());
    void _cancelOrder(QWidget *context);
    // Sends the cancel of the order (default: order) under the session of this moment.
    void _cancelOrderReq(std::optional<mds::Order> toCancel = std::nullopt);
    // "cancel_order_tip" with the client order id in position mode, else "cancel_ticket_tip"
    // with the ticket id.
    QString _getCloseOrderContent(std::optional<mds::Order> toCancel = std::nullopt) const;
    // Merges tickets into one under the first ticket's symbol; callback after the reply.
    void mergeTickets(std::function<void()> callback);

    // A dragged order line: false when the drag was refused and the line must go back.
    static bool modifyOrder(const std::optional<mds::Order> &dragged, const ChartPanelOrder &line,
                            PlaceOrdersSession *session = PlaceOrdersSession::filled());
    // A ticket's dragged stop-loss or take-profit line: false when refused or not applicable.
    static bool modifyTicket(const std::optional<mds::Ticket> &dragged, const ChartPanelTicket &line,
                             PlaceOrdersSession *session = PlaceOrdersSession::filled());
};
