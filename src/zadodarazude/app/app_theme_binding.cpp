/*
 * Gives the skin service the edition's allowed and default skins along with the locally stored
 * skin and palette, and only then installs the Qt theme.
 */
#include "app/app_theme_binding.h"

#include "state/app_configs.h"
#include "state/local_settings.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"

void initAppTheme()
{
    const WhiteLabelConfigs &edition = AppConfigs::instance().whiteLabelConfigs;
    const LocalSettings &local = LocalSettings::instance();
    SkinService::instance().initFromWhiteLabel({edition.allowedSkinNames(), edition.defaultSkinName()},
                                               {local.skinName(), local.palette()});
    QtTheme::instance().install();
}
