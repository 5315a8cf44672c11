#include "app/app_theme_binding.h"

#include "state/app_configs.h"
#include "state/local_settings.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/theme_settings.h"

void initAppTheme()
{
    ThemeSettings::isDarkMode = [] { return LocalSettings::instance().isDarkMode(); };
    ThemeSettings::storeDarkMode = [](bool dark) { LocalSettings::instance().setIsDarkMode(dark); };
    ThemeSettings::interfaceScale = [] { return LocalSettings::instance().scale(); };
    ThemeSettings::language = [] { return LocalSettings::instance().languageUsed(); };
    ThemeSettings::chartPriceColorMode = [] { return LocalSettings::instance().chartPriceColorMode(); };
    ThemeSettings::storeSkinName = [](const QString &id) { LocalSettings::instance().setSkinName(id); };

    const WhiteLabelConfigs &edition = AppConfigs::instance().whiteLabelConfigs;
    const LocalSettings &local = LocalSettings::instance();
    SkinService::instance().initFromWhiteLabel({edition.allowedSkinNames(), edition.defaultSkinName()},
                                               {local.skinName(), local.palette()});
    QtTheme::instance().install();
}
