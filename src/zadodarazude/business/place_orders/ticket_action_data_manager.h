#pragma once

#include "business/place_orders/place_orders_session.h"

#include <ravlen_mds/business/ticket.h>

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace mds {
class QuoteFreshnessTracker;
}

// The tickets ticked in the ticket book or inside an expanded position row, and what is done
// with them: close the selected ones, close one, or merge the selected ones into one. The views
// keep no selection of their own; they hand this one their tickets after each data update and
// it follows the tickets by id. Every action asks under the session of its question: a "yes"
// given after the account, the client or the token changed sends nothing. UI thread.
class TicketActionDataManager
{
public:
    // The signed-in user's ticket-merge permission; none (or no function) allows merging.
    using MergePermission = std::function<std::optional<bool>()>;

    explicit TicketActionDataManager(MergePermission mergePermission = {},
                                     PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                     mds::QuoteFreshnessTracker *tracker = nullptr);

    // Whether every ticket is selected.
    bool allSelected = false;
    // The tickets shown, in their order.
    std::vector<mds::Ticket> tickets;
    // By ticket id; an absent id is not selected.
    QHash<QString, bool> selection;

    bool isSelect(const QString &ticketId) const;
    // Two or more selected tickets, all of one symbol, and a user allowed to merge.
    bool isShowMerge() const;
    void mergeAction(QWidget *context);
    // Closes the selected tickets as one batch.
    void closePatchAction(QWidget *context);
    // The close button of one ticket's row: no marker, the whole open quantity.
    void closePatchActionByTicket(QWidget *context, const mds::Ticket &ticket);
    // Empties the tickets and the selection; allSelected keeps its value.
    void clear();

    // The owner's updates. A new list keeps the selection of the ids still there, drops the
    // others and adds new ids unselected.
    void setTickets(std::vector<mds::Ticket> list);
    // Flips allSelected and writes it into every entry.
    void toggleAll();
    // multi: flips one entry; otherwise clears all and selects this one.
    void select(const QString &ticketId, bool multi);
    // The selected tickets in list order.
    std::vector<mds::Ticket> selectedTickets() const;

private:
    void _updateAllSelected();

    MergePermission _mergePermission;
    PlaceOrdersSession *_session;
    mds::QuoteFreshnessTracker *_tracker;
};
