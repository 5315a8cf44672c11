#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

#include <functional>

// The terminal's moves between the foreground and the background, which the application root
// follows; the screens below it listen under ids of their own.
class AppActivity : public ContextSlot<AppActivity>
{
public:
    virtual ~AppActivity() = default;
    // onActive receives the whole minutes spent in the background; either may be empty.
    virtual void listen(const QString &id, std::function<void(int minutesAway)> onActive,
                        std::function<void()> onBackground) = 0;
    virtual void stopListening(const QString &id) = 0;
    // The sign-out: every listener goes.
    virtual void forgetAll() = 0;
};
