#pragma once

#include "foundation/languages/multi_language.h"

#include <QString>

// The theme engine's view of the device-local settings (ThemePreferences, filled by the
// composition root); while nothing is composed the defaults of a fresh installation hold: dark,
// scale 1, English, price colours following the palette, and nothing is stored. UI thread.
namespace ThemeSettings {

bool isDarkMode();
void storeDarkMode(bool dark);
double interfaceScale();
MultiLanguage language();
// "follow" (the chart's price colours follow the palette) or anything else.
QString chartPriceColorMode();
void storeSkinName(const QString &id);

} // namespace ThemeSettings
