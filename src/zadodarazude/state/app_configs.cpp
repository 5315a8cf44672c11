/*
 * Turns the edition's settings block into plain fields and derives a few answers from them. The
 * parsing goes through boolOf() and textOf(), which replace a missing or wrongly typed entry with
 * a default, so a malformed block still leaves usable values. What applyEditionSettings() writes
 * to serverKind is what protocol() later translates. Log saving is computed from the session at
 * each call and stays out of these fields.
 */
#include "state/app_configs.h"

#include "state/session.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <cmath>

QString ravlenTypeRunasText(RavlenTypeRunas value)
{
    switch (value) {
    case RavlenTypeRunas::desktopApp:
        return QStringLiteral("RavlenTypeRunas.desktopApp");
    }
    return {};
}

AppConfigs &AppConfigs::instance()
{
    static AppConfigs configs;
    return configs;
}

AppConfigs::AppConfigs()
{
    AppUtils::instance();
    whiteLabelConfigs = WhiteLabelConfigs::fromProductName();
}

bool AppConfigs::saveLogs() const
{
    Session &session = Session::instance();
    return session.enableSaveLog() || session.userInfo().canViewLogs();
}

// A kind other than 4 or 5 counts as the platform's own server.
ServerVersion AppConfigs::protocol() const
{
    if (serverKind == 5)
        return ServerVersion::MT5;
    if (serverKind == 4)
        return ServerVersion::MT4;
    return ServerVersion::Ravlen;
}

void AppConfigs::syncLogSaving() const
{
    Log::setSaveLogs(saveLogs());
}

namespace {

// Only a real JSON boolean counts: the text "true" or the number 1 gives def.
bool boolOf(const Json &settings, const char *key, bool def)
{
    const auto it = settings.find(key);
    return it != settings.end() && it->is_boolean() ? it->get<bool>() : def;
}

QString textOf(const Json &settings, const char *key)
{
    const auto it = settings.find(key);
    return it != settings.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

void AppConfigs::applyEditionSettings(const std::optional<Json> &settings)
{
    if (!settings || !settings->is_object()) {
        // A server kind that came with the login reply survives a sign-in without edition
        // settings.
        if (!serverKindFromLoginReply)
            serverKind = 0;
        quoteThrottleMs = 0;
        demoStatusEnabled = false;
        level2Enabled = true;
        messagesFromBackOffice = false;
        clientRegion = ClientRegion::na;
        chartPriceMode = mds::OHLCPriceMode::b;
        showAssets = false;
        showServerTime = true;
        return;
    }
    const Json &s = *settings;
    const QString version = textOf(s, "ServerVersion");
    // The comparison is exact and case-sensitive, so "mt5" gives 0.
    serverKind = version == QLatin1String("MT4") ? 4 : version == QLatin1String("MT5") ? 5 : 0;

    quoteThrottleMs = 0;
    if (const auto it = s.find("QuoteThrottleMS"); it != s.end() && it->is_number()) {
        // The sign is dropped and the fraction cut off: -250.7 gives 250, and 1500 gives 1000. The
        // limit is tested on the double, so a huge number never reaches the int conversion, where
        // it would not fit.
        const double value = std::fabs(it->get<double>());
        quoteThrottleMs = value >= 1000 ? 1000 : int(value);
    }
    demoStatusEnabled = boolOf(s, "EnableDemoStatus", false);
    level2Enabled = boolOf(s, "EnableL2", true);
    messagesFromBackOffice = boolOf(s, "GetMsgHistoryFromBO", false);
    const QString region = textOf(s, "Region");
    clientRegion = region == QLatin1String("hk")   ? ClientRegion::hk
                   : region == QLatin1String("tw") ? ClientRegion::tw
                                                   : ClientRegion::na;
    const QString priceMode = textOf(s, "ChartOHLCPriceMode");
    chartPriceMode = priceMode == QLatin1String("a")    ? mds::OHLCPriceMode::a
                     : priceMode == QLatin1String("ab") ? mds::OHLCPriceMode::ab
                                                        : mds::OHLCPriceMode::b;
    showAssets = boolOf(s, "SHOWASSETS", false);
    showServerTime = boolOf(s, "ShowServerTime", true);
}
