#pragma once

#include <QString>
#include <QStringList>

// The theme word of image names: "dark" or "light" after LocalSettings.isDarkMode, read at
// every call so a theme switch shows at the next build of a screen.
class AppImages final
{
public:
    AppImages() = delete;
    static QString themeMode();
};

// Desktop images, each in a dark and a light version under assets/images/desktop_images/.
class DesktopImages final
{
public:
    DesktopImages() = delete;

    static QString hoverMode();

    static QString alertAskIcon();
    static QString alertWarningIcon();
    static QString bookMergeIcon();
    static QString bookPanelDecoration();
    static QString commonCircularSelected();
    static QString commonCircularUnselected();
    static QString commonClose();
    static QString commonDelete();
    static QString commonDropdown();
    static QString commonDropdownDisable();
    static QString commonEdit();
    static QString commonExpandDown();
    static QString commonExpandUp();
    static QString commonItemCancel();
    static QString commonPatchCancel();
    static QString commonSortAscend();
    static QString commonSortDescend();
    static QString homeNavLogoAvatar();
    static QString homeNavLogoAvatarHover();
    static QString homeNavPlaceOrder();
    static QString homeNavPlaceOrderHover();
    static QString marketAddIcon();
    static QString marketAddSymbolIcon();
    static QString marketCollectionIcon();
    static QString marketDetailIcon();
    static QString marketEdit();
    static QString marketPlaceIcon();
    static QString marketPriceDown();
    static QString marketPriceUp();
    static QString marketSearch();
    static QString marketSetup();
    static QString pageIndicatorNext();
    static QString pageIndicatorPrev();
    static QString placeOrderSetting();
    static QString poweredByLogo();
    static QString signInSettingIcon();
    static QString signPwdHide();
    static QString signPwdShow();
    static QString windowsCloseIcon();
    static QString windowsFullScreenIcon();
    static QString windowsMinimizeIcon();
    static QString windowsUnFullScreenIcon();
};

// The running edition's images under assets/images/white_label_images/ and its logo ratios.
class WhiteLabelImages final
{
public:
    WhiteLabelImages() = delete;

    static QString baseDesktop();
    static QString signLogo();
    static QString commonCircleIcon();
    static QString signinBgImage();
    static QString indexLogo();
    static QString homeNavLogo();
    static double logoHeight(double x);
    static double logoWidth(double x);
    static double indexLogoHeight(double x);
    static double indexLogoWidth(double x);
};

class AppConstants final
{
public:
    AppConstants() = delete;
    // Characters the symbol search may drop from a name to find it ("EUR/USD" by "EURUSD").
    static QStringList kSearchSupperSpecials() { return {QStringLiteral("/"), QStringLiteral("."), QStringLiteral("_")}; }
};

class RavlenPlatforms final
{
public:
    RavlenPlatforms() = delete;
    static constexpr bool isDesktopApp = true;
    static constexpr bool isBigScreenStyle = true;
};
