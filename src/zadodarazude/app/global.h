#pragma once

#include "foundation/utils/context_slot.h"
#include "ui/navigator.h"

#include <QPointer>
#include <QString>

#include <functional>

// The account page's trading-disabled indicator, which the guard turns off after the user
// switched trading on again from its question.
class AccountPageIndicator : public ContextSlot<AccountPageIndicator>
{
public:
    virtual ~AccountPageIndicator() = default;
    virtual void setTradingDisabled(bool disabled) = 0;
};

// Application-wide helpers beside the start-up routine: the root navigator (how code without a
// page reaches the current one), the tap debounce of trading and command buttons, and the
// trading guard for view-only users and users who switched trading off. UI thread.
class Global final
{
public:
    Global() = delete;

    // The root navigator; null until the root application set it.
    static Navigator *navigatorKey() { return Navigator::root(); }
    static void setNavigator(Navigator *navigator) { Navigator::setRoot(navigator); }

    // True when a tap on the button tagged tag is carried out, false for a repeat within
    // milliseconds of the last accepted one.
    static bool validDelayButtonCanClick(const QString &tag, int milliseconds = 500);

    // True when the trading action must not go ahead: a view-only user gets a notice; a user who
    // switched trading off is asked to switch it on again (the action is not repeated).
    static bool globalPermissionIfViewOnly();

};
