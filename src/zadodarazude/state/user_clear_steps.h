#pragma once

#include "foundation/utils/context_slot.h"

// What the sign-out asks of the areas above the session when the signed-in user is cleared:
// first the announcements' flow ends, while the user's fields are still there; last, once the
// fields are gone, the certificate store lets go of the certificate files and passwords it holds
// in memory. The composition root fills it; while nothing is composed only the session's own
// fields go. UI thread.
class UserClearSteps : public ContextSlot<UserClearSteps>
{
public:
    virtual ~UserClearSteps() = default;

    virtual void beforeUserCleared() = 0;
    virtual void clearCertificates() = 0;
};
