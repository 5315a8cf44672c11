// The login reply, the server kind and the white-label settings of SignInViewModel.
#include "business/sign/modules/sign_in_view_model.h"

#include "state/app_configs.h"
#include "state/session.h"
#include "business/announcements/announcement_runtime.h"
#include "business/settings/about_view_model.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/qb_url.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/server_info.h>

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace {

// A UserInfo counts as complete only with all five of these keys. missingUserInfoFields walks this
// list, but _parseHalvexUserInfo names the same keys itself, so a change here must be repeated
// there. Case matters in the lookups.
const char *const kUserInfoFields[] = {"svrExecMode", "Enable2FA", "viewonly", "EnableKYC", "demo"};

// A present value of the wrong type makes the reply malformed.
std::optional<bool> flagOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    // Absent and null both give an empty optional, so a caller can tell "not sent" from false.
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // Nothing is converted: 1 or "true" throws here, and _parseHalvexUserInfo lets the exception
    // through to its caller.
    if (!it->is_boolean())
        throw std::invalid_argument(std::string("login reply: ") + key + " is not a flag");
    return it->get<bool>();
}

// The text counterpart of flagOf: absent or null is empty, another type throws, and an empty
// string still counts as present.
std::optional<QString> textOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("login reply: ") + key + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// The lenient reader, unlike flagOf: a missing key, a null, 1 or "true" all give false. The object
// check comes first because value() throws on anything but an object.
bool isTrue(const Json &map, const char *key)
{
    return map.is_object() && map.value(key, Json()) == Json(true);
}

} // namespace

// The keys differ from those of the login reply ("isDemo" here, "demo" there), so this output
// can't be fed back to _parseHalvexUserInfo.
Json LoginUserInfo::toJson() const
{
    return Json{{"svrExecModeStr", svrExecModeStr.toStdString()},
                {"enable2FA", enable2FA},
                {"viewonly", viewonly},
                {"enableKYC", enableKYC},
                {"isDemo", isDemo}};
}

// Null counts as missing, as in flagOf and textOf, and a userInfo that is not an object yields all
// five names. A value of the wrong type is not listed here; it throws during parsing instead.
QStringList SignInViewModel::missingUserInfoFields(const Json &userInfo)
{
    QStringList missing;
    for (const char *field : kUserInfoFields) {
        if (!userInfo.is_object() || !userInfo.contains(field) || userInfo[field].is_null())
            missing << QString::fromLatin1(field);
    }
    return missing;
}

// Besides returning the two parts, this writes to the session, the user, the sign-in form, wlInfo
// and the running biz. Either part may come back empty.
std::pair<std::optional<LoginUserInfo>, std::optional<AboutNewEntity>>
SignInViewModel::_parseHalvexUserInfo(const mds::RequestResult &result)
{
    // A reply that is not an object is replaced by an empty one, so the lookups below find nothing
    // and take their fallbacks.
    const Json reply = result.reply.is_object() ? result.reply : Json::object();
    Session &session = Session::instance();
    UserInfo &user = session.userInfo();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    std::optional<LoginUserInfo> info;
    if (const auto it = reply.find("UserInfo"); it != reply.end() && it->is_object()) {
        const Json &map = *it;
        // All five are read before anything is stored, so a value of the wrong type throws while
        // the session and user are still unchanged.
        const std::optional<QString> mode = textOf(map, "svrExecMode");
        const std::optional<bool> enable2FA = flagOf(map, "Enable2FA");
        const std::optional<bool> viewonly = flagOf(map, "viewonly");
        const std::optional<bool> enableKYC = flagOf(map, "EnableKYC");
        const std::optional<bool> demo = flagOf(map, "demo");
        // All or nothing: with four of the five present, info stays empty and the live flag,
        // view-only state and execution mode keep their old values. The settings after this block
        // are applied regardless.
        if (mode && enable2FA && viewonly && enableKYC && demo) {
            info = LoginUserInfo{*mode, *enable2FA, *viewonly, *enableKYC, *demo};
            signIn.edit().isLive = !*demo;
            signIn.notify();
            user.viewOnly = *viewonly;
            user.viewOnlyPassword = isTrue(map, "retetraqxaq");
            const mds::ExecutionMode executionMode = mds::executionModeFrom(*mode);
            session.setExecutionMode(executionMode);
            // An execution mode of na leaves the account marked as not ready.
            if (biz)
                biz->basicBiz()->setAccountReady(executionMode != mds::ExecutionMode::na);
            user.enableKYC = *enableKYC;
        }
        session.retailMarginMode = isTrue(map, "RetailMarginMode");
        session.guardMarketableOrder = isTrue(map, "GuardMarketableOrder");
        // On unless the server sends an explicit false; a missing key or another type counts as
        // true.
        const Json merge = map.value("TicketMergeEnabled", Json(true));
        user.ticketMergeEnabled = merge.is_boolean() ? merge.get<bool>() : true;
        // A number is cut to an integer, so 5.5 becomes 5; text such as "3" gives 0.
        const Json zone = map.value("custom_timezone", Json(0));
        user.customTimezone = zone.is_number() ? zone.get<int>() : 0;
    }
    std::optional<AboutNewEntity> wl;
    if (const auto it = reply.find("WL_info"); it != reply.end() && it->is_object()) {
        wlInfo = *it;
        wl = AboutNewEntity::fromJson(*it);
    } else {
        // Without this, saveToAutofillUsers would take the logos of an earlier login instead of
        // the record stored for the host.
        wlInfo.reset();
    }
    // An incomplete UserInfo counts as absent here, since info is then empty.
    if (!info && !wl)
        HostMetaStore::saveIsOldLoginProcess(loginHost(), true);
    if (biz)
        biz->basicBiz()->setLessAck(isTrue(reply, "LessAck"));
    // Kept in the session as well, because _switchBizByMtVer has to pass it on to a newly built
    // biz.
    session.supportBarUpdate = isTrue(reply, "support_bar_update");
    if (biz)
        biz->basicBiz()->configureQuoteDisplay(session.supportBarUpdate);
    return {info, wl};
}

// The server kind is read from the shape of the reply: first whether it looks like an MT reply at
// all, then any MT5 marker, else MT4. For example, a MarginInfo object alone gives MT4, and adding
// a ConGroup with margin_mode gives MT5.
ServerVersion SignInViewModel::detectFromLoginResponse(const Json &reply)
{
    if (!reply.is_object())
        return ServerVersion::Ravlen;
    const auto margin = reply.find("MarginInfo");
    // IsInverstor counts by its presence, whatever its value, while MarginInfo must be an object.
    if (!reply.contains("IsInverstor") && (margin == reply.end() || !margin->is_object()))
        return ServerVersion::Ravlen;
    if (const auto group = reply.find("ConGroup"); group != reply.end() && group->is_object()) {
        if (group->contains("margin_mode"))
            return ServerVersion::MT5;
        // Only the first group is examined; the emptiness check must precede front(), which is
        // undefined on an empty array.
        if (const auto sec = group->find("secgroups"); sec != group->end() && sec->is_array() && !sec->empty()) {
            const Json &first = sec->front();
            if (first.is_object()) {
                for (const char *key : {"path", "lot_min_ext", "lot_step_ext", "spread_diff_balance"})
                    if (first.contains(key))
                        return ServerVersion::MT5;
            }
        }
    }
    if (const auto common = reply.find("ConCommon"); common != reply.end() && common->is_object()) {
        // Here the type is the marker: a boolean means MT5, while a number falls through to MT4.
        if (const auto light = common->find("daylightcorrection"); light != common->end() && light->is_boolean())
            return ServerVersion::MT5;
    }
    return ServerVersion::MT4;
}

// Rebuilds the biz when its protocol differs from the configured server kind, and carries the
// login over. serverKind must be settled before the call, which is why getWlSettings applies the
// settings first.
void SignInViewModel::_switchBizByMtVer()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    const int kind = AppConfigs::instance().serverKind;
    if (!biz || biz->protocol() == kind)
        return;
    Log::d(QStringLiteral("------reSetup BusinessManager instance------"));
    const QString address = signIn().host + QStringLiteral("/DIROZAROR");
    Session::instance().setSvrAddress(address);
    // A copy by value, taken before setupBiz replaces the biz; the old pointer is not used after
    // that call.
    const mds::LoginInfo old = biz->api()->loginInfo();
    mds::LoginInfo copied;
    // Only these five fields move over. The assignment below replaces the whole login info, so the
    // other fields end up with their defaults.
    copied.token = old.token;
    copied.login = old.login;
    copied.password = old.password;
    copied.passwordHash = old.passwordHash;
    copied.wlInfoVer = old.wlInfoVer;
    setupBiz(signIn().account, address);
    if (mds::RavlenClientBiz *fresh = BusinessManager::instance().biz()) {
        fresh->api()->loginInfo() = copied;
        fresh->basicBiz()->configureQuoteDisplay(Session::instance().supportBarUpdate);
    }
}

// Returns false only when the host is refused for this app; getWlSettings then stops. Without
// settings the defaults apply and the sign-in goes on.
bool SignInViewModel::_wlInfoConfig(const std::optional<WlSettings> &settings)
{
    if (!settings) {
        _useDefaultSettings();
        return true;
    }
    AppConfigs &configs = AppConfigs::instance();
    Session &session = Session::instance();
    if (const auto dns = settings->text("ChartSettingsDNS"); dns && !dns->isEmpty()) {
        // The chart settings go there with the user's token: only a secure address to a host.
        const QUrl address(*dns, QUrl::StrictMode);
        // Strict parsing rejects malformed text instead of repairing it, and a user name or
        // password in front of the host is refused too.
        if (address.isValid() && address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !address.host().isEmpty()
            && address.userInfo().isEmpty()) {
            QBUrl::chartStorageApi = *dns;
        } else {
            Log::w(QStringLiteral("Chart settings address refused: not an https address; the default is used."));
            QBUrl::chartStorageApi = QBUrl::kDefaultChartStorageApi;
        }
    }
    // Two grounds: the platform is disabled, or AllowToUseRavlenApps is explicitly false and the
    // white-label check does not accept the host. An absent flag does not equal false, so it
    // refuses nothing.
    const bool refused =
        settings->disabledPlatform().value_or(false)
        || (settings->flag("AllowToUseRavlenApps") == false
            && !configs.whiteLabelConfigs.hostLimitedVerification(loginHost()));
    // Leaves before the settings below are stored, so a refused host does not change them.
    if (refused) {
        inputError.set(true);
        _signInError(translate(QStringLiteral("sign_host_limitation")));
        notify();
        return false;
    }
    session.showBuyingPower = settings->flag("ShowBuyingPower").value_or(true);
    session.showLeverageRatio = settings->flag("ShowLeverageRatio").value_or(true);
    const std::optional<QString> version = settings->text("ServerVersion");
    // An exact match: "MT5" gives 5, while "mt5" or no value gives 0.
    configs.serverKind = version == QLatin1String("MT4") ? 4 : version == QLatin1String("MT5") ? 5 : 0;
    // The fraction and the sign are dropped, then the value is capped: -250.7 becomes 250, 5000
    // becomes 1000, and a missing value 0.
    const double throttle = std::fabs(std::trunc(settings->number("QuoteThrottleMS").value_or(0)));
    configs.quoteThrottleMs = throttle > 1000 ? 1000 : int(throttle);
    configs.demoStatusEnabled = settings->flag("EnableDemoStatus").value_or(false);
    // Held within 2 to 10, so 0 becomes 2 and 12 becomes 10. Clamping before the cast keeps a
    // large 64-bit value from overflowing int.
    session.acctValueDecimals = int(std::clamp<qint64>(settings->integer("ShowAcctValueInDecimalNumber").value_or(2), 2, 10));
    configs.level2Enabled = settings->flag("EnableL2").value_or(true);
    configs.messagesFromBackOffice = settings->flag("GetMsgHistoryFromBO").value_or(false);
    const QString region = settings->text("Region").value_or(QString());
    configs.clientRegion = region == QLatin1String("hk")   ? ClientRegion::hk
                           : region == QLatin1String("tw") ? ClientRegion::tw
                                                           : ClientRegion::na;
    const QString mode = settings->text("ChartOHLCPriceMode").value_or(QString());
    // Any other text, or none, selects b.
    configs.chartPriceMode = mode == QLatin1String("a")    ? mds::OHLCPriceMode::a
                             : mode == QLatin1String("ab") ? mds::OHLCPriceMode::ab
                                                           : mds::OHLCPriceMode::b;
    configs.showAssets = settings->flag("SHOWASSETS").value_or(false);
    configs.showServerTime = settings->flag("ShowServerTime").value_or(true);
    return true;
}

// Serves both a failed fetch and an answer without settings. The values set here match the
// fallbacks that _wlInfoConfig uses for absent keys, so keep the two in step.
void SignInViewModel::_useDefaultSettings()
{
    QBUrl::chartStorageApi = QBUrl::kDefaultChartStorageApi;
    Session &session = Session::instance();
    session.showBuyingPower = true;
    session.showLeverageRatio = true;
    session.acctValueDecimals = 2;
    AppConfigs::instance().applyEditionSettings(std::nullopt);
}

// Fetches the about data, applies its settings, then switches the biz if the server kind changed.
// A failed fetch falls back to the defaults and still yields true; false means a refused host or a
// view model destroyed meanwhile.
QCoro::Task<bool> SignInViewModel::getWlSettings(bool showLoadingFlag, std::optional<double> signProcess)
{
    const QString host = loginHost();
    AnnouncementRuntime::prefetchForLogin(host.isEmpty() ? signIn().host : host);
    // The view model may be destroyed while the fetch is awaited, so no member may be touched
    // afterwards until self has been checked.
    QPointer<SignInViewModel> self(this);
    AboutViewModel::FetchResult fetched;
    if (aboutViewModel) {
        AboutViewModel::FetchArgs args;
        args.showLoading = showLoadingFlag;
        args.showToast = false;
        args.host = signIn().host;
        fetched = co_await aboutViewModel->getAboutData(args);
    }
    if (!self)
        co_return false;
    if (fetched.ok) {
        if (!_wlInfoConfig(fetched.entity.wlSettings))
            co_return false;
    } else {
        _useDefaultSettings();
    }
    _switchBizByMtVer();
    const int kind = AppConfigs::instance().serverKind;
    // A progress value from the caller wins; otherwise server kinds 4 and 5 go to 0.55 and others
    // to 0.15.
    if (signProcess)
        progress.set(*signProcess);
    else
        setProgress(kind == 4 || kind == 5 ? 0.55 : 0.15, 0.05);
    Log::d(who() + QStringLiteral(" -- /v1/about/getAboutInfo --") + QString::number(progress() * 100)
           + QStringLiteral("%."));
    co_return true;
}

QList<WlHostPreset> SignInViewModel::hostPresets() const
{
    return AppConfigs::instance().whiteLabelConfigs.hostPresets();
}
