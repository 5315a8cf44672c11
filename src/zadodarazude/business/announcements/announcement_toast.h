#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

// How the announcements' failure message reaches the window: the toast lives in the screens
// above this area. UI thread.
class AnnouncementToast : public ContextSlot<AnnouncementToast>
{
public:
    virtual void show(const QString &text) = 0;

protected:
    ~AnnouncementToast() = default;
};
