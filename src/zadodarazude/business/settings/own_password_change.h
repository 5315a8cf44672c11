#pragma once

#include <ravlen_mds/business/halvex_err_info.h>

#include <optional>

// Keeps the server's forced logout, which the user's own password change provokes, from ending
// the session while the change runs. The change sets the guard before its request goes out; the
// service's forced-logout handler asks hold() first. One per process; UI thread.
class OwnPasswordChange
{
public:
    // The change is about to be sent.
    static void begin();
    // True when a change runs: a forced logout for a changed password (13) or a disabled login
    // (19) is then held back, the first one kept. Any other error, or no change: false.
    static bool hold(const mds::HalvexErrInfo &error);
    // Ends the guard. Unless discard, a held forced logout is fired now: the change did not
    // end in a successful sign-in with the new password.
    static void end(bool discard);

private:
    static inline bool _holding = false;
    static inline std::optional<mds::HalvexErrInfo> _held;
};
