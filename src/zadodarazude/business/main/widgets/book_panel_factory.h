#pragma once

#include "foundation/utils/context_slot.h"

class QWidget;

// The book panel below the chart in the main window's chart-and-books panel, which the books'
// screen above the main area provides; the panel only places and hides it.
class BookPanelFactory : public ContextSlot<BookPanelFactory>
{
public:
    virtual ~BookPanelFactory() = default;
    // A new book panel, owned by parent.
    virtual QWidget *makeBookPanel(QWidget *parent) = 0;
};
