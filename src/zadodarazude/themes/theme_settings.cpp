#include "themes/theme_settings.h"

namespace ThemeSettings {

void resetToDefaults()
{
    isDarkMode = [] { return true; };
    storeDarkMode = [](bool) {};
    interfaceScale = [] { return 1.0; };
    language = [] { return MultiLanguage(MultiLanguage::enUS); };
    chartPriceColorMode = [] { return QStringLiteral("follow"); };
    storeSkinName = [](const QString &) {};
}

} // namespace ThemeSettings
