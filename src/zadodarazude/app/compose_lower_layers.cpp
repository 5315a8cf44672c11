#include "app/app_context.h"

#include "business/announcements/announcement_models.h"
#include "business/announcements/announcement_runtime.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/webca/web_ca_client.h"
#include "bridge/business_manager.h"
#include "foundation/languages/multi_language.h"
#include "foundation/models/user_info.h"
#include "foundation/network/back_office_services.h"
#include "foundation/utils/session_access.h"
#include "platform/keep_alive.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/user_clear_steps.h"
#include "themes/theme_preferences.h"
#include "ui/loading_animation.h"
#include "ui/overlay_host.h"

#include <exception>

namespace {

// The foundation's view of the signed-in session, the edition, the language in use and the
// current service client.
class SessionAccessImpl final : public SessionAccess
{
public:
    UserInfo &userInfo() override { return Session::instance().userInfo(); }
    bool loginDone() const override { return Session::instance().loginDone; }
    bool canUpdate() const override { return Session::instance().canUpdate(); }
    void saveBackOfficeToken() override
    {
        Session::SaveParts parts;
        parts.newBOTok = true;
        Session::instance().saveUserInfo(parts);
    }
    bool signInWithoutBoToken() const override
    {
        return AppConfigs::instance().serverKind > 0 || Session::instance().newLoginProcess;
    }

    QString companyName() const override
    {
        return AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_company_name"));
    }
    QStringList editionLanguage() const override
    {
        return AppConfigs::instance().whiteLabelConfigs.getLanguage().second;
    }
    bool clientRegionIsTw() const override { return AppConfigs::instance().clientRegion == ClientRegion::tw; }

    MultiLanguage languageUsed() const override { return LocalSettings::instance().languageUsed(); }
    void setLanguageUsed(MultiLanguage language) override { LocalSettings::instance().setLanguageUsed(language); }
    void setRightToLeft(bool rtl) override
    {
        AppConfigs::instance().textDirection = rtl ? DirectionMode::dRTL : DirectionMode::dLTR;
        // The loading mask enters through its own animation in right-to-left languages only.
        OverlayHost::setLoadingAnimation(rtl ? std::make_shared<const LoadingAnimation>() : nullptr);
    }

    mds::RavlenClientBiz *serviceClient() const override { return BusinessManager::instance().biz(); }
};

// The back-office client's token refresh signs with the certificate of the account signing in,
// and event posts are checked with the announcements' own host normalisation.
class BackOfficeServicesImpl final : public BackOfficeServices
{
public:
    QCoro::Task<Json> signIn(QString login, QString host, QString password) override
    {
        const std::shared_ptr<mds::MsgEncryptor> signer =
            PFXFileViewModel::createEncryptor(PFXFileViewModel::currentAccount, PFXFileViewModel::currentHost);
        QCoro::Task<BoSignInResult> signing =
            SignInHelper::signInToBO(std::move(login), signer, std::move(host), std::move(password));
        const BoSignInResult result = co_await std::move(signing);
        co_return result.value ? result.data : Json::object();
    }
    std::optional<QString> normalizeAnnouncementHost(const QString &host) const override
    {
        try {
            return ::normalizeAnnouncementHost(host);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
};

// Sign-out ends the announcements' flow before the user's fields go, and empties the
// certificate store after them.
class UserClearStepsImpl final : public UserClearSteps
{
public:
    void beforeUserCleared() override { AnnouncementRuntime::reset(); }
    void clearCertificates() override
    {
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        WebCaClient::shared().clear();
    }
};

// The theme engine reads and stores the device-local settings.
class ThemePreferencesImpl final : public ThemePreferences
{
public:
    bool isDarkMode() const override { return LocalSettings::instance().isDarkMode(); }
    void storeDarkMode(bool dark) override { LocalSettings::instance().setIsDarkMode(dark); }
    double interfaceScale() const override { return LocalSettings::instance().scale(); }
    MultiLanguage language() const override { return LocalSettings::instance().languageUsed(); }
    QString chartPriceColorMode() const override { return LocalSettings::instance().chartPriceColorMode(); }
    void storeSkinName(const QString &id) override { LocalSettings::instance().setSkinName(id); }
};

} // namespace

// The layers below the screens (foundation, themes, state, bridge) reach the signed-in session,
// the local settings, the edition configuration and the areas that keep something of the user.
void AppContext::composeLowerLayers()
{
    fill<SessionAccess>("SessionAccess", own<SessionAccessImpl>());
    fill<BackOfficeServices>("BackOfficeServices", own<BackOfficeServicesImpl>());
    fill<ThemePreferences>("ThemePreferences", own<ThemePreferencesImpl>());
    fill<UserClearSteps>("UserClearSteps", own<UserClearStepsImpl>());
    // The desktop has no background fetch scheduler: the keep-alive's task is never scheduled.
    leaveEmpty<BackgroundFetchScheduler>("BackgroundFetchScheduler");
}
