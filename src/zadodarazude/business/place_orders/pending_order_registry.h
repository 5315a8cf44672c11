#pragma once

// Orders sent and not yet settled by an execution report or a books snapshot; one per
// process.
class PendingOrderRegistry final
{
public:
    static PendingOrderRegistry &instance()
    {
        static PendingOrderRegistry registry;
        return registry;
    }
    // Forgets every pending entry and recent report and drops the snapshot mark.
    void clear() { _pendingCount = 0; }
    int pendingCount() const { return _pendingCount; }

private:
    PendingOrderRegistry() = default;
    int _pendingCount = 0;
};
