#pragma once

#include "foundation/utils/context_slot.h"

class GlobalDataManager;
class QWidget;

// The book panel below the chart in the main window's chart-and-books panel, which the books'
// screen above the main area provides; the panel only places, sizes and hides it.
class BookPanelFactory : public ContextSlot<BookPanelFactory>
{
public:
    virtual ~BookPanelFactory() = default;
    // A new book panel of the session, owned by parent, made at the panel's current height (the
    // chart-and-books panel sets its geometry afterwards, and at every change).
    virtual QWidget *makeBookPanel(GlobalDataManager &session, double height, QWidget *parent) = 0;
};
