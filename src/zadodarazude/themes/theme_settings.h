#pragma once

#include "foundation/languages/multi_language.h"

#include <QString>

#include <functional>

// What the theme engine reads of the device-local settings and writes back to them. The
// settings themselves belong to start-up code, which fills these in once (see
// app/app_theme_binding.cpp); until then the defaults of a fresh installation hold, which is
// also what tests see. UI thread.
namespace ThemeSettings {

inline std::function<bool()> isDarkMode = [] { return true; };
inline std::function<void(bool)> storeDarkMode = [](bool) {};
inline std::function<double()> interfaceScale = [] { return 1.0; };
inline std::function<MultiLanguage()> language = [] { return MultiLanguage(MultiLanguage::enUS); };
// "follow" (the chart's price colours follow the palette) or anything else.
inline std::function<QString()> chartPriceColorMode = [] { return QStringLiteral("follow"); };
inline std::function<void(const QString &)> storeSkinName = [](const QString &) {};

// Back to the defaults above (tests).
void resetToDefaults();

} // namespace ThemeSettings
