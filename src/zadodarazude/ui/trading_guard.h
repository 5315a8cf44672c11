#pragma once

#include "foundation/utils/context_slot.h"

// The trading guard in front of every order action: the market watch, the main window and the
// place-order command ask it, and the answer needs the application's dialogs and session, which
// live above them.
class TradingGuard : public ContextSlot<TradingGuard>
{
public:
    virtual ~TradingGuard() = default;
    // True when the action must not go ahead; the guard has told the user why.
    virtual bool refused() = 0;
};
