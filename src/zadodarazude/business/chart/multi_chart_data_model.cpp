#include "business/chart/multi_chart_data_model.h"

#include "business/chart/chart_command.h"
#include "business/chart/chart_session.h"

#include "bridge/business_events.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/local_settings.h"

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/corp_action.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QUuid>

#include <exception>

namespace {

const QLatin1String kPlaceholder("--");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString jsonText(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool usableSymbol(const QString &symbol)
{
    return !symbol.isEmpty() && symbol != kPlaceholder;
}

// Writes are started and not awaited: the store keeps the value at once and writes it later.
void startWrite(QCoro::Task<bool> &&task)
{
    Q_UNUSED(task);
}

QCoro::Task<> detached(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::e(tag + QStringLiteral(" chart page task failed"), e.what());
    }
}

std::optional<int> integerField(const Json &map, const char *key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int>();
}

std::optional<QString> textField(const Json &map, const char *key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A stored pane record: its object, or none when the text is no JSON object.
std::optional<Json> paneRecord(const QString &text)
{
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

int parsedIndex(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// With no session there is no user: the layout of nobody is read and written under the bare key.
QString userKey()
{
    const ChartSession *session = ChartSession::filled();
    return MultiChartDataModel::kUiKey + (session ? session->userKey() : QString());
}

QString withoutHash(const QString &symbol)
{
    QString out = symbol.trimmed();
    if (out.startsWith(QLatin1Char('#')))
        out.remove(0, 1);
    return out;
}

} // namespace

const QString MultiChartDataModel::kLayoutKey = QStringLiteral("MULTI_CHART_LAYOUT_CONFIGS");
const QString MultiChartDataModel::kUiKey = QStringLiteral("MULTI_CHART_UI_CONFIGS");

int rowsOf(MultiChartType type)
{
    return type == MultiChartType::dualVertical || type == MultiChartType::quad ? 2 : 1;
}

int columnsOf(MultiChartType type)
{
    return type == MultiChartType::dualHorizontal || type == MultiChartType::quad ? 2 : 1;
}

int pageCodeOf(MultiChartType type)
{
    return int(type) + 1;
}

QString nameOf(MultiChartType type)
{
    switch (type) {
    case MultiChartType::dualVertical: return QStringLiteral("dualVertical");
    case MultiChartType::dualHorizontal: return QStringLiteral("dualHorizontal");
    case MultiChartType::single: return QStringLiteral("single");
    case MultiChartType::quad: break;
    }
    return QStringLiteral("quad");
}

MultiChartType layoutOfCode(qint64 code)
{
    switch (code) {
    case 1: return MultiChartType::dualVertical;
    case 2: return MultiChartType::dualHorizontal;
    case 3: return MultiChartType::single;
    default: return MultiChartType::quad;
    }
}

MultiChartType multiChartTypeFromName(const QString &name)
{
    if (name == QLatin1String("dualVertical") || name == QLatin1String("dual_vertical"))
        return MultiChartType::dualVertical;
    if (name == QLatin1String("dualHorizontal") || name == QLatin1String("dual_horizontal"))
        return MultiChartType::dualHorizontal;
    if (name == QLatin1String("single"))
        return MultiChartType::single;
    return MultiChartType::quad;
}

MultiChartDataModel::MultiChartDataModel(std::optional<ChartConfig> config, mds::Clock &clock)
    : ChartModel(config ? std::move(*config) : ChartConfig::from(), clock),
      viewKey(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      storeWrites(clock)
{
    scheduler = std::make_shared<BatchQueryScheduler>(int(kMinQueryGapMs), clock);
    mds::EventBus &bus = mds::businessEventBus();
    _busSubscriptions.push_back(bus.subscribe<mds::CorpActionSchedItem>(
        nullptr, [this](const mds::CorpActionSchedItem &item) { onCorpActionApplied(item); }));
    _busSubscriptions.push_back(bus.subscribe<CorpActionScheduleEvent>(
        nullptr, [this](const CorpActionScheduleEvent &event) { onCorpActionSchedule(event); }));
    _busSubscriptions.push_back(bus.subscribe<mds::DisplayNamesChanged>(
        nullptr, [this](const mds::DisplayNamesChanged &event) { onDisplayNamesChanged(event.language); }));
}

MultiChartDataModel::~MultiChartDataModel()
{
    _barUpdatesSubscription.cancel();
    _busSubscriptions.clear();
    // Panes go first: their callbacks reach back into the page model.
    for (auto &[index, pane] : multiChart)
        if (pane)
            pane->onPaneChanged = {};
    multiChart.clear();
}

QString MultiChartDataModel::modelText() const
{
    return QStringLiteral("MultiChartDataModel#") + viewKey.left(8);
}

// ---- queries

bool MultiChartDataModel::isEmpty() const
{
    if (multiChart.empty())
        return true;
    const auto first = multiChart.find(0);
    if (first == multiChart.end())
        return false;
    return !usableSymbol(first->second->sym());
}

std::optional<QString> MultiChartDataModel::title() const
{
    const ChartDataModel *focused = curChartDataModel();
    if (!focused)
        return std::nullopt;
    return focused->sym();
}

ChartDataModel *MultiChartDataModel::curChartDataModel() const
{
    return pane(chartIndex);
}

ChartDataModel *MultiChartDataModel::pane(int index) const
{
    const auto it = multiChart.find(index);
    return it == multiChart.end() ? nullptr : it->second.get();
}

bool MultiChartDataModel::canExecuteCommands(std::optional<int> index) const
{
    const auto paneCan = [](const ChartDataModel &pane) {
        return pane._dataCommand ? pane._dataCommand->canExecuteCommands() : ChartCommand::serviceCanExecuteCommands();
    };
    if (index) {
        const ChartDataModel *found = pane(*index);
        return !found || paneCan(*found);
    }
    for (const auto &[i, p] : multiChart)
        if (!paneCan(*p))
            return false;
    return true;
}

// ---- layout and focus

void MultiChartDataModel::setChartType(MultiChartType value)
{
    if (value == _chartType)
        return;
    _chartType = value;
    _saveChartUICfg();
}

void MultiChartDataModel::setChartIndex(int value)
{
    if (value == chartIndex)
        return;
    chartIndex = value;
    _saveChartUICfg();
}

// ---- symbols in panes

std::unique_ptr<ChartDataModel> MultiChartDataModel::_makePane(int index, const QString &symbol,
                                                               const ChartConfig *config)
{
    ChartDataModel::Hooks hooks;
    hooks.onPaneChanged = [this, index] {
        syncBarSubscriptions(modelText() + QStringLiteral("@onPaneChanged:chart-") + QString::number(index));
    };
    const std::weak_ptr<DrawingSyncTracker> tracker = drawingSyncTracker;
    hooks.isDrawingFresh = [tracker](const QString &s) {
        const auto t = tracker.lock();
        return t && t->isFresh(s);
    };
    hooks.touchDrawing = [tracker](const QString &s) {
        if (const auto t = tracker.lock())
            t->touch(s);
    };
    return ChartDataModel::fromMultiChartModel(index, symbol, *this, config ? config : &chartConfig,
                                               std::move(hooks), _clock);
}

void MultiChartDataModel::_onNewSymbol(int index, const QString &symbol, const std::optional<QString> &interval)
{
    removedChartIndexes.erase(index);
    scheduler->cancelFor(index);
    chartTitles.insert(symbol);

    std::unique_ptr<ChartDataModel> old;
    if (const auto it = multiChart.find(index); it != multiChart.end()) {
        old = std::move(it->second);
        multiChart.erase(it);
    }
    const QString oldSymbol = old ? old->sym() : QString();
    if (old) {
        // The old pane goes quietly: the new one re-syncs the subscriptions below.
        old->onPaneChanged = {};
        old->clear();
    }

    std::unique_ptr<ChartDataModel> created = _makePane(index, symbol, old ? &old->chartConfig : &chartConfig);
    ChartDataModel &pane = *created;
    multiChart[index] = std::move(created);
    detached(pane.loadDrawings(symbol), chartTag());

    LocalSettings &local = LocalSettings::instance();
    if (!old) {
        if (const std::optional<QStringList> stored = SpUtils::instance().getListString(userKey())) {
            for (qsizetype i = 2; i < stored->size(); ++i) {
                const std::optional<Json> record = paneRecord(stored->at(i));
                if (record && integerField(*record, "chartIndex") == index && textField(*record, "sym") == symbol)
                    local.loadChartSettingsFrom(*record, index);
            }
        }
    }
    if (interval) {
        pane.chartConfig.initByInterval(*interval);
        local.saveChartSettings(pane.chartConfig, index);
    } else if (!old) {
        local.syncChartSettingsTo(pane.chartConfig, index);
    }

    hiddenChartTitles.erase(index);
    if (oldSymbol != symbol) {
        _removeChartTitle(oldSymbol);
        _saveChartUICfg();
    }
    syncBarSubscriptions(modelText() + QStringLiteral("@_onNewSymbol:chart-") + QString::number(index));
}

void MultiChartDataModel::_removeChartTitle(const QString &symbol)
{
    for (const auto &[index, pane] : multiChart)
        if (pane->sym() == symbol)
            return;
    chartTitles.erase(symbol);
}

void MultiChartDataModel::changeChartSymbol(int index, const QString &symbol, const QString &source,
                                            const std::optional<QString> &interval)
{
    _onNewSymbol(index, symbol, interval);
    if (ChartDataModel *p = pane(index))
        queryChartCommandBy(symbol, index, p->chartConfig, source, true);
}

void MultiChartDataModel::addNewSymbol(int index, const QString &symbol, const QString &source, bool query,
                                       std::function<void(bool)> openBigChartCallback)
{
    if (openBigChartCallback)
        openBigChart = std::move(openBigChartCallback);
    _onNewSymbol(index, symbol, std::nullopt);
    if (query)
        if (ChartDataModel *p = pane(index))
            queryChartCommandBy(symbol, index, p->chartConfig, source);
}

void MultiChartDataModel::queryChartCommandBy(const QString &symbol, int index, ChartConfig &config,
                                              const QString &source, bool loadAnother)
{
    config.reconcileToInterval();
    if (ChartDataModel *p = pane(index)) {
        ChartQuery query;
        query.sym = symbol;
        query.days = config.days;
        query.from = source;
        query.groupSize = config.groupSize;
        query.type = config.type;
        query.loadAnother = loadAnother;
        query.enqueue = true;
        p->queryChartCommand(std::move(query));
    }
    syncBarSubscriptions(source);
}

void MultiChartDataModel::removeChartSymbol(int index, const QString &symbol, bool keepChartSettings)
{
    _removeChartTitle(symbol);
    if (!keepChartSettings)
        LocalSettings::instance().saveChartSettings(chartConfig, index, true);
    _saveChartUICfg();
    syncBarSubscriptions(modelText() + QStringLiteral("@removeChartSymbol:chart-") + QString::number(index));
}

void MultiChartDataModel::removeChartFromView(int index)
{
    if (multiChart.count(index))
        return;
    removedChartIndexes.insert(index);
    if (canRunJs()) {
        const QString argument = QStringLiteral("{\"chartIndex\":%1}").arg(index);
        Log::i(chartTag() + QStringLiteral(" removeChartFromView: ")
               + _getJsStrLog(windowFunctionScript(QStringLiteral("removeChart"), argument)));
        windowFunctionJudgeAndExecute(QStringLiteral("removeChart"), argument);
    } else {
        Log::i(QStringLiteral("removeChartFromView skipped for chart") + QString::number(index) + QStringLiteral(" - ")
               + cantRunJsInfo());
    }
}

std::unique_ptr<ChartDataModel> MultiChartDataModel::takePane(int index)
{
    const auto it = multiChart.find(index);
    if (it == multiChart.end())
        return nullptr;
    std::unique_ptr<ChartDataModel> taken = std::move(it->second);
    multiChart.erase(it);
    taken->onPaneChanged = {};
    taken->clear();
    return taken;
}

// ---- fan-out

void MultiChartDataModel::updateChartBarData(const mds::MarketData &quote, std::optional<int> askCode,
                                             std::optional<int> bidCode)
{
    if (!quote.symbol)
        return;
    const QString &name = quote.symbol->code;
    for (auto &[index, p] : multiChart)
        if (p->sym() == name)
            p->updateChartBarData(quote, askCode.value_or(2), bidCode.value_or(2));
}

void MultiChartDataModel::addAskPriceLine(double price, const QString &symbol)
{
    for (auto &[index, p] : multiChart)
        if (p->sym() == symbol)
            p->addAskPriceLine(price);
}

void MultiChartDataModel::removeAskPriceLine(std::optional<int> index)
{
    if (!index) {
        for (auto &[i, p] : multiChart)
            p->removeAskPriceLine();
    } else if (ChartDataModel *p = pane(*index)) {
        p->removeAskPriceLine();
    }
}

void MultiChartDataModel::removeAllOrderLines(std::optional<int> index)
{
    if (!index) {
        for (auto &[i, p] : multiChart)
            p->removeAllOrderLines();
    } else if (ChartDataModel *p = pane(*index)) {
        p->removeAllOrderLines();
    }
}

void MultiChartDataModel::removeAllTicketLines(std::optional<int> index)
{
    if (!index) {
        for (auto &[i, p] : multiChart)
            p->removeAllTicketLines();
    } else if (ChartDataModel *p = pane(*index)) {
        p->removeAllTicketLines();
    }
}

void MultiChartDataModel::addAllOrderLines(const QString &symbol, const std::vector<ChartPanelOrder> &orders)
{
    for (auto &[index, p] : multiChart)
        if (p->sym() == symbol)
            p->addAllOrderLines(orders);
}

void MultiChartDataModel::addAllTicketLines(const QString &symbol, const std::vector<ChartPanelTicket> &tickets)
{
    for (auto &[index, p] : multiChart)
        if (p->sym() == symbol)
            p->addAllTicketLines(tickets);
}

void MultiChartDataModel::reloadChartBars(const QString &source, bool barsMissing, bool checkMask)
{
    for (auto &[index, p] : multiChart) {
        if (checkMask && p->reloadRequested)
            continue;
        p->reloadChartBars(source, barsMissing);
    }
}

// ---- history replies, live bars, re-sync

std::map<qint64, qint64> &MultiChartDataModel::_r3LastLoggedAt()
{
    static std::map<qint64, qint64> loggedAt;
    return loggedAt;
}

std::pair<bool, std::optional<int>> MultiChartDataModel::updateByChartHis(const mds::ChartData &message)
{
    std::optional<bool> answer;
    std::optional<int> matched;
    const QString &sym = message.request.sym;
    for (auto &[index, p] : multiChart) {
        if (p->sym() != sym || !p->isHisReqChart(message))
            continue;
        answer = p->updateByChartHis(message);
        matched = index;
    }
    if (matched)
        return {*answer, matched};

    const qint64 reqId = message.request.reqId;
    const qint64 now = _clock.nowMs();
    std::map<qint64, qint64> &logged = _r3LastLoggedAt();
    for (auto it = logged.begin(); it != logged.end();)
        it = (now - it->second) / 1000 > 30 ? logged.erase(it) : std::next(it);
    bool log = true;
    if (reqId != 0) {
        const auto it = logged.find(reqId);
        log = it == logged.end() || (now - it->second) / 1000 >= 5;
        if (log)
            logged[reqId] = now;
    }
    if (log) {
        bool shown = false;
        QStringList active;
        for (const auto &[index, p] : multiChart) {
            shown = shown || p->sym() == sym;
            active << QString::number(index) + QLatin1Char(':') + QString::number(p->chartData.request.reqId)
                          + QLatin1Char('/') + p->chartData.request.sym;
        }
        const QString tag = !sym.isEmpty() && !shown ? QStringLiteral("R3:cross-instance")
                                                     : QStringLiteral("R3:stale-reqId");
        Log::w(tag + QStringLiteral(" MultiChartDataModel updateByChartHis no-match: incoming reqId=")
               + QString::number(reqId) + QStringLiteral(" sym=") + sym + QStringLiteral(" type=")
               + QString::number(int(message.request.type)) + QStringLiteral(" days=")
               + QString::number(message.request.days) + QStringLiteral(" groupSize=")
               + QString::number(message.request.groupSize) + QStringLiteral("; active=")
               + active.join(QLatin1Char(',')));
    }
    return {true, std::nullopt};
}

void MultiChartDataModel::syncBarSubscriptions(const QString &source)
{
    std::vector<ChartBarSubscriber::Pair> wanted;
    for (const auto &[index, p] : multiChart)
        if (!p->chartClosed() && usableSymbol(p->sym()))
            wanted.emplace_back(1, p->sym());
    barSubscriber.reconcile(wanted, source);
    if (ChartCommand::supportBarUpdate())
        _listenBarUpdates();
    else
        _stopBarUpdates();
}

void MultiChartDataModel::_listenBarUpdates()
{
    if (_barUpdatesSubscription.active())
        return;
    _barUpdatesSubscription = mds::businessEventBus().subscribe<mds::BarIngestResult>(
        nullptr, [this](const mds::BarIngestResult &result) { onChartBarIngested(result); });
}

void MultiChartDataModel::_stopBarUpdates()
{
    _barUpdatesSubscription.cancel();
}

void MultiChartDataModel::onChartBarIngested(const mds::BarIngestResult &result)
{
    if (result.update.symbol.isEmpty() || result.isEmpty() || !ChartCommand::supportBarUpdate())
        return;
    for (auto &[index, p] : multiChart)
        if (p->sym() == result.update.symbol)
            p->pushLiveBar(result.isQuote, result.minuteKey);
}

void MultiChartDataModel::reFire(const QString &source)
{
    syncBarSubscriptions(source);
    std::vector<int> indexes;
    for (const auto &[index, p] : multiChart)
        indexes.push_back(index);
    for (const int index : indexes) {
        ChartDataModel *p = pane(index);
        if (!p)
            continue;
        const mds::ChartRequest &request = p->chartData.request;
        const bool otherSymbol = !p->sym().isEmpty() && request.sym != p->sym();
        const bool needs = request.reqId == 0 || otherSymbol || request.interval != p->chartConfig.interval;
        if (needs && canExecuteCommands(index))
            queryChartCommandBy(p->sym(), index, p->chartConfig, source, otherSymbol);
    }
}

// ---- page state

void MultiChartDataModel::_setFlag(bool value, bool loaded)
{
    int &generation = loaded ? loadedGeneration : readyGeneration;
    const int mine = ++generation;
    const bool other = loaded ? chartReady() : wrapperLoaded();
    const bool current = loaded ? wrapperLoaded() : chartReady();
    const bool push = value && other && value != current;
    const std::weak_ptr<int> alive = _aliveToken();
    detached(pushChartSettings(push,
                               [this, alive, mine, value, loaded] {
                                   if (alive.expired())
                                       return;
                                   if ((loaded ? loadedGeneration : readyGeneration) != mine)
                                       return;
                                   const bool now = loaded ? wrapperLoaded() : chartReady();
                                   if (now != value)
                                       for (auto &[index, p] : multiChart) {
                                           if (loaded)
                                               p->setWrapperLoaded(value);
                                           else
                                               p->setChartReady(value);
                                       }
                                   if (loaded)
                                       ChartModel::setWrapperLoaded(value);
                                   else
                                       ChartModel::setChartReady(value);
                               }),
             chartTag());
}

void MultiChartDataModel::setChartReady(bool value)
{
    _setFlag(value, false);
}

void MultiChartDataModel::setWrapperLoaded(bool value)
{
    _setFlag(value, true);
}

void MultiChartDataModel::chartController(std::shared_ptr<WrapperController> value)
{
    controller = value;
    for (auto &[index, p] : multiChart)
        p->controller = value;
}

bool MultiChartDataModel::onRestartWebServer(const QUrl &initialAddress, bool forceReload)
{
    if (forceReload) {
        setWrapperLoaded(false);
        setChartReady(false);
        if (controller)
            controller->loadRequest(initialAddress);
    }
    bool all = true;
    for (auto &[index, p] : multiChart)
        all = p->ChartModel::onRestartWebServer() && all;
    return all;
}

void MultiChartDataModel::setMarketWatchState(const QString &state)
{
    if (canRunJs())
        windowFunctionJudgeAndExecute(QStringLiteral("setMarketWatchState"), state);
    else
        Log::i(QStringLiteral("=====setMarketWatchState ") + state + QStringLiteral(" failed, ") + cantRunJsInfo()
               + QStringLiteral(". from:") + QStringLiteral("ChartPanel"));
}

// ---- corporate actions and display names

void MultiChartDataModel::onCorpActionApplied(const mds::CorpActionSchedItem &item)
{
    const QString symbol = withoutHash(item.symbol);
    if (symbol.isEmpty())
        return;
    for (auto &[index, p] : multiChart) {
        if (withoutHash(p->sym()) != symbol)
            continue;
        if (Log::saveLogs())
            Log::print(chartTag() + QStringLiteral(" reloading ") + p->chartTag() + QStringLiteral(" after ")
                           + item.toString(),
                       true);
        p->reloadChartBars(modelText() + QStringLiteral("@onCorpActionApplied@") + item.event.toLower()
                           + QLatin1Char('@'));
    }
}

void MultiChartDataModel::onCorpActionSchedule(const CorpActionScheduleEvent &event)
{
    if (event.items.empty())
        return;
    for (auto &[index, p] : multiChart)
        p->showSplitMarkers();
}

void MultiChartDataModel::onDisplayNamesChanged(const QString &languageCode)
{
    for (auto &[index, p] : multiChart)
        p->pushDisplayName(QStringLiteral("DisplayNamesChanged(") + languageCode + QLatin1Char(')'));
}

// ---- layout

void MultiChartDataModel::loadChartUICfg()
{
    SpUtils &store = SpUtils::instance();
    const QStringList user = store.getListString(userKey()).value_or(QStringList());
    const QStringList device = store.getListString(kLayoutKey).value_or(QStringList());
    const bool devicePresent = device.size() >= 2;
    if (user.size() < 2) {
        if (devicePresent) {
            _chartType = multiChartTypeFromName(device.at(0));
            chartIndex = parsedIndex(device.at(1));
        }
        _applyWlChartPreset(devicePresent);
    } else {
        const QStringList &head = devicePresent ? device : user;
        _chartType = multiChartTypeFromName(head.at(0));
        chartIndex = parsedIndex(head.at(1));
        LocalSettings &local = LocalSettings::instance();
        for (qsizetype i = 2; i < user.size(); ++i) {
            const std::optional<Json> record = paneRecord(user.at(i));
            if (!record)
                continue;
            const std::optional<int> index = integerField(*record, "chartIndex");
            const std::optional<QString> symbol = textField(*record, "sym");
            if (!index || !symbol || !usableSymbol(*symbol))
                continue;
            local.loadChartSettingsFrom(*record, *index);
            if (*index >= 0 && *index < paneCount()) {
                const std::optional<ChartConfig> config = chartConfig.fromMap(*record);
                std::unique_ptr<ChartDataModel> created = _makePane(*index, *symbol, config ? &*config : nullptr);
                if (!config)
                    created->chartConfig = ChartConfig::from();
                multiChart[*index] = std::move(created);
            } else {
                hiddenChartTitles[*index] = *symbol;
            }
        }
    }
    if (chartIndex < 0 || chartIndex >= paneCount())
        chartIndex = 0;
    if (!devicePresent)
        startWrite(store.setListString(kLayoutKey, {nameOf(_chartType), QString::number(chartIndex)}));
}

void MultiChartDataModel::_applyWlChartPreset(bool devicePresent)
{
    const std::optional<WlChartCfg> preset = AppConfigs::instance().whiteLabelConfigs.chartCfg();
    if (!preset)
        return;
    if (!devicePresent)
        _chartType = multiChartTypeFromName(preset->chartType);
    for (int i = 0; i < int(preset->syms.size()) && i < 4; ++i) {
        const QString &symbol = preset->syms.at(i);
        if (i < paneCount()) {
            std::unique_ptr<ChartDataModel> created = _makePane(i, symbol, nullptr);
            created->chartConfig = ChartConfig::from();
            ChartDataModel &p = *created;
            multiChart[i] = std::move(created);
            detached(p.loadDrawings(symbol), chartTag());
        } else if (devicePresent) {
            hiddenChartTitles[i] = symbol;
        }
    }
}

void MultiChartDataModel::_saveChartUICfg()
{
    SpUtils &store = SpUtils::instance();
    const QString key = userKey();
    const QStringList user = store.getListString(key).value_or(QStringList());
    const int storedFocus = chartIndex < 0 || chartIndex >= paneCount() ? 0 : chartIndex;
    startWrite(store.setListString(kLayoutKey, {nameOf(_chartType), QString::number(storedFocus)}));

    QStringList next = user.size() >= 2 ? user.mid(0, 2) : QStringList{nameOf(_chartType), QString::number(chartIndex)};
    std::map<int, Json> records;
    for (qsizetype i = 2; i < user.size(); ++i) {
        const std::optional<Json> record = paneRecord(user.at(i));
        if (!record)
            continue;
        if (const std::optional<int> index = integerField(*record, "chartIndex"))
            records[*index] = *record;
    }
    for (auto it = records.begin(); it != records.end();) {
        const auto hidden = hiddenChartTitles.find(it->first);
        const bool keep = it->first >= paneCount()
                          || (hidden != hiddenChartTitles.end() && hidden->second
                              && textField(it->second, "sym") == *hidden->second);
        it = keep ? std::next(it) : records.erase(it);
    }
    for (const auto &[index, p] : multiChart)
        if (!p->sym().isEmpty())
            records[index] = p->toMap();
    for (int index = 0; index < 4 && !hiddenChartTitles.empty(); ++index) {
        const auto hidden = hiddenChartTitles.find(index);
        if (hidden == hiddenChartTitles.end() || !hidden->second || hidden->second->isEmpty())
            continue;
        const auto record = records.find(index);
        if (record != records.end() && textField(record->second, "sym") == *hidden->second)
            continue;
        records[index] = Json{{"chartIndex", index}, {"sym", utf8(*hidden->second)}};
    }
    for (const auto &[index, record] : records)
        next << jsonText(record);
    startWrite(store.setListString(key, next));
}

std::optional<MultiChartDataModel::SavedLayout> MultiChartDataModel::storedLayout()
{
    SpUtils &store = SpUtils::instance();
    const QStringList user = store.getListString(userKey()).value_or(QStringList());
    const QStringList device = store.getListString(kLayoutKey).value_or(QStringList());
    const bool devicePresent = device.size() >= 2;
    if (!devicePresent && user.size() < 2)
        return std::nullopt;
    const QStringList &head = devicePresent ? device : user;
    SavedLayout layout;
    layout.type = multiChartTypeFromName(head.at(0));
    layout.focusedIndex = parsedIndex(head.at(1));
    const int count = paneCountOf(layout.type);
    if (layout.focusedIndex < 0 || layout.focusedIndex >= count)
        layout.focusedIndex = 0;
    for (qsizetype i = 2; i < user.size(); ++i) {
        const std::optional<Json> record = paneRecord(user.at(i));
        const std::optional<int> index = record ? integerField(*record, "chartIndex") : std::nullopt;
        const std::optional<QString> symbol = record ? textField(*record, "sym") : std::nullopt;
        if (!index || !symbol || !usableSymbol(*symbol))
            continue;
        (*index >= 0 && *index < count ? layout.panes : layout.hiddenPanes)[*index] = *symbol;
    }
    return layout;
}

void MultiChartDataModel::_updateChartLayoutType(const Json &value)
{
    if (const std::optional<int> code = integerField(value, "multiChartType"))
        setChartType(layoutOfCode(*code));
}

void MultiChartDataModel::_updateChartFocusedIndex(const Json &message)
{
    if (const std::optional<int> index = integerField(message, "chartIndex"))
        setChartIndex(*index);
}

void MultiChartDataModel::_askAction(ChartAction action, std::optional<int> index, std::optional<QString> symbol) const
{
    if (updateByAction)
        updateByAction(action, index, std::move(symbol), std::nullopt);
}

void MultiChartDataModel::_onMultiChartTypeChanged(const Json &value)
{
    const std::optional<int> code = integerField(value, "multiChartType");
    if (!code)
        return;
    const MultiChartType next = layoutOfCode(*code);
    if (next == _chartType)
        return;
    for (int index = paneCountOf(next); index < paneCount(); ++index) {
        ChartDataModel *p = pane(index);
        if (p)
            p->setChartClosed(true);  // clears it, and an open pane re-syncs the subscriptions
        hiddenChartTitles[index] = p ? std::optional<QString>(p->sym()) : std::nullopt;
    }
    _askAction(ChartAction::retractFromMaximum);
}

void MultiChartDataModel::_onSendOrderEntryPosition(const Json &message)
{
    const MultiChartType before = _chartType;
    _updateChartLayoutType(message.is_object() && message.contains("value") ? message["value"] : Json());
    _updateChartFocusedIndex(message);
    if (_chartType == before)
        return;
    _askAction(ChartAction::updateBsBtnPos);
    bool query = false;
    for (int index = paneCountOf(before); index < paneCount(); ++index) {
        const auto hidden = hiddenChartTitles.find(index);
        const std::optional<QString> symbol = hidden == hiddenChartTitles.end() ? std::nullopt : hidden->second;
        _askAction(ChartAction::addChartBack, index, symbol);
        query = query || (symbol && usableSymbol(*symbol));
    }
    if (query)
        mds::businessEventBus().fire(WSMsgType::crownQuery);
}

void MultiChartDataModel::_onFocusChartChanged(const Json &message)
{
    _updateChartLayoutType(message.is_object() && message.contains("value") ? message["value"] : Json());
    _updateChartFocusedIndex(message);
}

void MultiChartDataModel::_onChartAdded(const Json &message)
{
    _updateChartLayoutType(message.is_object() && message.contains("value") ? message["value"] : Json());
    const std::optional<int> index = integerField(message, "chartIndex");
    if (!index)
        return;
    const ChartDataModel *p = pane(*index);
    if (!p || p->chartDataPushCount == 0)
        _askAction(ChartAction::updateAbPrice, *index);
}

// ---- clear

void MultiChartDataModel::stopBusListeners()
{
    _busSubscriptions.clear();
}

void MultiChartDataModel::clear()
{
    // What the page asked to keep in its last half second is kept too.
    storeWrites.flush();
    scheduler->cancelAll();
    for (auto &[index, p] : multiChart) {
        p->onPaneChanged = {};
        p->clear();
    }
    multiChart.clear();
    chartTitles.clear();
    removedChartIndexes.clear();
    _stopBarUpdates();
    stopBusListeners();
    barSubscriber.releaseAll();
    ChartModel::clear();
}
