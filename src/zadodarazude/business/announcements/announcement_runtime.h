#pragma once

#include <QString>

// The announcement runtime's session control. The announcements subsystem replaces this with
// its runtime; until it exists no runtime is ever created, so a reset has nothing to end.
class AnnouncementRuntime final
{
public:
    AnnouncementRuntime() = delete;
    // Ends the announcement session of an existing runtime; nothing when there is none.
    static void reset() {}
    // The sign-in's calls: an attempt to the host begins, its pre-login announcements may be
    // fetched, the sign-in completed. Nothing until the runtime exists.
    static void beginLoginAttempt(const QString &host) { Q_UNUSED(host); }
    static void prefetchForLogin(const QString &host) { Q_UNUSED(host); }
    static void onLogin() {}
};
