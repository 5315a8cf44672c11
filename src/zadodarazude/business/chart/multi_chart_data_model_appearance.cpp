// The chart page's theme, language, time zones and price mode: pushed to the page when they
// differ from what the page was told, and recorded in the page's and every pane's configuration.
// The application's settings win over the page's reports.
#include "business/chart/multi_chart_data_model.h"

#include "business/chart/time_zone.h"

#include "foundation/utils/log.h"
#include "state/local_settings.h"
#include "themes/skin_service.h"

#include <QDateTime>

namespace {

const QString kTag = QStringLiteral("chart-all");

// Dumps on one line without indentation. The replace handler puts a substitution character where a
// string holds invalid UTF-8; the default handler would throw there and the push to the page would
// be lost.
QString jsonText(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

// Case b leaves the switch instead of returning, so it shares the last return with a value outside
// the three names, and the page is always given a usable mode.
QString MultiChartDataModel::priceModeName(mds::OHLCPriceMode mode)
{
    switch (mode) {
    case mds::OHLCPriceMode::a: return QStringLiteral("a");
    case mds::OHLCPriceMode::ab: return QStringLiteral("ab");
    case mds::OHLCPriceMode::b: break;
    }
    return QStringLiteral("b");
}

// The language code the page understands. Only zhHK is mapped by hand, to "zh_TW". Both the
// changeLang call and the comparison in _updateChartLanguage go through here, so the two sides use
// the same spelling.
QString MultiChartDataModel::getLang(MultiLanguage language)
{
    return language.value() == MultiLanguage::zhHK ? QStringLiteral("zh_TW") : language.languageCode();
}

void MultiChartDataModel::updateChartTheme(const QString &theme, const QString &source)
{
    SkinService &skins = SkinService::instance();
    const QString skin = skins.activeSkinName.value();
    // Returning before anything is recorded matters: the configuration keeps the old theme, so the
    // next updateChartUI still sees a difference and tries again. The other push methods here
    // follow the same rule.
    if (!canRunJs()) {
        Log::i(QStringLiteral("=====changeTheme to ") + theme + QStringLiteral(" + ") + skin + QStringLiteral(" failed, ")
               + cantRunJsInfo() + QStringLiteral(". from:") + source);
        return;
    }
    const QString payload = jsonText(skins.chartThemePayload(theme));
    Log::i(QStringLiteral("================== evaluate JavaScript runJs ") + kTag + QStringLiteral("===>>> ")
           + _getJsStrLog(windowFunctionScript(QStringLiteral("applyThemeTokens"), payload))
           + QStringLiteral(", from:") + source);
    windowFunctionJudgeAndExecute(QStringLiteral("applyThemeTokens"), payload);
    // Theme and skin are recorded together because updateChartUI compares both: a new skin under
    // an unchanged theme must still be sent.
    chartConfig.theme = theme;
    chartConfig.skin = skin;
    for (auto &[index, p] : multiChart) {
        p->chartConfig.theme = theme;
        p->chartConfig.skin = skin;
    }
    // The price colour mode is not recorded in this method or the next, so there is nothing to
    // compare it with; it simply follows each theme that is pushed.
    updatePriceColorMode();
}

void MultiChartDataModel::updatePriceColorMode()
{
    if (!canRunJs()) {
        Log::i(QStringLiteral("=====setPriceColorMode failed, ") + cantRunJsInfo() + QStringLiteral(". from:")
               + QStringLiteral("updateChartTheme"));
        return;
    }
    windowFunctionJudgeAndExecute(QStringLiteral("setPriceColorMode"), LocalSettings::instance().chartPriceColorMode());
}

// Sends the language only when the recorded one differs from both the application's and the
// requested one, then records it for the page and the panes. It is reached from updateChartUI and
// from the page's own theme and time-zone reports.
void MultiChartDataModel::updateChartLanguage(MultiLanguage language, const QString &source)
{
    const QString code = getLang(language);
    if (!canRunJs()) {
        Log::i(QStringLiteral("=====changeLang to ") + code + QStringLiteral(" failed, ") + cantRunJsInfo()
               + QStringLiteral(". from:") + source);
        return;
    }
    const MultiLanguage app = LocalSettings::instance().languageUsed();
    const MultiLanguage recorded = chartConfig.language;
    const QString names = QStringLiteral(", appLang=") + app.code() + QStringLiteral(", curLang=") + recorded.code()
                          + QStringLiteral(", newLang=") + language.code();
    // One match is enough to skip. With "en" recorded and "en" in the application, a request for
    // another language is dropped; with "en" recorded and both others at zhHK, the call goes out
    // as "zh_TW".
    if (recorded.value() == app.value() || recorded.value() == language.value()) {
        Log::d(QStringLiteral("changeLang ") + kTag + QStringLiteral(" skipped: the recorded language is already in sync")
               + names + QStringLiteral(", from:") + source);
        return;
    }
    Log::i(QStringLiteral("================== evaluate JavaScript runJs ") + kTag + QStringLiteral("===>>> ")
           + windowFunctionScript(QStringLiteral("changeLang"), code) + QStringLiteral(", from:") + source + names);
    windowFunctionJudgeAndExecute(QStringLiteral("changeLang"), code);
    chartConfig.language = language;
    for (auto &[index, p] : multiChart)
        p->chartConfig.language = language;
}

// Checks the language that came with a page report. When it is not the application's, the
// application's language is sent back, never the reported one. A report without a non-empty text
// at value.lang is ignored silently.
void MultiChartDataModel::_updateChartLanguage(const Json &message, const QString &source)
{
    const auto value = message.find("value");
    if (value == message.end() || !value->is_object())
        return;
    const auto lang = value->find("lang");
    if (lang == value->end() || !lang->is_string() || lang->get<std::string>().empty())
        return;
    const MultiLanguage app = LocalSettings::instance().languageUsed();
    // Compared in the page's codes, not as enum values: an application set to zhHK gives "zh_TW",
    // so a page reporting "zh_TW" counts as in step.
    if (getLang(app) != QString::fromStdString(lang->get<std::string>()))
        updateChartLanguage(app, QStringLiteral("_updateChartLanguage<-") + source);
}

// Notes the offset without telling the page. The panes get the same number as the page because
// they share its one time zone.
void MultiChartDataModel::_recordTimeZone(int minutes)
{
    chartConfig.timezone = minutes;
    for (auto &[index, p] : multiChart)
        p->chartConfig.timezone = minutes;
}

// Turns an offset in minutes into a zone id, sends it and records the offset. It can suspend while
// the local zone is looked up, so a caller that touches the model afterwards needs its own alive
// check, as updateChartUI has.
QCoro::Task<> MultiChartDataModel::updateChartTimeZone(int minutes)
{
    // A pinned zone reached the page with its address; only the offset is noted, so that the
    // next updateChartUI does not send it again.
    if (!TimeZone::pinnedChartTimezoneId().isEmpty()) {
        _recordTimeZone(minutes);
        co_return;
    }
    if (!canRunJs()) {
        // Needed only for the wording of the log line. The offset comes in seconds, so a zone two
        // hours ahead gives 7200 / 60 = 120, which is then compared with the requested minutes.
        const int local = QDateTime::fromMSecsSinceEpoch(_clock.nowMs(), Qt::LocalTime).offsetFromUtc() / 60;
        Log::i((minutes == local ? QStringLiteral("=====changeTimeZone/changeLocalTimeZone to ")
                                 : QStringLiteral("=====changeTimeZone to "))
               + QString::number(minutes) + QStringLiteral(" failed, ") + cantRunJsInfo() + QLatin1Char('.'));
        co_return;
    }
    // Taken before the suspension, since the model may be destroyed while the lookup runs. The
    // weak token lives in the coroutine frame and can be asked without touching the model; no
    // member may be used before that check.
    const std::weak_ptr<int> alive = _aliveToken();
    std::optional<QString> id = co_await TimeZone::getLocalTimezone(minutes);
    if (alive.expired())
        co_return;
    // The local lookup comes first, and the id derived from the offset alone is the fallback when
    // it has no answer.
    if (!id)
        id = TimeZone::getTimezoneId(minutes);
    if (id) {
        Log::i(QStringLiteral("================== evaluate JavaScript runJs @updateChartTimeZone ") + kTag
               + QStringLiteral("===>>> ") + windowFunctionScript(QStringLiteral("changeLocalTimeZone"), *id));
        windowFunctionJudgeAndExecute(QStringLiteral("changeLocalTimeZone"), *id);
    }
    // Recorded even when neither lookup found an id and nothing was sent; otherwise each
    // updateChartUI would repeat the same fruitless lookup.
    _recordTimeZone(minutes);
}

void MultiChartDataModel::updateSplitTimezone(int value)
{
    if (!canRunJs()) {
        Log::i(QStringLiteral("=====changeSplitTimezone to ") + QString::number(value) + QStringLiteral(" failed, ")
               + cantRunJsInfo() + QLatin1Char('.'));
        return;
    }
    // The page function takes its argument as text, so the same decimal string serves the log and
    // the call.
    const QString text = QString::number(value);
    Log::i(QStringLiteral("================== evaluate JavaScript runJs @updateSplitTimezone ") + kTag
           + QStringLiteral("===>>> ") + windowFunctionScript(QStringLiteral("changeSplitTimezone"), text));
    windowFunctionJudgeAndExecute(QStringLiteral("changeSplitTimezone"), text);
    chartConfig.splitTimezone = value;
    for (auto &[index, p] : multiChart)
        p->chartConfig.splitTimezone = value;
}

void MultiChartDataModel::updateChartPriceMode(mds::OHLCPriceMode mode)
{
    const QString name = priceModeName(mode);
    if (!canRunJs()) {
        Log::i(QStringLiteral("=====updateChartPriceMode to ") + name + QStringLiteral(" failed, ") + cantRunJsInfo()
               + QLatin1Char('.'));
        return;
    }
    Log::i(QStringLiteral("================== evaluate JavaScript runJs @updateChartPriceMode ") + kTag
           + QStringLiteral("===>>> ") + windowFunctionScript(QStringLiteral("setPriceMode"), name));
    windowFunctionJudgeAndExecute(QStringLiteral("setPriceMode"), name);
    // Recorded after the call and in every pane, so that the comparison in updateChartUI is quiet
    // until the setting changes again.
    chartConfig.priceMode = mode;
    for (auto &[index, p] : multiChart)
        p->chartConfig.priceMode = mode;
}

// Compares the recorded configuration with the application's and pushes just the parts that
// differ, in the order theme, time zone, split time zone, price mode, language. When nothing
// differs, the page gets no call.
QCoro::Task<> MultiChartDataModel::updateChartUI()
{
    // One snapshot serves the whole run, including the steps after the suspension; a setting
    // changed meanwhile is picked up by the next call.
    const ChartConfig app = ChartConfig::from();
    // Kept in a variable because updateChartTheme overwrites the recorded theme and skin.
    // Comparing again at the language step would find them equal and send the language as well.
    const bool themeDiffers = chartConfig.theme != app.theme || chartConfig.skin != app.skin;
    if (themeDiffers)
        updateChartTheme(app.theme, QStringLiteral("updateChartUI"));
    const bool zoneDiffers = chartConfig.timezone != app.timezone;
    if (zoneDiffers) {
        // The awaited method returns normally when the model has died, so its own check does not
        // protect this one. The token is taken here again and tested before the next member is
        // read.
        const std::weak_ptr<int> alive = _aliveToken();
        co_await updateChartTimeZone(app.timezone);
        if (alive.expired())
            co_return;
    }
    if (chartConfig.splitTimezone != app.splitTimezone)
        updateSplitTimezone(app.splitTimezone);
    if (chartConfig.priceMode != app.priceMode)
        updateChartPriceMode(app.priceMode);
    // The page's theme and time-zone reports carry its language; their check settles it.
    if (!themeDiffers && !zoneDiffers && chartConfig.language.value() != app.language.value())
        updateChartLanguage(app.language, QStringLiteral("updateChartUI"));
}
