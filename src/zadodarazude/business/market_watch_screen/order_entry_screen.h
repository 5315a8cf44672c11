#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

class QWidget;

// Order entry, which an order action of the market watch or of the main window's title bar opens;
// both live below the screen that provides it.
class OrderEntryScreen : public ContextSlot<OrderEntryScreen>
{
public:
    virtual ~OrderEntryScreen() = default;
    // Order entry for symbol, placed in context's window.
    virtual void openOrderEntry(QWidget *context, const QString &symbol) = 0;
};
