#pragma once

// The signed-in account's trading preferences in memory. Only the lots-or-quantity switch is
// here for now; the settings service fills in the rest with the account preferences.
class SettingsDataManager final
{
public:
    static SettingsDataManager &instance()
    {
        static SettingsDataManager manager;
        return manager;
    }

    // True when order sizes are entered in lots, false when in quantity.
    bool isTradeByLots = true;

private:
    SettingsDataManager() = default;
};
