/*
 * Builds the address the chart page is loaded from, in three stages. of() collects the values from
 * the model, the settings, the session and the skin; parameters() turns them into ordered name and
 * value pairs; text() encodes and joins the pairs. Gathering is not read-only: of() first writes
 * language, theme, time zones and price mode into the model's configuration and then reads the
 * address from it.
 */
#include "business/chart/widgets/chart_page_address.h"

#include "business/chart/chart_session.h"
#include "business/chart/multi_chart_data_model.h"
#include "business/chart/server/local_web_server.h"
#include "foundation/models/user_info.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/session_access.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "themes/skin_service.h"

#include <QUrl>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Values are still plain here. Encoding is left to text(), so a value encoded at this point would
// be encoded twice.
std::vector<std::pair<QString, QString>> ChartPageAddress::parameters() const
{
    std::vector<std::pair<QString, QString>> out;
    const auto add = [&out](const char *name, QString value) {
        out.emplace_back(QString::fromLatin1(name), std::move(value));
    };
    add("lang", lang);
    add("timezone", QString::number(timezone));
    add("split_timezone", QString::number(splitTimezone));
    add("price_mode", priceMode);
    // The small layout differs in more than the button position: it also sends two parameters that
    // the big one leaves out.
    if (bigChart) {
        add("btn_mode", QStringLiteral("bottom"));
    } else {
        add("btn_mode", QStringLiteral("top"));
        add("disabled_features", QStringLiteral("legend_widget"));
        add("hideTool", QStringLiteral("1"));
    }
    add("interval", interval);
    add("date_range", dateRange);
    add("chart_type", QString::number(chartType));
    add("multi_chart_type", QString::number(multiChartType));
    add("chart_index", QString::number(chartIndex));
    add("left_toolbar", leftToolbar);
    if (!timezoneId.isEmpty())
        add("timezone_id", timezoneId);
    add("price_color_mode", priceColorMode);
    add("hide_symbol_settings_tab", QStringLiteral("1"));
    add("support_bar_update", boolText(supportBarUpdate));
    if (!marketWatch.isEmpty())
        add("market_watch", marketWatch);
    // Sent even when the configured address is refused, then with an empty value, unlike
    // timezone_id and market_watch, which disappear.
    add("charts_storage_url", storageAddressOf(chartsStorageUrl));
    add("client_id", clientId);
    add("user_id", userId);
    add("persistence_user_id", persistenceUserId);
    add("v", version);
    add("debugTrace", boolText(debugTrace));
    add("chart_theme", chartTheme);
    return out;
}

// The "?" is appended unconditionally, so serverAddress must come without a query of its own. With
// lang "en" and timezone 480 the query starts "?lang=en&timezone=480".
QString ChartPageAddress::text() const
{
    QString out = serverAddress + QLatin1Char('?');
    bool first = true;
    for (const auto &[name, value] : parameters()) {
        if (!first)
            out += QLatin1Char('&');
        first = false;
        // Only the value is encoded, so names must consist of plain URL characters. The encoder
        // works on UTF-8 and returns pure ASCII, so reading it as Latin-1 loses nothing.
        out += name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return out;
}

// Follows the same rule as TimeZone::pinnedChartTimezoneId, with its inputs passed in; keep the
// two in step.
QString ChartPageAddress::timezoneIdFor(const QString &chosen, bool regionTw)
{
    if (!chosen.isEmpty())
        return chosen;
    return regionTw ? QStringLiteral("Asia/Taipei") : QString();
}

QString ChartPageAddress::storageAddressOf(const QString &configured)
{
    const QUrl url(configured.trimmed());
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    return configured.trimmed();
}

ChartPageAddress ChartPageAddress::of(MultiChartDataModel &model)
{
    // Without the focused pane the model's own configuration takes its place. The reference is an
    // alias, so the writes below land in the model.
    ChartDataModel *focused = model.pane(model.chartIndex);
    ChartConfig &config = focused ? focused->chartConfig : model.chartConfig;
    const LocalSettings &local = LocalSettings::instance();
    SessionAccess *access = SessionAccess::filled();
    // Without a session the user fields keep the defaults of UserInfo.
    const UserInfo user = access ? access->userInfo() : UserInfo{};
    config.language = local.languageUsed();
    config.theme = local.isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
    config.timezone = AppUtils::instance().timezone();
    config.splitTimezone = user.customTimezone;
    config.priceMode = AppConfigs::instance().chartPriceMode;

    ChartPageAddress address;
    address.serverAddress = AppUtils::instance().chartServerBaseUrl;
    address.lang = MultiChartDataModel::getLang(config.language);
    address.timezone = config.timezone;
    address.splitTimezone = config.splitTimezone;
    address.priceMode = MultiChartDataModel::priceModeName(config.priceMode);
    address.bigChart = model.bigChart();
    address.interval = config.interval;
    address.dateRange = config.dateRange;
    address.chartType = int(config.seriesType);
    address.multiChartType = pageCodeOf(model.chartType());
    address.chartIndex = model.chartIndex;
    address.leftToolbar = local.chartLeftToolbarParam();
    const bool regionTw = AppConfigs::instance().clientRegion == ClientRegion::tw;
    address.timezoneId = timezoneIdFor(local.chartTimezoneId(), regionTw);
    address.priceColorMode = local.chartPriceColorMode();
    const ChartSession *session = ChartSession::filled();
    address.supportBarUpdate = session && session->supportBarUpdate();
    // Taken from the model's own configuration even when a focused pane supplies the other chart
    // values.
    address.marketWatch = model.chartConfig.marketWatch;
    address.chartsStorageUrl = QBUrl::chartStorageApi;
    address.clientId = user.hostUrl;
    address.userId = user.defaultAccount;
    address.persistenceUserId = user.distinguish();
    address.version = chartPageVersion();
    address.debugTrace = user.inBlacklistLogin();
    // Compact JSON on one line. The replace handler puts U+FFFD where text is not valid UTF-8; the
    // default handler would throw. config.theme must already be set here.
    address.chartTheme = QString::fromStdString(
        SkinService::instance().chartThemePayload(config.theme).dump(-1, ' ', false, Json::error_handler_t::replace));
    return address;
}
