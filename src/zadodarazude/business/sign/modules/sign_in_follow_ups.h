#pragma once

#include "foundation/models/user_info.h"
#include "foundation/utils/context_slot.h"

#include <vector>

// What a completed sign-in hands to a part the main window owns. UI thread.
class SignInFollowUps : public ContextSlot<SignInFollowUps>
{
public:
    // A fresh access-point latency model over the login reply's access points, replacing the
    // previous one.
    virtual void startAccessPoints(const std::vector<AccessServer> &accessServers) = 0;

protected:
    ~SignInFollowUps() = default;
};
