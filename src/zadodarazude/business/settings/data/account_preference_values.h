#pragma once

#include "business/settings/data/settings_pre_record.h"

class SettingsDataManager;

// Copies a full preference record into the values the rest of the terminal reads, each key
// that is absent (or unreadable, for the numbers) taking its fallback. The language, theme,
// skin, palette and chart price colour are not run-time values here: the settings view model
// applies those through its own appliers. UI thread.
class AccountPreferenceValues final
{
public:
    AccountPreferenceValues() = delete;

    // keepTickerTape: a hide of the tape is being saved, so the record does not show it again.
    static void copyTo(SettingsDataManager &target, const SettingsPreEntity &record,
                       const SettingsPreRecord::Edition &edition, bool keepTickerTape = false);
};
