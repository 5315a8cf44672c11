/*
 * Keeps the first forced logout that arrives between begin() and end(), so that end() can drop it
 * or fire it.
 */
#include "business/settings/own_password_change.h"

#include "bridge/business_msg_handler.h"

#include <utility>

void OwnPasswordChange::begin()
{
    _holding = true;
    _held.reset();
}

bool OwnPasswordChange::hold(const mds::HalvexErrInfo &error)
{
    if (!_holding || (error.code != 13 && error.code != 19))
        return false;
    if (!_held)
        _held = error;
    return true;
}

void OwnPasswordChange::end(bool discard)
{
    _holding = false;
    // Emptied before the logout fires, so the next change starts clean.
    std::optional<mds::HalvexErrInfo> held = std::exchange(_held, std::nullopt);
    if (!discard && held)
        BusinessMsgHandler::signOutForced(*held);
}
