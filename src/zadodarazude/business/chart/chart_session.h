#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/symbol.h>

#include <QString>

// What the chart (its model, its page server, its history queries) reads of the signed-in
// session; the composition (app/) reads it from the session it owns. Where the slot is empty
// there is no session: nothing updates, no command runs, no symbol is found. UI thread.
class ChartSession : public ContextSlot<ChartSession>
{
public:
    virtual ~ChartSession() = default;
    // The screens take updates now (signed in, not paused in the background).
    virtual bool canUpdate() const = 0;
    // canUpdate, with the service's connection told that the terminal is in the foreground, or
    // in the background.
    virtual bool canUpdateAtForeground() const = 0;
    virtual bool canUpdateAtBackground() const = 0;
    // The service client is signed in and its connection is up, so a history query may go out.
    virtual bool canExecuteCommands() const = 0;
    // A service client exists (signed in, or signing in); before sign-in there is none.
    virtual bool hasService() const = 0;
    // The signed-in user may look but not trade.
    virtual bool isViewOnly() const = 0;
    // The server sends bar updates, so the chart keeps its live bars from them.
    virtual bool supportBarUpdate() const = 0;
    // The signed-in client's symbol of this name, or null.
    virtual mds::SymbolPtr symbolByName(const QString &name) const = 0;
    // The signed-in user's own key, under which the user's chart layout is stored.
    virtual QString userKey() const = 0;
};
