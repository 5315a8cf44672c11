#pragma once

#include "foundation/utils/context_slot.h"

class QString;
class QWidget;

// The pages the navigator's routes end on, built by the screens above it: the sign-in page
// and the main window page, so the sign-in flow can open the main window and a sign-out can
// return to sign-in without either screen including the other; and the pages opened by
// route name. The composition fills it. UI thread.
class Pages : public ContextSlot<Pages>
{
public:
    virtual ~Pages() = default;

    virtual QWidget *signInPage() = 0;
    // The sign-in page a sign-out returns to; userPwdChanged: the password was changed
    // elsewhere and the page says so.
    virtual QWidget *signInPageAfterSignOut(bool userPwdChanged) = 0;
    virtual QWidget *mainIndexPage() = 0;
    // Pushes the page of a route name (the diagnostics page) over the current ones; false when
    // no page answers to the name or no window is up.
    virtual bool openNamedRoute(const QString &name) = 0;
};
