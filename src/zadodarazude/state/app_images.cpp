/*
 * Builds the relative paths of the interface images from a folder, a file stem, a theme word and
 * an extension. Each path is put together anew at every call and nothing is cached, so callers
 * must ask again after a theme switch instead of keeping the string. The desktop images go through
 * three small helpers that differ in extension and theme word. The edition images read the
 * extension of two logos from AppConfigs, which also supplies the factors for logo sizes. Nothing
 * here checks that a file exists.
 */
#include "state/app_images.h"

#include "state/app_configs.h"
#include "state/local_settings.h"

namespace {

const QString kDesktopFolder = QStringLiteral("assets/images/desktop_images/");
const QString kEditionFolder = QStringLiteral("assets/images/white_label_images/");

// The stem must end with an underscore, because the theme word follows directly: "common_close_"
// in the dark theme gives "assets/images/desktop_images/common_close_dark.png".
QString png(const char *stem)
{
    return kDesktopFolder + QLatin1String(stem) + AppImages::themeMode() + QStringLiteral(".png");
}

QString svg(const char *stem)
{
    return kDesktopFolder + QLatin1String(stem) + AppImages::themeMode() + QStringLiteral(".svg");
}

// Takes the same stem as svg() and changes only the theme word: "home_nav_avatar_" becomes
// "home_nav_avatar_hover_light.svg" in the light theme.
QString hoverSvg(const char *stem)
{
    return kDesktopFolder + QLatin1String(stem) + DesktopImages::hoverMode() + QStringLiteral(".svg");
}

} // namespace

// The words returned here are parts of file names, so changing one means renaming the image files
// with it.
QString AppImages::themeMode()
{
    return LocalSettings::instance().isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
}

// Must follow the same setting as themeMode(), otherwise a button would change theme while the
// pointer is over it.
QString DesktopImages::hoverMode()
{
    return LocalSettings::instance().isDarkMode() ? QStringLiteral("hover_dark") : QStringLiteral("hover_light");
}

QString DesktopImages::alertAskIcon() { return png("alert_ask_icon_"); }
QString DesktopImages::alertWarningIcon() { return png("alert_warning_icon_"); }
QString DesktopImages::bookMergeIcon() { return png("book_merge_icon_"); }
QString DesktopImages::bookPanelDecoration() { return png("book_panel_decoration_"); }
QString DesktopImages::commonCircularSelected() { return png("common_circular_selected_"); }
QString DesktopImages::commonCircularUnselected() { return png("common_circular_unselected_"); }
QString DesktopImages::commonClose() { return png("common_close_"); }
QString DesktopImages::commonDelete() { return png("common_delete_"); }
QString DesktopImages::commonDropdown() { return png("common_dropdown_"); }
QString DesktopImages::commonDropdownDisable() { return png("common_dropdown_disable_"); }
QString DesktopImages::commonEdit() { return png("common_edit_"); }
QString DesktopImages::commonExpandDown() { return png("common_expand_down_"); }
QString DesktopImages::commonExpandUp() { return png("common_expand_up_"); }
QString DesktopImages::commonItemCancel() { return png("common_item_cancel_"); }
QString DesktopImages::commonPatchCancel() { return png("common_patch_cancel_"); }
QString DesktopImages::commonSortAscend() { return png("common_sort_ascend_"); }
QString DesktopImages::commonSortDescend() { return png("common_sort_descend_"); }
// A button with a hover state needs four files for its stem: dark, light, hover_dark and
// hover_light, all as svg.
QString DesktopImages::homeNavLogoAvatar() { return svg("home_nav_avatar_"); }
QString DesktopImages::homeNavLogoAvatarHover() { return hoverSvg("home_nav_avatar_"); }
QString DesktopImages::homeNavPlaceOrder() { return svg("home_nav_place_order_"); }
QString DesktopImages::homeNavPlaceOrderHover() { return hoverSvg("home_nav_place_order_"); }
QString DesktopImages::marketAddIcon() { return png("market_add_icon_"); }
// The stem, not the method name, decides the file; here and for the two price arrows the two
// differ in wording.
QString DesktopImages::marketAddSymbolIcon() { return png("market_symbol_add_"); }
QString DesktopImages::marketCollectionIcon() { return png("market_collection_icon_"); }
QString DesktopImages::marketDetailIcon() { return png("market_detail_icon_"); }
QString DesktopImages::marketEdit() { return png("market_edit_"); }
QString DesktopImages::marketPlaceIcon() { return png("market_place_icon_"); }
QString DesktopImages::marketPriceDown() { return png("symbol_price_down_"); }
QString DesktopImages::marketPriceUp() { return png("symbol_price_up_"); }
QString DesktopImages::marketSearch() { return png("market_search_"); }
QString DesktopImages::marketSetup() { return png("market_setup_"); }
QString DesktopImages::pageIndicatorNext() { return png("page_indicator_next_"); }
QString DesktopImages::pageIndicatorPrev() { return png("page_indicator_prev_"); }
QString DesktopImages::placeOrderSetting() { return png("place_order_setting_"); }
QString DesktopImages::poweredByLogo() { return svg("powered_by_"); }
QString DesktopImages::signInSettingIcon() { return png("sign_in_setting_"); }
QString DesktopImages::signPwdHide() { return png("sign_pwd_hide_"); }
QString DesktopImages::signPwdShow() { return png("sign_pwd_show_"); }
QString DesktopImages::windowsCloseIcon() { return png("windows_close_"); }
QString DesktopImages::windowsFullScreenIcon() { return png("windows_full_screen_"); }
QString DesktopImages::windowsMinimizeIcon() { return png("windows_minimize_"); }
QString DesktopImages::windowsUnFullScreenIcon() { return png("windows_un_full_screen_"); }

// Ends with a slash, since callers append the file name directly.
QString WhiteLabelImages::baseDesktop()
{
    return kEditionFolder + QStringLiteral("desktop/");
}

QString WhiteLabelImages::signLogo()
{
    return kEditionFolder + QStringLiteral("sign_logo_icon_") + AppImages::themeMode() + QStringLiteral(".png");
}

QString WhiteLabelImages::commonCircleIcon()
{
    return kEditionFolder + QStringLiteral("common_circle_") + AppImages::themeMode() + QStringLiteral(".png");
}

QString WhiteLabelImages::signinBgImage()
{
    return baseDesktop() + QStringLiteral("signin_bg_") + AppImages::themeMode() + QStringLiteral(".png");
}

// The extension comes from the white-label configuration and must be given without a dot, which is
// added here: the format "svg" gives "home_index_logo_dark.svg".
QString WhiteLabelImages::indexLogo()
{
    return baseDesktop() + QStringLiteral("home_index_logo_") + AppImages::themeMode() + QLatin1Char('.')
           + AppConfigs::instance().whiteLabelConfigs.wlHomeLogoFormat;
}

// Shares its format setting with indexLogo(), so an edition has to supply both logos in the same
// format.
QString WhiteLabelImages::homeNavLogo()
{
    return baseDesktop() + QStringLiteral("home_nav_logo_") + AppImages::themeMode() + QLatin1Char('.')
           + AppConfigs::instance().whiteLabelConfigs.wlHomeLogoFormat;
}

// These four scale a base length by the ratio held at the time of the call. With the initial
// ratios logoWidth(40) stays 40, while indexLogoWidth(40) gives 120.
double WhiteLabelImages::logoHeight(double x) { return x * AppConfigs::instance().logoHeightRatio; }
double WhiteLabelImages::logoWidth(double x) { return x * AppConfigs::instance().logoWidthRatio; }
double WhiteLabelImages::indexLogoHeight(double x) { return x * AppConfigs::instance().indexLogoHeightRatio; }
double WhiteLabelImages::indexLogoWidth(double x) { return x * AppConfigs::instance().indexLogoWidthRatio; }
