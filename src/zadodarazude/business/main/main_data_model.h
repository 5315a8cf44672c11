#pragma once

#include "business/chart/chart_action.h"
#include "business/main/chart_panel_symbols.h"
#include "business/main/stand_ins/chart_stand_ins.h"
#include "business/place_orders/trade_detail_data_model.h"

#include "ui/frame_clock.h"

#include <QPointF>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mds {
struct Order;
struct Ticket;
} // namespace mds

class GlobalDataManager;

// The model behind the main window's chart panel: which symbol goes into which pane (also for a
// symbol dropped on the chart), each pane's prices and buy/sell buttons, the ask-price, order
// and position lines, and the actions the chart page sends back. It is the observer of the main
// window's MainDataManager, registered in the view-model registry under the manager's tag.
// UI thread.
class MainDataModel final : public TradeDetailDataModel
{
    Q_OBJECT
public:
    // session: the signed-in session's scope, whose panel sizes and market watch the chart reads.
    MainDataModel(GlobalDataManager *session, const QString &symbol, QObject *parent = nullptr);
    ~MainDataModel() override;

    // The chart page and the price records of its panes.
    MultiChartDataModel charts;
    std::map<int, std::unique_ptr<Observable<ChartPaneSymbol>>> symbolModels;

    ChartPanelSymbols panelSymbols;
    Observable<bool> hasChartHistory{false};
    Observable<bool> showBsBtnBySettings{false};
    Observable<bool> showBsBtnByPage{true};
    std::map<int, std::unique_ptr<Observable<bool>>> expandBsBtnByChart;
    Observable<bool> noChartMaximized{true};
    Observable<bool> chartsLoading{true};

    void initChart(const QString &source);

    // Symbol choice and panes. gPos: the drop point in window coordinates.
    void changeSymbol(const QString &symbol, std::optional<QPointF> gPos = std::nullopt);
    // The pane under a drop point: the focused pane on a single chart or while one is maximised.
    int paneForDrop(QPointF gPos, double chartHeight, double chartWidth, double marketColumnWidth,
                    bool rightToLeft) const;
    bool onSymbolEdited(int chartIndex, const QString &symbol, const std::optional<QString> &interval = std::nullopt);
    bool setDefaultSymbol(const QString &expandSymbol = QString());
    void onSetSymbols(const QStringList &removedSymbols, const QString &expandedSymbol = QString());
    void onSymbolDelete(int chartIndex, bool keepChartSettings = false);
    mds::SymbolPtr initSymbolModel(int chartIndex, const QString &symbol);
    void onLanguageChanged();
    void onThemeModeChanged();
    void onTimeZoneChanged() override;

    // Trade lines.
    void showTradeLevels(std::optional<int> chartIndex = std::nullopt, bool removeLine = false);
    void onOrdersDataChanged(const std::vector<mds::Order> &orders);
    void onTicketsDataChanged(const std::vector<mds::Ticket> &tickets);

    // Chart actions and geometry.
    struct ActionArgs {
        std::optional<int> chartIndex;
        std::optional<QString> sym;
        std::optional<QString> interval;
    };
    void updateByAction(ChartAction action, const ActionArgs &args = {});
    double getChartDx(int chartIndex, double width) const;
    double getChartDy(int chartIndex, double height) const;
    double getBsBtnOnChartDx(int chartIndex, bool maximized, bool wide, double width) const;
    double getBsBtnOnChartDy(int chartIndex, bool maximized, bool wide, double height) const;
    int getClickOnWhichChart(QPointF point, double width, double height) const;

    // Loading, history and buy/sell buttons.
    void onChartLoadingStatesChanged();
    void onChartHisDataUpdated(bool applied);
    bool bsBtnVisible(int chartIndex) const;
    void onShowBSBtnOnChartChanged(bool show);
    void _onShowBSBtnOnChartChanged(std::optional<bool> bySettings, std::optional<bool> byTrJs,
                                    const std::optional<std::map<int, bool>> &byUser);
    void onExpandBSBtnOnChartChanged(int chartIndex, bool expanded);

    bool onMarketDataUpdated(const mds::MarketData &quote) override;
    void onSymbolDataUpdated(const std::vector<mds::SymbolPtr> &symbols) override;
    void onChartHisDataUpdated(const mds::ChartData &chartData, bool result) override;

signals:
    // Only the listeners of the panes' prices rebuild. Quotes tell it at most once per frame,
    // after the panes they changed have taken their new prices.
    void chartPanelMarketDataUpdated();
    // The model is being cleaned up or destroyed: a view that holds its chart page lets go now,
    // while the page is still whole.
    void closing();

protected:
    void onCleanup() override;

    // The ticket state's chart steps on this window's chart page.
    int currentChartIndex() const override { return charts.chartIndex; }
    std::optional<bool> currentChartBig() const override;
    void setPaneSymbol(int chartIndex, const mds::SymbolPtr &symbol) override;
    void clearPanes() override;
    void chartAddAskPriceLine(double price, const QString &symbol) override;
    void chartRemoveAskPriceLine(std::optional<int> chartIndex) override;
    void chartUpdateBarData(const mds::MarketData &quote, std::optional<int> askCode,
                            std::optional<int> bidCode) override;
    void chartReFire(const QString &tag) override;

private:
    QPointer<GlobalDataManager> _session;
    // History replies go to the chart page, which hands each to the pane that asked.
    mds::EventBus::Subscription _histories;
    struct PaneUpdate {
        QString frm;
        std::optional<QString> interval;
        bool keepChartSettings = false;
        bool remove = false;
    };
    void _updateChartPanel(int chartIndex, const QString &symbol, const PaneUpdate &how);
    void _updateAbPrice(int chartIndex);
    // The frame's step: the panes quotes changed since the last frame take their texts, tell
    // their listeners and push their prices to the chart page.
    void _showPrices();
    void _onSymbolNameChanged(std::optional<int> chartIndex, bool removeLine);
    void _loadTemplateChart(std::optional<int> chartIndex, const std::optional<QString> &sym,
                            const std::optional<QString> &interval);
    void _addChart(int chartIndex, const QString &symbol, const QString &source);
    void _setExpanded(int chartIndex, bool expanded);
    Observable<ChartPaneSymbol> &_paneSymbol(int chartIndex);
    static bool preferenceExpanded(int chartIndex);

    // What quotes changed in a pane's row since the last frame. A row made anew drops its
    // marks: its figures are no longer the ones the quotes gave.
    enum Unshown : quint8 { AskUnshown = 1, BidUnshown = 2 };
    std::map<int, quint8> _unshown;
    FrameClock::Subscriber _pricesFrame{FrameClock::Stage::Models, [this] { _showPrices(); }};
};
