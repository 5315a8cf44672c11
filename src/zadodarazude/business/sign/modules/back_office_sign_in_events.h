#pragma once

#include "foundation/utils/context_slot.h"

#include <QObject>

// Tells whoever waits for the back-office sign-in that it has settled (the user information's
// boLoggedIn says how it went). One per composition; a listener connects with a context object
// of its own, so the connection goes with the listener and nothing a closed screen (or an
// earlier test) left behind is called later. UI thread.
class BackOfficeSignInEvents final : public QObject, public ContextSlot<BackOfficeSignInEvents>
{
    Q_OBJECT
public:
    BackOfficeSignInEvents() = default;

    // The sign-in's end, to every listener in the order connected.
    void notify() { emit settled(); }
    // The back-office sign-out: no listener hears of a later sign-in.
    void dropListeners() { disconnect(this, &BackOfficeSignInEvents::settled, nullptr, nullptr); }
    int listenerCount() const { return receivers(SIGNAL(settled())); }

signals:
    void settled();
};
