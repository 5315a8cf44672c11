#pragma once

#include "foundation/utils/context_slot.h"

// The account's choice to see order messages in the message stack; the settings screen keeps
// it. The composition fills it. UI thread.
class OrderMessageSettings : public ContextSlot<OrderMessageSettings>
{
public:
    virtual ~OrderMessageSettings() = default;
    // The user asked not to see order messages again.
    virtual void disableOrderEntryMessages() = 0;
};
