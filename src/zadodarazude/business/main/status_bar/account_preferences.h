#pragma once

#include "foundation/utils/context_slot.h"

#include <functional>

struct SettingsPreEntity;

// The save of the account's preferences on the back office, which the settings screen owns.
class AccountPreferences : public ContextSlot<AccountPreferences>
{
public:
    virtual ~AccountPreferences() = default;
    // Saves the fields set in record; done receives whether the server accepted them.
    virtual void save(const SettingsPreEntity &record, std::function<void(bool accepted)> done) = 0;
    // Saves whether one chart pane shows its buy and sell buttons expanded; done runs once saved.
    virtual void saveChartExpansion(int chartIndex, bool expanded, std::function<void()> done) = 0;
};
