#include "app/app_context.h"

#include "business/announcements/announcement_runtime.h"
#include "foundation/extensions/string_fit_region.h"
#include "foundation/languages/language_state.h"
#include "foundation/languages/multi_language.h"
#include "foundation/models/user_info.h"
#include "foundation/network/network_session.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "ui/loading_animation.h"
#include "ui/overlay_host.h"

namespace {

// Sign-out ends the announcements' flow before the user's fields go.
class AnnouncementsOnUserClear final : public UserClearObserver
{
public:
    void userClearing() override { AnnouncementRuntime::reset(); }
};

} // namespace

// The layers below the screens (models, languages, extensions, network, state, bridge) reach
// the signed-in session, the local settings and the edition configuration.
void AppContext::composeLowerLayers()
{
    Session::setUserClearObserver(&own<AnnouncementsOnUserClear>());
    UserInfo::signInWithoutBoToken = [] {
        return AppConfigs::instance().serverKind > 0 || Session::instance().newLoginProcess;
    };

    LanguageState::languageUsed = [] { return LocalSettings::instance().languageUsed(); };
    LanguageState::setLanguageUsed = [](MultiLanguage language) { LocalSettings::instance().setLanguageUsed(language); };
    LanguageState::editionLanguage = [] { return AppConfigs::instance().whiteLabelConfigs.getLanguage().second; };
    LanguageState::setRightToLeft = [](bool rtl) {
        AppConfigs::instance().textDirection = rtl ? DirectionMode::dRTL : DirectionMode::dLTR;
        // The loading mask enters through its own animation in right-to-left languages only.
        OverlayHost::setLoadingAnimation(rtl ? std::make_shared<const LoadingAnimation>() : nullptr);
    };
    StringFitRegion::clientRegionIsTw = [] { return AppConfigs::instance().clientRegion == ClientRegion::tw; };

    NetworkSession::userInfo = []() -> UserInfo & { return Session::instance().userInfo(); };
    NetworkSession::loginDone = [] { return Session::instance().loginDone; };
    NetworkSession::canUpdate = [] { return Session::instance().canUpdate(); };
    NetworkSession::saveBackOfficeToken = [] {
        Session::SaveParts parts;
        parts.newBOTok = true;
        Session::instance().saveUserInfo(parts);
    };
    NetworkSession::companyName = [] {
        return AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_company_name"));
    };
}
