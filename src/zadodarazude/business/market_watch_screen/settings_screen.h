#pragma once

#include "foundation/utils/context_slot.h"

class QWidget;

// The settings dialog, which the market watch header's settings control and the title bar's
// settings entry open; both live below the screen that provides it.
class SettingsScreen : public ContextSlot<SettingsScreen>
{
public:
    virtual ~SettingsScreen() = default;
    // The settings, over context's window.
    virtual void openSettings(QWidget *context) = 0;
};
