#pragma once

// The announcement runtime's session control. The announcements subsystem replaces this with
// its runtime; until it exists no runtime is ever created, so a reset has nothing to end.
class AnnouncementRuntime final
{
public:
    AnnouncementRuntime() = delete;
    // Ends the announcement session of an existing runtime; nothing when there is none.
    static void reset() {}
};
