#pragma once

#include "foundation/utils/context_slot.h"

// The end of the process with an exit code: the event loop's, which a test cannot let run.
class ProcessExit : public ContextSlot<ProcessExit>
{
public:
    virtual ~ProcessExit() = default;
    virtual void exit(int code) = 0;
};
