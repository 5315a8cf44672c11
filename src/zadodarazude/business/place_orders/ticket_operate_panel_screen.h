#pragma once

#include "foundation/utils/context_slot.h"

class QWidget;

namespace mds {
struct Ticket;
}

// The books' ticket operate panel, which a close action on a chart's ticket line opens on its
// close page; it lives above order entry, with the book panel's views.
class TicketOperatePanelScreen : public ContextSlot<TicketOperatePanelScreen>
{
public:
    // The panel's pages, in their tab order.
    enum Page { modifyPage = 0, closePage = 1 };

    virtual ~TicketOperatePanelScreen() = default;
    // The panel for ticket, on page, in a dialog over context's window with a transparent barrier.
    virtual void openTicketOperatePanel(QWidget *context, const mds::Ticket &ticket, Page page) = 0;
};
