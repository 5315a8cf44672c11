/*
 * Checks the process-wide configuration and helper objects against literal inputs: edition
 * settings read into AppConfigs, the sign-in state and storage suffix of UserInfo, the version
 * text and width classes of AppUtils, and the image paths that depend on theme and edition.
 * AppConfigs, AppUtils and LocalSettings are singletons, so a changed value outlives the test that
 * set it. The AppUtils and image tests therefore save what they alter and put it back, while the
 * AppConfigs test applies an absent settings block and ends on server kind 0. The UserInfo test
 * works on a local object and needs no such care.
 */
#include <state/app_configs.h>
#include <state/app_images.h>
#include <state/local_settings.h>
#include <state/session.h>
#include <foundation/models/user_info.h>
#include <foundation/utils/app_utils.h>
#include <foundation/utils/time_utils.h>

#include <gtest/gtest.h>

TEST(AppConfigs, EditionSettingsFillTheSwitches)
{
    AppConfigs &configs = AppConfigs::instance();
    struct Case {
        const char *settings;
        int throttle;
    };
    // The sign is dropped (-250 gives 250), 5000 comes down to 1000, and a fraction is cut off
    // (250.7 gives 250). A number written as text is not taken and counts as 0, like a missing
    // key.
    const Case throttles[] = {
        {R"({"QuoteThrottleMS":-250})", 250}, {R"({"QuoteThrottleMS":5000})", 1000},
        {R"({"QuoteThrottleMS":250.7})", 250}, {R"({"QuoteThrottleMS":"300"})", 0}, {"{}", 0},
    };
    for (const Case &c : throttles) {
        SCOPED_TRACE(c.settings);
        // All cases go through the same object, so the 0 for the text value, which follows a 250,
        // shows that an unusable value resets the throttle instead of leaving the previous one.
        configs.applyEditionSettings(Json::parse(c.settings));
        EXPECT_EQ(configs.quoteThrottleMs, c.throttle);
    }

    configs.applyEditionSettings(Json::parse(R"({"ServerVersion":"MT5","EnableDemoStatus":true,"EnableL2":false,
        "GetMsgHistoryFromBO":true,"Region":"tw","ChartOHLCPriceMode":"ab","SHOWASSETS":true,"ShowServerTime":false})"));
    // The text "MT5" is kept as the number 5, and protocol() works from that number.
    EXPECT_EQ(configs.serverKind, 5);
    EXPECT_EQ(configs.protocol(), ServerVersion::MT5);
    EXPECT_TRUE(configs.demoStatusEnabled);
    EXPECT_FALSE(configs.level2Enabled);
    EXPECT_TRUE(configs.messagesFromBackOffice);
    EXPECT_EQ(configs.clientRegion, ClientRegion::tw);
    EXPECT_EQ(configs.chartPriceMode, mds::OHLCPriceMode::ab);
    EXPECT_TRUE(configs.showAssets);
    EXPECT_FALSE(configs.showServerTime);

    // No settings block: the defaults, but a server kind taken from the login reply stays.
    configs.serverKindFromLoginReply = true;
    // The block above had switched level 2 and the server time off and set the region to tw, so
    // the values below prove that the defaults are written over them.
    configs.applyEditionSettings(std::nullopt);
    EXPECT_EQ(configs.serverKind, 5);
    EXPECT_TRUE(configs.level2Enabled);
    EXPECT_EQ(configs.clientRegion, ClientRegion::na);
    EXPECT_TRUE(configs.showServerTime);
    configs.serverKindFromLoginReply = false;
    // With the flag off the same call takes the kind from 5 to 0, so the flag alone kept it
    // before.
    configs.applyEditionSettings(std::nullopt);
    EXPECT_EQ(configs.serverKind, 0);

    // Kinds 0 and 3 share one protocol. Only the first entry names std::pair; the braced ones take
    // their type from it.
    for (const auto &[kind, version] : {std::pair{0, ServerVersion::Ravlen}, {3, ServerVersion::Ravlen},
                                        {4, ServerVersion::MT4}, {5, ServerVersion::MT5}}) {
        configs.serverKind = kind;
        EXPECT_EQ(configs.protocol(), version) << kind;
    }
    configs.serverKind = 0;
    EXPECT_EQ(ravlenTypeRunasText(configs.appTypeRunas()), "RavlenTypeRunas.desktopApp");
}

TEST(UserInfo, SignedInNeedsTheTokenAndTheServerAppliesToo)
{
    UserInfo info;
    info.hostUrl = "h";
    info.account = "1";
    info.password = "p";
    info.boToken = "bo";
    // Account, password and back-office token are already set, so this check isolates the platform
    // token.
    EXPECT_FALSE(info.isLogin()) << "no platform token";
    info.token = "t";
    EXPECT_TRUE(info.isLogin());
    const QString suffix = info.distinguish();
    EXPECT_EQ(suffix.size(), 32);
    info.account = "2";
    // Only the account changed, from "1" to "2". Session appends this suffix to its per-user
    // storage keys, so two accounts must not share one.
    EXPECT_NE(info.distinguish(), suffix);
    EXPECT_FALSE(info.needUseIP());
    // An address that is set but empty counts like one that was never set.
    info.connectIp = "";
    EXPECT_FALSE(info.needUseIP());
    info.connectIp = "1.2.3.4:443";
    EXPECT_TRUE(info.needUseIP());
}

TEST(AppUtils, VersionTextWidthClassesAndTimeZone)
{
    AppUtils &utils = AppUtils::instance();
    // updatePackageInfo() changes the shared package data, and the system name check at the end
    // reads it again, so the original goes back right after the version checks.
    const RavlenAppInfo saved = utils.appInfo;
    utils.updatePackageInfo({"app", "pkg", "7.2.1", "15", ""});
    EXPECT_EQ(utils.getAboutVersion(), "7.2.1.15");
    utils.updatePackageInfo({"app", "pkg", "7.2.15", "15", ""});
    // Build 15 is appended to 7.2.1, but when the version already ends in 15 the last part becomes
    // 0.
    EXPECT_EQ(utils.getAboutVersion(), "7.2.15.0");
    utils.appInfo = saved;

    struct Case {
        double width;
        DeviceTypeBySize type;
    };
    // Each pair sits on a limit, and the limit itself belongs to the wider class: 549.9 is still
    // mobile, 550 is already tablet.
    const Case cases[] = {{549.9, DeviceTypeBySize::mobile}, {550, DeviceTypeBySize::tablet},
                          {800, DeviceTypeBySize::desktop}, {1919.9, DeviceTypeBySize::desktop},
                          {1920, DeviceTypeBySize::web}};
    for (const Case &c : cases) {
        // Every width is asked about all four classes, so a width that answers to two of them, or
        // to none, fails.
        for (const auto type : {DeviceTypeBySize::mobile, DeviceTypeBySize::tablet, DeviceTypeBySize::desktop,
                                DeviceTypeBySize::web})
            EXPECT_EQ(AppUtils::judgeBreakPointPlatform(type, c.width), type == c.type) << c.width;
    }
    EXPECT_EQ(utils.timezone(), TimeUtils::kDefaultTimeZone());
    EXPECT_EQ(AppUtils::getAppSys(), "9");
    EXPECT_TRUE(utils.getOSName().startsWith(utils.appInfo.osName + ' '));
}

TEST(Images, PathsFollowTheThemeAndTheEditionsLogoFormat)
{
    LocalSettings &settings = LocalSettings::instance();
    AppConfigs &configs = AppConfigs::instance();
    // The checks below are non-fatal, so the restoring lines at the end run even after a mismatch.
    const bool dark = settings.isDarkMode();
    const QString format = configs.whiteLabelConfigs.wlHomeLogoFormat;

    settings.setIsDarkMode(true);
    EXPECT_EQ(DesktopImages::commonClose(), "assets/images/desktop_images/common_close_dark.png");
    EXPECT_EQ(DesktopImages::homeNavPlaceOrderHover(), "assets/images/desktop_images/home_nav_place_order_hover_dark.svg");
    settings.setIsDarkMode(false);
    EXPECT_EQ(DesktopImages::commonClose(), "assets/images/desktop_images/common_close_light.png");
    EXPECT_EQ(DesktopImages::poweredByLogo(), "assets/images/desktop_images/powered_by_light.svg");

    // Only the index and navigation logos follow this format; the sign-in logo and background
    // below stay png.
    configs.whiteLabelConfigs.wlHomeLogoFormat = "svg";
    EXPECT_EQ(WhiteLabelImages::indexLogo(), "assets/images/white_label_images/desktop/home_index_logo_light.svg");
    EXPECT_EQ(WhiteLabelImages::homeNavLogo(), "assets/images/white_label_images/desktop/home_nav_logo_light.svg");
    EXPECT_EQ(WhiteLabelImages::signLogo(), "assets/images/white_label_images/sign_logo_icon_light.png");
    EXPECT_EQ(WhiteLabelImages::signinBgImage(), "assets/images/white_label_images/desktop/signin_bg_light.png");

    // The width is the height times the edition's ratio: 39 * 3 = 117, then 39 * 4 = 156.
    EXPECT_EQ(WhiteLabelImages::indexLogoWidth(39), 117);
    configs.indexLogoWidthRatio = 4;
    EXPECT_EQ(WhiteLabelImages::indexLogoWidth(39), 156);
    configs.indexLogoWidthRatio = 3;
    EXPECT_EQ(AppConstants::kSearchSupperSpecials(), (QStringList{"/", ".", "_"}));

    configs.whiteLabelConfigs.wlHomeLogoFormat = format;
    settings.setIsDarkMode(dark);
}
