/*
 * Forwards each read and store to the ThemePreferences filling the slot, looked up anew on every
 * call, so a value read before the slot is filled may differ from one read afterwards.
 */
#include "themes/theme_settings.h"

#include "themes/theme_preferences.h"

namespace ThemeSettings {

bool isDarkMode()
{
    const ThemePreferences *preferences = ThemePreferences::filled();
    return preferences ? preferences->isDarkMode() : true;
}

// A choice made while the slot is empty is dropped, not kept for later.
void storeDarkMode(bool dark)
{
    if (ThemePreferences *preferences = ThemePreferences::filled())
        preferences->storeDarkMode(dark);
}

double interfaceScale()
{
    const ThemePreferences *preferences = ThemePreferences::filled();
    return preferences ? preferences->interfaceScale() : 1.0;
}

MultiLanguage language()
{
    const ThemePreferences *preferences = ThemePreferences::filled();
    return preferences ? preferences->language() : MultiLanguage(MultiLanguage::enUS);
}

QString chartPriceColorMode()
{
    const ThemePreferences *preferences = ThemePreferences::filled();
    return preferences ? preferences->chartPriceColorMode() : QStringLiteral("follow");
}

void storeSkinName(const QString &id)
{
    if (ThemePreferences *preferences = ThemePreferences::filled())
        preferences->storeSkinName(id);
}

} // namespace ThemeSettings
