#include "business/chart/chart_data_model.h"

#include "business/chart/new_symbol_props.h"

#include "bridge/business_manager.h"
#include "foundation/storage/chart_meta_store.h"
#include "foundation/utils/log.h"

#include <exception>

namespace {

QString jsonText(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A stored text: none when empty; a text that does not parse is logged and is none too.
std::optional<Json> storedJson(const QString &text, const QString &what, const QString &tag)
{
    if (text.isEmpty())
        return std::nullopt;
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        Log::w(tag + QStringLiteral(" stored ") + what + QStringLiteral(" do not parse; none sent: ")
               + ChartModel::_getJsStrLog(text));
        return std::nullopt;
    }
    return parsed;
}

// A fire-and-forget run of a task whose failures stay in the log.
QCoro::Task<> detached(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::e(tag + QStringLiteral(" chart pane task failed"), e.what());
    }
}

} // namespace

ChartDataModel::ChartDataModel(ChartConfig config, mds::Clock &clock) : ChartModel(std::move(config), clock)
{
    _dataCommand = std::make_unique<ChartCommand>();
}

ChartDataModel::~ChartDataModel() = default;

std::unique_ptr<ChartDataModel> ChartDataModel::fromMultiChartModel(int chartIndex, const QString &symbol,
                                                                    const ChartModel &page, const ChartConfig *config,
                                                                    Hooks hooks, mds::Clock &clock)
{
    auto pane = std::make_unique<ChartDataModel>(ChartConfig::from(config), clock);
    pane->controller = page.controller;
    pane->_takeFlagsOf(page);
    pane->scheduler = page.scheduler;
    pane->chartIndex = chartIndex;
    pane->setSym(symbol);
    pane->onPaneChanged = std::move(hooks.onPaneChanged);
    pane->isDrawingFresh = std::move(hooks.isDrawingFresh);
    pane->touchDrawing = std::move(hooks.touchDrawing);
    return pane;
}

void ChartDataModel::setSym(const QString &value)
{
    if (value == _sym)
        return;
    _sym = value;
    lastPushedBar.reset();
    _dropPendingBarUpd();
    if (onPaneChanged)
        onPaneChanged();
}

void ChartDataModel::setChartClosed(bool value)
{
    const bool wasOpen = !chartClosed();
    ChartModel::setChartClosed(value);
    if (!value)
        return;
    clear();
    if (wasOpen && onPaneChanged)
        onPaneChanged();
}

void ChartDataModel::clear()
{
    _dropPendingBarUpd();
    ChartModel::clear();
}

std::optional<QString> ChartDataModel::currentChartSymbol() const
{
    if (!_sym.isEmpty())
        return _sym;
    return ChartModel::currentChartSymbol();
}

Json ChartDataModel::toMap() const
{
    return Json{{"chartIndex", chartIndex},
                {"sym", utf8(_sym)},
                {"interval", utf8(chartConfig.interval)},
                {"seriesType", int(chartConfig.seriesType)}};
}

void ChartDataModel::_dropPendingBarUpd()
{
    barUpdFlushTimer.reset();
    pendingBarUpds.clear();
    lastSentBarTime.reset();
    lastSentAt.reset();
}

ChartDataModel::MessageResult ChartDataModel::onMessageReceived(const QString &raw, const Json &message)
{
    if (!message.is_object())
        return {false, false};
    const auto key = message.find("key");
    if (key == message.end() || !key->is_string())
        return {false, false};
    const std::string name = key->get<std::string>();
    const Json value = message.contains("value") ? message["value"] : Json();
    if (name == "TV_WIDGET_READY") {
        _onTVReady(raw, value);
        return {true, false};
    }
    if (name == "SAVED_INDICATOR") {
        _onIndicatorSaved(raw, value);
        return {true, false};
    }
    return {false, false};
}

void ChartDataModel::_onTVReady(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag()
           + QStringLiteral(" - onTradingViewContainerReady: ") + raw);
    if (!value.is_object()) {
        Log::w(chartTag() + QStringLiteral(" TV_WIDGET_READY ignored: its value is not an object"));
        return;
    }
    _forgetAskLine();
    updateChartView();
    const auto screen = value.find("chartScreen");
    if (bigChart() && screen != value.end() && *screen == "large")
        _handleIndicator();
}

void ChartDataModel::_onIndicatorSaved(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag() + QStringLiteral(" - onIndicatorSaved: ")
           + _getJsStrLog(raw));
    if (!value.is_object() && !value.is_array()) {
        Log::w(chartTag() + QStringLiteral(" SAVED_INDICATOR ignored: its value is no indicator configuration"));
        return;
    }
    detached(
        [](QString text, int index) -> QCoro::Task<> { co_await ChartMetaStore::saveIndicator(text, index); }(
            jsonText(value), chartIndex),
        chartTag());
}

void ChartDataModel::_handleIndicator()
{
    const QString stored = ChartMetaStore::loadIndicator(chartIndex);
    const std::optional<Json> indicators = storedJson(stored, QStringLiteral("indicators"), chartTag());
    if (!indicators)
        return;
    saveStudyToLocal(stored);
    handleIndicator(QStringLiteral("load"), *indicators);
}

bool ChartDataModel::handleIndicator(const QString &type, const Json &data, CallBack callBack)
{
    if (!canRunJs()) {
        Log::d(QStringLiteral("=====handleIndicator to ") + type + QStringLiteral(" failed, ") + cantRunJsInfo()
               + QStringLiteral(", indicatorLoaded:")
               + (detector.indicatorLoaded ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('.'));
        return false;
    }
    const QString script =
        windowFunctionScript(QStringLiteral("handleIndicator"), jsonText(Json{{"type", utf8(type)}, {"data", data}}));
    const QString tag = chartTag();
    runJavaScript(script, [tag, script, callBack = std::move(callBack)] {
        Log::d(QStringLiteral("================== evaluate JavaScript OVER =======================") + tag
               + QLatin1Char('\n') + _getJsStrLog(script));
        if (callBack)
            callBack();
    });
    return true;
}

void ChartDataModel::saveStudyToLocal(const QString &indicators)
{
    const std::optional<Json> data = storedJson(indicators, QStringLiteral("indicators"), chartTag());
    if (!data)
        return;
    const QString script =
        windowFunctionScript(QStringLiteral("saveStudyToLocal"), jsonText(Json{{"idx", chartIndex}, {"data", *data}}));
    const QString tag = chartTag();
    runJavaScript(script, [tag, script] {
        Log::d(QStringLiteral("================== evaluate JavaScript OVER =======================") + tag
               + QLatin1Char('\n') + _getJsStrLog(script));
    });
}

void ChartDataModel::pushDisplayName(const QString &reason)
{
    if (!canRunJs() || _sym.isEmpty())
        return;
    Log::d(reason + QStringLiteral("+++") + chartTag() + QStringLiteral(" window.setSymbolDisplayName(") + _sym
           + QLatin1Char(')'));
    const mds::SymbolPtr symbol = BusinessManager::instance().findSymByName(_sym);
    const QString alias = NewSymbolProps::titleAliasOf(symbol.get()).value_or(QString());
    windowFunctionJudgeAndExecute(QStringLiteral("setSymbolDisplayName"),
                                  jsonText(Json{{"symbol", utf8(_sym)}, {"displayName", utf8(alias)}}));
}

QCoro::Task<> ChartDataModel::loadDrawings(QString symbol)
{
    if (!canRunJs())
        co_return;
    if (isDrawingFresh && isDrawingFresh(symbol))
        co_return;
    const std::optional<Json> shapes =
        storedJson(ChartMetaStore::loadDrawings(symbol), QStringLiteral("drawings"), chartTag());
    if (!shapes)
        co_return;
    const std::weak_ptr<int> alive = _aliveToken();
    std::vector<Json> params;
    params.push_back(Json::object());
    params.back()["symbol"] = utf8(symbol);
    params.back()["shapes"] = *shapes;
    const QString script = windowFunctionScriptWithMultiParams(QStringLiteral("setDrawings"), params);
    co_await runJavaScriptAwaited(script);
    if (!alive.expired() && touchDrawing)
        touchDrawing(symbol);
}

void ChartDataModel::onChartLoaded(const QString &frm)
{
    Q_UNUSED(frm);
    if (!canRunJs())
        return;
    detached(loadDrawings(_sym), chartTag());
}

void ChartDataModel::_onChartBecameReady()
{
    onChartLoaded(chartTag() + QStringLiteral("@CR924"));
}
