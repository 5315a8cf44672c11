/*
 * Runs the main window's chart panes: which symbol each shows, its prices, its order and ticket
 * lines, and its buy/sell buttons. Symbol changes go through onSymbolEdited() or onSymbolDelete(),
 * which update the subscriptions in panelSymbols first and then the charts and price rows in
 * _updateChartPanel(). charts.multiChart, symbolModels, expandBsBtnByChart and _unshown share the
 * pane index as key, so closing a pane has to clear it from each. Quotes change the figures at
 * once, while the texts wait in _unshown until _showPrices() writes them for a frame.
 */
#include "business/main/main_data_model.h"
#include "business/main/status_bar/account_preferences.h"

#include "business/chart/chart_panel_books.h"
#include "business/chart/ensure_chart_symbol_available.h"
#include "business/place_orders/order_common_function.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"

#include "bridge/business_manager.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/ticket.h>

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <exception>

namespace {

// Code of a price move: 1 up, 3 down, 2 unchanged. From 1.1000 to 1.1002 gives 1.
int directionCode(double previous, double current)
{
    if (current > previous)
        return 1;
    if (current < previous)
        return 3;
    return 2;
}

// Fixed decimals, so 1.1 with 5 decimals reads 1.10000; a negative count is taken as 0.
QString priceText(double price, int decimals)
{
    return QString::number(price, 'f', std::max(0, decimals));
}

} // namespace

MainDataModel::MainDataModel(GlobalDataManager *session, const QString &symbol, QObject *parent)
    : TradeDetailDataModel(symbol, parent), _session(session)
{
    // The main window's chart page is not an order ticket's chart.
    charts.isOrderTicketChart = false;
    charts.showBSBtnOnChart = [this](bool show) { onShowBSBtnOnChartChanged(show); };
    // A line the trader may not move goes back to where the books have it.
    charts.redrawTradeLines = [this] { showTradeLevels(); };
    // Fills price row 0 before the chart is set up; _updateAbPrice() simply returns if there is no
    // pane 0 yet.
    initSymbolModel(0, symbol);
    _histories = mds::businessEventBus().subscribe<mds::ChartData>(this, [this](const mds::ChartData &data) {
        onChartHisDataUpdated(charts.updateByChartHis(data).first);
    });
}

MainDataModel::~MainDataModel()
{
    // onCleanup() sends this as well, so a listener must cope with hearing it twice.
    emit closing();
}

void MainDataModel::onCleanup()
{
    emit closing();
    TradeDetailDataModel::onCleanup();
    // History events and the price frame stop before the panes go, so neither works on a
    // half-removed layout.
    _histories.cancel();
    _pricesFrame.cancel();
    _unshown.clear();
    // The panes' chart subscriptions end with the model.
    std::vector<int> indexes;
    // The indexes are copied because onDelete() takes panes out of the map this loop walks.
    for (const auto &[index, pane] : charts.multiChart)
        indexes.push_back(index);
    for (const int index : indexes)
        panelSymbols.onDelete(index, charts);
    charts.clear();
}

bool MainDataModel::preferenceExpanded(int chartIndex)
{
    const auto &map = SettingsDataManager::instance().expandBuySellButtons;
    const auto it = map.find(chartIndex);
    // A chart without a saved choice counts as expanded.
    return it == map.end() || it->second;
}

void MainDataModel::_setExpanded(int chartIndex, bool expanded)
{
    // An existing Observable is kept and only its value set, so whoever observes it stays
    // attached.
    auto &entry = expandBsBtnByChart[chartIndex];
    if (!entry)
        entry = std::make_unique<Observable<bool>>(expanded);
    else
        entry->set(expanded);
}

Observable<ChartPaneSymbol> &MainDataModel::_paneSymbol(int chartIndex)
{
    // Makes an empty row on first use. The reference holds until the pane's entry is erased, so it
    // should not be kept across a pane removal.
    auto &entry = symbolModels[chartIndex];
    if (!entry)
        entry = std::make_unique<Observable<ChartPaneSymbol>>();
    return *entry;
}

void MainDataModel::initChart(const QString &source)
{
    charts.setBigChart(true);
    charts.loadChartUICfg();
    // The loaded layout wins: when pane 0 has a symbol, the model's own name follows it.
    const ChartDataModel *first = charts.pane(0);
    if (first && !first->sym().isEmpty() && first->sym() != symbolName())
        symbolName.set(first->sym());
    // Copied first, because _addChart() changes the charts while the other panes are still to be
    // added.
    std::vector<std::pair<int, QString>> others;
    for (const auto &[index, pane] : charts.multiChart)
        if (index != 0)
            others.emplace_back(index, pane->sym());
    // Pane 0 is added first and in any case, with the model's symbol if the layout brought none.
    _addChart(0, symbolName(), source);
    for (const auto &[index, paneSymbol] : others)
        _addChart(index, paneSymbol, source);
}

void MainDataModel::_addChart(int chartIndex, const QString &paneSymbol, const QString &source)
{
    charts.addNewSymbol(chartIndex, paneSymbol, source, true);
    initSymbolModel(chartIndex, paneSymbol);
    _setExpanded(chartIndex, preferenceExpanded(chartIndex));
}

void MainDataModel::changeSymbol(const QString &name, std::optional<QPointF> gPos)
{
    if (!ensureChartSymbolAvailable(name))
        return;
    // Without a drop point, or without the panel's sizes, the current pane takes the symbol.
    int index = charts.chartIndex;
    // A drop is placed by the panel's sizes, which live as long as the session.
    const ChartAndBooksPanelModel *panel = _session ? _session->chartAndBooksPanelModel() : nullptr;
    if (gPos && panel) {
        index = paneForDrop(*gPos, panel->chartHeight(), panel->chartWidth(), panel->marketColumnWidth(),
                            AppConfigs::instance().textDirection == DirectionMode::dRTL);
    }
    onSymbolEdited(index, name);
}

// Finds the pane under a drop by testing which half of the chart area the point is in. In a quad
// layout of 800 by 600 with a market column of 300, a drop at (750, 400) gives (400 - 66) * 2 =
// 668 > 600, so lower, and (750 - 300) * 2 = 900 > 800, so right: pane 2 * 1 + 1 = 3. A point
// exactly on the middle counts as upper or left.
int MainDataModel::paneForDrop(QPointF gPos, double chartHeight, double chartWidth, double marketColumnWidth,
                               bool rightToLeft) const
{
    // With one chart in view, single or maximized, the position does not matter.
    if (charts.chartType() == MultiChartType::single || !noChartMaximized())
        return charts.chartIndex;
    const double start = rightToLeft ? 6 : marketColumnWidth;
    const bool lower = (gPos.y() - 66) * 2 > chartHeight;
    const bool right = (gPos.x() - start) * 2 > chartWidth;
    switch (charts.chartType()) {
    case MultiChartType::dualVertical: return lower ? 1 : 0;
    case MultiChartType::dualHorizontal: return right ? 1 : 0;
    case MultiChartType::quad: return 2 * int(lower) + int(right);
    case MultiChartType::single: break;
    }
    return charts.chartIndex;
}

bool MainDataModel::onSymbolEdited(int chartIndex, const QString &name, const std::optional<QString> &interval)
{
    // Read before the edits below, after which the pane may exist.
    const bool newPane = charts.pane(chartIndex) == nullptr;
    // onEdit() stands last because it changes the subscriptions; a bad index or an empty name must
    // stop before it. False also means that the pane already shows the symbol.
    if (chartIndex < 0 || name.isEmpty() || !panelSymbols.onEdit(chartIndex, name, charts))
        return false;
    // Only a new pane takes the saved preference; an existing one keeps its present button state.
    if (newPane)
        _setExpanded(chartIndex, preferenceExpanded(chartIndex));
    const QString frm = QStringLiteral("MainDataModel.onSymbolEdited(chartIndex: %1, symbol: %2, interval: %3)")
                            .arg(QString::number(chartIndex), name, interval.value_or(QStringLiteral("null")));
    _updateChartPanel(chartIndex, name, PaneUpdate{frm, interval});
    return true;
}

void MainDataModel::_updateChartPanel(int chartIndex, const QString &name, const PaneUpdate &how)
{
    symbolName.set(name);
    if (how.remove) {
        // Pending prices and the row go together, so the next frame finds nothing to write for the
        // closed pane.
        _unshown.erase(chartIndex);
        symbolModels.erase(chartIndex);
        charts.removeChartSymbol(chartIndex, name, how.keepChartSettings);
    } else {
        // The old symbol's ask, order and ticket lines come off before the chart switches, or they
        // would be left on the new symbol's chart.
        _onSymbolNameChanged(chartIndex, true);
        charts.changeChartSymbol(chartIndex, name, how.frm, how.interval);
        // Reset until the new symbol's history is applied; onChartHisDataUpdated() sets it again.
        hasChartHistory.set(false);
        if (!name.isEmpty() && initSymbolModel(chartIndex, name)) {
            emit changed();
            emit chartPanelMarketDataUpdated();
            return;
        }
        // The symbol is not known yet: the row is blanked and pending parts are dropped, so the
        // previous symbol's prices do not stay under the new name. onSymbolDataUpdated() fills the
        // row once the symbol can be found.
        _unshown.erase(chartIndex);
        _paneSymbol(chartIndex).set(ChartPaneSymbol{});
        _updateAbPrice(chartIndex);
    }
    emit changed();
    emit chartPanelMarketDataUpdated();
}

// Loads the pane's price row from the symbol table and pushes it to the chart. Null, for an empty
// or unknown name, leaves the row as it was, so the caller decides whether to blank it.
mds::SymbolPtr MainDataModel::initSymbolModel(int chartIndex, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    mds::SymbolPtr found = BusinessManager::instance().findSymByName(name);
    if (!found)
        return nullptr;
    // Parts marked by earlier quotes belong to the row being replaced.
    _unshown.erase(chartIndex);
    _paneSymbol(chartIndex).set(ChartPaneSymbol::fromSym(found));
    _updateAbPrice(chartIndex);
    return found;
}

void MainDataModel::_updateAbPrice(int chartIndex)
{
    ChartDataModel *pane = charts.pane(chartIndex);
    if (!pane)
        return;
    const auto model = symbolModels.find(chartIndex);
    if (model == symbolModels.end() || !model->second) {
        // A pane without a row shows no prices rather than its last ones.
        pane->updatePrice(std::nullopt, std::nullopt, 0, std::nullopt, 0, std::nullopt);
        return;
    }
    const ChartPaneSymbol &row = model->second->value();
    pane->updatePrice(row.name, row.askText, row.askCode, row.bidText, row.bidCode, row.decimals);
}

void MainDataModel::_onSymbolNameChanged(std::optional<int> chartIndex, bool removeLine)
{
    const std::optional<bool> showAsk = SettingsDataManager::instance().showAskPrice;
    // An unset ask price preference counts as off, while showTradeLevels() takes an unset one as
    // on.
    if (!showAsk.value_or(false) || removeLine) {
        charts.removeAskPriceLine(chartIndex);
    } else {
        for (auto &[index, pane] : charts.multiChart) {
            const auto model = symbolModels.find(index);
            // The row must belong to the symbol the pane shows, or the line would be drawn at
            // another symbol's price.
            if (model != symbolModels.end() && model->second && model->second->value().name == pane->sym())
                pane->addAskPriceLine(model->second->value().ask);
        }
    }
    showTradeLevels(chartIndex, removeLine);
}

void MainDataModel::showTradeLevels(std::optional<int> chartIndex, bool removeLine)
{
    const std::optional<bool> showLevels = SettingsDataManager::instance().showTradeLevel;
    // Only an explicit false switches the levels off. removeLine clears the lines whatever the
    // preference says.
    if ((showLevels && !*showLevels) || removeLine) {
        charts.removeAllOrderLines(chartIndex);
        charts.removeAllTicketLines(chartIndex);
        return;
    }
    // The order and ticket books are not built yet: their lists come from the pools directly.
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    // Without a client or its account pools there is nothing to draw from, and the present lines
    // stay.
    if (!biz || !biz->ams())
        return;
    const QString account = Session::instance().userInfo().account;
    onOrdersDataChanged(biz->ams()->getAccountOrders(account));
    // A missing ticket list is handled as an empty one.
    onTicketsDataChanged(biz->ams()->getAccountTickets(account).value_or(std::vector<mds::Ticket>{}));
}

namespace {

// The lines' size texts follow the trader's lots or quantity setting, as the order entry shows them.
QString lineQuantityText(std::optional<double> lotSize, double quantity)
{
    return OrderCommonFunction::setQuantityValueByTradeLotSet(lotSize, quantity);
}

} // namespace

void MainDataModel::onOrdersDataChanged(const std::vector<mds::Order> &orders)
{
    // Each shown symbol gets a call even when no order matches, so the chart is also told when a
    // symbol's last order is gone.
    for (const QString &name : charts.titles()) {
        std::vector<ChartPanelOrder> lines;
        for (const mds::Order &order : orders)
            if (order.symbolCode == name)
                lines.push_back(ChartPanelOrder::from(order, lineQuantityText));
        charts.addAllOrderLines(name, lines);
    }
}

void MainDataModel::onTicketsDataChanged(const std::vector<mds::Ticket> &tickets)
{
    // Works as for the orders: a symbol without tickets is passed an empty list.
    for (const QString &name : charts.titles()) {
        std::vector<ChartPanelTicket> lines;
        for (const mds::Ticket &ticket : tickets)
            if (ticket.symbolCode == name)
                lines.push_back(ChartPanelTicket::from(ticket, lineQuantityText));
        charts.addAllTicketLines(name, lines);
    }
}

// Fills pane 0 only while no chart is shown, and returns true only if it did. The expanded symbol
// goes before the default one. marketWatch() is used because it does not create a market watch
// just to answer this.
bool MainDataModel::setDefaultSymbol(const QString &expandSymbol)
{
    if (!charts.isEmpty())
        return false;
    const QString name = !expandSymbol.isEmpty() ? expandSymbol : panelSymbols.defaultSymbolName(_session ? _session->marketWatch() : nullptr);
    return !name.isEmpty() && onSymbolEdited(0, name);
}

void MainDataModel::onSetSymbols(const QStringList &removedSymbols, const QString &expandedSymbol)
{
    std::vector<int> removed;
    if (!removedSymbols.isEmpty()) {
        // A copy, since onSymbolDelete() below removes panes from the map.
        std::vector<std::pair<int, QString>> panes;
        for (const auto &[index, pane] : charts.multiChart)
            panes.emplace_back(index, pane->sym());
        for (const auto &[index, paneSymbol] : panes) {
            if (!removedSymbols.contains(paneSymbol))
                continue;
            if (Log::saveLogs())
                Log::print(QStringLiteral("WARNING! ======== remove symbol \"%1\" from chart%2")
                               .arg(paneSymbol, QString::number(index)),
                           true);
            // The chart settings are kept, as the pane may be refilled with the default symbol
            // right after.
            onSymbolDelete(index, true);
            removed.push_back(index);
        }
    }
    // Has to run before the loop below. If the only pane, 0, lost its symbol, the default goes
    // into pane 0, which then exists again and stays in view; a removed pane 1 beside a remaining
    // pane 0 is not refilled and leaves the view.
    setDefaultSymbol(expandedSymbol);
    for (const int index : removed)
        if (!charts.pane(index))
            charts.removeChartFromView(index);
}

// Ends the pane's subscription first, then drops its button state, price row and chart. An
// exception is logged here and not passed on; the steps after the one that threw are skipped.
void MainDataModel::onSymbolDelete(int chartIndex, bool keepChartSettings)
{
    try {
        // The name is taken from onDelete() because the pane can no longer be asked for it
        // afterwards.
        const QString removed = panelSymbols.onDelete(chartIndex, charts);
        chartsLoading.set(false);
        expandBsBtnByChart.erase(chartIndex);
        _updateChartPanel(chartIndex, removed, PaneUpdate{{}, std::nullopt, keepChartSettings, true});
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("MainDataModel onSymbolDelete "), QString::fromUtf8(error.what()));
    }
}

void MainDataModel::onLanguageChanged()
{
    charts.updateChartLanguage(LocalSettings::instance().languageUsed(), QStringLiteral("onLanguageChangedMdm"));
}

void MainDataModel::onThemeModeChanged()
{
    charts.updateChartTheme(LocalSettings::instance().isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light"),
                            QStringLiteral("onThemeModeChangedMdm"));
}

void MainDataModel::onTimeZoneChanged()
{
    TradeDetailDataModel::onTimeZoneChanged();
}

std::optional<bool> MainDataModel::currentChartBig() const
{
    // No value when the current index has no pane, which callers must tell apart from false.
    if (!charts.pane(charts.chartIndex))
        return std::nullopt;
    return charts.bigChart();
}

// Takes a symbol the caller already has, with no lookup; unlike initSymbolModel() it does not push
// the prices to the chart.
void MainDataModel::setPaneSymbol(int chartIndex, const mds::SymbolPtr &symbol)
{
    _unshown.erase(chartIndex);
    _paneSymbol(chartIndex).set(ChartPaneSymbol::fromSym(symbol));
}

void MainDataModel::clearPanes()
{
    // Pending parts are keyed by the rows' indexes, so both are emptied together.
    _unshown.clear();
    symbolModels.clear();
}

void MainDataModel::chartAddAskPriceLine(double price, const QString &symbol)
{
    charts.addAskPriceLine(price, symbol);
}

void MainDataModel::chartRemoveAskPriceLine(std::optional<int> chartIndex)
{
    charts.removeAskPriceLine(chartIndex);
}

void MainDataModel::chartUpdateBarData(const mds::MarketData &quote, std::optional<int> askCode,
                                       std::optional<int> bidCode)
{
    charts.updateChartBarData(quote, askCode, bidCode);
}

void MainDataModel::chartReFire(const QString &tag)
{
    charts.reFire(tag);
}

void MainDataModel::onChartHisDataUpdated(const mds::ChartData &chartData, bool result)
{
    Q_UNUSED(chartData);
    onChartHisDataUpdated(result);
}

// Entry point for the chart actions. Those that need a pane index do nothing without one, and the
// two maximize actions set the flag only when it really changes.
void MainDataModel::updateByAction(ChartAction action, const ActionArgs &args)
{
    switch (action) {
    case ChartAction::updateAbPrice:
        if (args.chartIndex)
            _updateAbPrice(*args.chartIndex);
        break;
    case ChartAction::closeChart:
        if (args.chartIndex)
            onSymbolDelete(*args.chartIndex);
        break;
    case ChartAction::addChartBack:
        // Brings the chart back without naming an interval, whereas loadTemplateChart passes on
        // the one it was given.
        _loadTemplateChart(args.chartIndex, args.sym, std::nullopt);
        break;
    case ChartAction::updateBsBtnPos: {
        // Pane 1 stands for a layout with more than one chart: without it, or with it closed, no
        // update is sent.
        const ChartDataModel *pane = charts.pane(1);
        if (pane && !pane->chartClosed())
            emit changed();
        break;
    }
    case ChartAction::expandToMaximize:
        if (noChartMaximized())
            noChartMaximized.set(false);
        break;
    case ChartAction::retractFromMaximum:
        if (!noChartMaximized())
            noChartMaximized.set(true);
        break;
    case ChartAction::loadTemplateChart:
        _loadTemplateChart(args.chartIndex, args.sym, args.interval);
        break;
    }
}

// Gives the pane up now and sets the symbol in the next turn of the event loop. The arguments are
// captured by value, since the caller's references may be gone by then.
void MainDataModel::_loadTemplateChart(std::optional<int> chartIndex, const std::optional<QString> &sym,
                                       const std::optional<QString> &interval)
{
    if (!chartIndex || !sym || !ensureChartSymbolAvailable(*sym))
        return;
    charts.takePane(*chartIndex);
    QPointer<MainDataModel> self(this);
    QTimer::singleShot(0, this, [self, index = *chartIndex, name = *sym, interval] {
        // Things may have changed in between: the model may be cleaned up or the session may no
        // longer accept updates, and then the symbol is not set.
        if (self && !self->isCleanedUp() && Session::instance().canUpdate())
            self->onSymbolEdited(index, name, interval);
    });
}

// Left edge of a pane in the grid: with 2 columns and a width of 800, pane 3 is in column 1 and
// starts at 400.
double MainDataModel::getChartDx(int chartIndex, double width) const
{
    const int columns = charts.columns();
    // The second modulo keeps a negative index in range: -1 with 2 columns gives (-1 + 2) % 2 = 1.
    const int column = ((chartIndex % columns) + columns) % columns;
    return column == 0 ? 0 : width * column / columns;
}

double MainDataModel::getChartDy(int chartIndex, double height) const
{
    // Integer division gives the row: with 2 columns pane 2 is in row 1, which starts at 300 when
    // 2 rows share a height of 600.
    const int row = chartIndex / charts.columns();
    return row < 1 ? 0 : height * row / charts.rows();
}

double MainDataModel::getBsBtnOnChartDx(int chartIndex, bool maximized, bool wide, double width) const
{
    const double base = wide ? 60 : 15;
    // A maximized chart fills the area, so its grid column is ignored. Otherwise pane 1 of 2
    // columns at width 800 gives 60 + 400 = 460 in the wide form.
    return maximized ? base : base + getChartDx(chartIndex, width);
}

double MainDataModel::getBsBtnOnChartDy(int chartIndex, bool maximized, bool wide, double height) const
{
    const double base = wide ? 90 : 86;
    const int row = chartIndex / charts.columns();
    if (maximized || row == 0)
        return base;
    // Later rows share the height left after a fixed part is taken off: wide, height 644, row 1 of
    // 2 gives 90 + (644 - 44) * 1 / 2 = 390.
    return base + (height - (wide ? 44 : 40)) * row / charts.rows();
}

// Inverse of the pane offsets: at 800 by 600 with 2 by 2 panes, (500, 400) is row 1, column 1, so
// pane 3. The result is not clamped, so the point must lie inside the area and the sizes must be
// above zero; x equal to the width would already count as column 2.
int MainDataModel::getClickOnWhichChart(QPointF point, double width, double height) const
{
    const int row = int(std::floor(point.y() / (height / charts.rows())));
    const int column = int(std::floor(point.x() / (width / charts.columns())));
    return charts.columns() * row + column;
}

void MainDataModel::onChartLoadingStatesChanged()
{
    // Repeated loading reports after the first one send no further update.
    if (chartsLoading()) {
        chartsLoading.set(false);
        emit changed();
    }
}

void MainDataModel::onChartHisDataUpdated(bool applied)
{
    // Switches on once per symbol change; a history that was not applied does not count.
    if (!hasChartHistory() && applied) {
        hasChartHistory.set(true);
        emit changed();
    }
}

// Buttons show only if the settings, the page and the pane's own state agree, and with a maximized
// chart only on the current pane. A pane without a stored state counts as expanded.
bool MainDataModel::bsBtnVisible(int chartIndex) const
{
    const auto entry = expandBsBtnByChart.find(chartIndex);
    const bool expanded = entry == expandBsBtnByChart.end() || !entry->second || entry->second->value();
    return showBsBtnBySettings() && showBsBtnByPage() && expanded
           && (noChartMaximized() || chartIndex == charts.chartIndex);
}

void MainDataModel::onShowBSBtnOnChartChanged(bool show)
{
    // The page may report the same state again; only a real change goes on.
    if (show != showBsBtnByPage())
        _onShowBSBtnOnChartChanged(std::nullopt, show, std::nullopt);
}

// Applies whichever of the three inputs is given and sends one update, and only if some pane's
// visibility really flipped. If the settings hide the buttons, for instance, a change by the page
// alone alters nothing visible and stays silent.
void MainDataModel::_onShowBSBtnOnChartChanged(std::optional<bool> bySettings, std::optional<bool> byTrJs,
                                               const std::optional<std::map<int, bool>> &byUser)
{
    // Taken before the flags change, as the comparison at the end needs the old visibility.
    std::map<int, bool> before;
    for (const auto &[index, pane] : charts.multiChart)
        before[index] = bsBtnVisible(index);
    if (bySettings)
        showBsBtnBySettings.set(*bySettings);
    if (byTrJs)
        showBsBtnByPage.set(*byTrJs);
    if (byUser)
        for (const auto &[index, pane] : charts.multiChart) {
            // Panes the map does not name keep their state.
            const auto wanted = byUser->find(index);
            if (wanted != byUser->end())
                _setExpanded(index, wanted->second);
        }
    bool anyChanged = false;
    for (const auto &[index, visible] : before)
        anyChanged = anyChanged || visible != bsBtnVisible(index);
    if (anyChanged)
        emit changed();
}

// The pane's state changes in the callback handed to the save, not here, so without filled
// preferences nothing happens.
void MainDataModel::onExpandBSBtnOnChartChanged(int chartIndex, bool expanded)
{
    QPointer<MainDataModel> self(this);
    auto done = [self, chartIndex, expanded] {
        if (!self)
            return;
        // Looked up again because the pane may have been closed since the save was started.
        const auto entry = self->expandBsBtnByChart.find(chartIndex);
        if (entry != self->expandBsBtnByChart.end() && entry->second)
            entry->second->set(expanded);
    };
    if (AccountPreferences *preferences = AccountPreferences::filled())
        preferences->saveChartExpansion(chartIndex, expanded, done);
}

// Takes one quote into each matching row, marks what the next frame must show and feeds the live
// bar. Returns true if the quote had a usable ask, or a usable bid for a row that matched.
bool MainDataModel::onMarketDataUpdated(const mds::MarketData &quote)
{
    // A price that is no number leaves the pane's last good one.
    const bool hasAsk = !quote.asks.empty() && std::isfinite(quote.asks.front().price);
    const bool hasBid = !quote.bids.empty() && std::isfinite(quote.bids.front().price);
    bool carried = hasAsk;
    // Every quote of every symbol passes here and few are a pane's: a copy of the name would
    // write to its shared text, a cache miss per quote, where a comparison mostly reads sizes.
    static const QString noName;
    const QString &name = quote.symbol ? quote.symbol->code : noName;
    // The ask line keeps its own pace on the page (an unchanged price at most once a second).
    if (carried && SettingsDataManager::instance().showAskPrice.value_or(false))
        charts.addAskPriceLine(quote.asks.front().price, name);
    // Per quote only the figures and the codes, each against the quote before it, so the arrow
    // a frame shows is the last quote's however many came since the previous frame.
    std::optional<int> askCode;
    std::optional<int> bidCode;
    for (auto &[index, model] : symbolModels) {
        // A model without a chart page (an order ticket's) has no pane and follows its symbol's
        // quotes all the same; a pane that shows another symbol for now takes none of them.
        const ChartDataModel *pane = charts.pane(index);
        if (!model || model->value().name != name || (pane && pane->sym() != name))
            continue;
        // Changed in place; the row's observers hear of it later, from notify() in _showPrices().
        ChartPaneSymbol &row = model->edit();
        quint8 parts = 0;
        if (hasAsk) {
            const double price = quote.asks.front().price;
            row.askCode = directionCode(row.ask, price);
            row.ask = price;
            parts |= AskUnshown;
        }
        // Outside the ask check on purpose of the bar: a quote without an ask still passes on the
        // row's last code.
        askCode = row.askCode;
        if (hasBid) {
            const double price = quote.bids.front().price;
            // The first bid has nothing to be compared with, so it is measured against itself and
            // gives 2, unchanged.
            row.bidCode = directionCode(row.bid.value_or(price), price);
            row.bid = price;
            parts |= BidUnshown;
            carried = true;
        }
        bidCode = row.bidCode;
        if (carried) {
            // Parts add up between frames: an ask from one quote and a bid from the next are both
            // written in the same frame.
            _unshown[index] |= parts;
            _pricesFrame.request();
        }
    }
    // The live bar takes every quote.
    charts.updateChartBarData(quote, askCode, bidCode);
    return carried;
}

// Turns the figures gathered since the last frame into texts, once per frame however many quotes
// came.
void MainDataModel::_showPrices()
{
    if (_unshown.empty())
        return;
    std::map<int, quint8> unshown;
    // Swapped out before observers are told, so a quote arriving during a notification is kept for
    // the next frame and cannot disturb this loop.
    unshown.swap(_unshown);
    bool shown = false;
    for (const auto &[index, parts] : unshown) {
        const auto model = symbolModels.find(index);
        // The pane may have been closed since its quote.
        if (model == symbolModels.end() || !model->second)
            continue;
        shown = true;
        ChartPaneSymbol &row = model->second->edit();
        if (parts & AskUnshown)
            row.askText = priceText(row.ask, row.decimals);
        if ((parts & BidUnshown) && row.bid)
            row.bidText = priceText(*row.bid, row.decimals);
        // The texts are complete before observers and the chart get the row.
        model->second->notify();
        _updateAbPrice(index);
    }
    if (shown)
        emit chartPanelMarketDataUpdated();
}

void MainDataModel::onSymbolDataUpdated(const std::vector<mds::SymbolPtr> &symbols)
{
    Q_UNUSED(symbols);
    bool found = false;
    std::vector<std::pair<int, QString>> panes;
    // Copied, so the loop below does not depend on the map staying unchanged while rows are
    // refilled.
    for (const auto &[index, pane] : charts.multiChart)
        panes.emplace_back(index, pane->sym());
    for (const auto &[index, paneSymbol] : panes)
        found = initSymbolModel(index, paneSymbol) != nullptr || found;
    // A list that arrives while the chart is still empty fills it with the default symbol.
    const bool defaulted = setDefaultSymbol();
    // When the default symbol was set, _updateChartPanel() has already sent this signal.
    if (found && !defaulted)
        emit changed();
}
