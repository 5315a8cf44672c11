#pragma once

#include "business/main/widgets/chart_panel_view.h"
#include "business/wrapper/web_view_contract.h"

#include <ravlen_mds/util/clock.h>

#include <QPointer>
#include <QSizeF>

#include <map>
#include <memory>
#include <optional>

class ChartAndBooksPanelModel;
class ChartPlaceOrderWidget;
class ChartStripOrders;
class ChartWidgetWrapper;
class GlobalDataManager;
class MainDataModel;
class QLabel;
struct ChartPosition;

// The chart area of the main window: the chart page of the window's page model in its web view,
// the buy/sell strips over the panes, the symbol pop-up of a pane, the full-screen chart and the
// market-watch column kept in step with the page's own market-watch state. It tells the web view
// host which pane lies under the pointer. The page model's panel callbacks are its own while it
// shows the page. UI thread.
class ChartPanelWidget final : public ChartPanelView, public ChartPaneLocator
{
    Q_OBJECT
public:
    // The panes share the area below the page's top bar.
    static constexpr double kTopBar = 34;
    // A pane wider than this gets the wide strip offsets.
    static constexpr double kWidePane = 641;
    // Outside full screen the area keeps this gap at its end edge.
    static constexpr int kEndGap = 6;
    // Leaving the full-screen chart, the window follows this much later.
    static constexpr qint64 kLeaveFullScreenMs = 100;

    // session: the signed-in session's scope (its panel model and market watch); orders: where
    // the strips' presses go.
    ChartPanelWidget(GlobalDataManager &session, std::unique_ptr<ChartStripOrders> orders, QWidget *parent = nullptr);
    ~ChartPanelWidget() override;

    // ChartPanelView
    void setModel(MainDataModel *model) override;
    void setListFrames(ListFrames *frames) override;
    // ChartPaneLocator: point in the chart area's coordinates.
    std::optional<PaneInfo> getCurChartInfoBy(const QPointF &point) override;

    // Where one pane's strip column goes and whether its toggle shows.
    struct StripPlace {
        QPointF offset;  // from the area's start edge and top
        bool visible = false;
        bool wide = false;
        bool maximizedHere = false;
    };
    // The rules, for a chart area of that size.
    static std::optional<PaneInfo> paneAt(const MainDataModel &model, QPointF point, QSizeF area);
    static StripPlace stripPlace(const MainDataModel &model, int chartIndex, QSizeF area);

    // The page model's callbacks.
    void _openBigChart(bool fullScreen);
    void _openSymbols(const ChartPosition &position);
    void _onChartRequestedMarketWatch(bool hide);
    void _onMarketPanelVisibleChanged(bool visible);
    void closeSymbols();

    ChartWidgetWrapper *wrapper() const { return _wrapper; }
    QWidget *loadingIndicator() const;
    QWidget *stripColumn(int chartIndex) const;
    QWidget *stripToggle(int chartIndex) const;
    ChartPlaceOrderWidget *strip(int chartIndex) const;
    QWidget *symbolPopUp() const { return _popUp; }
    // The area the panes share: the panel without its end gap outside full screen.
    QSizeF chartArea() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class StripColumn;

    void install();
    void uninstall();
    void refresh();
    void placeStrips();
    bool rightToLeft() const;

    QPointer<GlobalDataManager> _session;
    QPointer<ChartAndBooksPanelModel> _panel;
    QPointer<MainDataModel> _model;
    std::unique_ptr<ChartStripOrders> _orders;
    ChartWidgetWrapper *_wrapper = nullptr;
    QLabel *_loading;
    std::map<int, StripColumn *> _columns;
    QPointer<QWidget> _popUp;
    std::vector<QMetaObject::Connection> _watches;
    std::unique_ptr<mds::Timer> _leaveFullScreen;
};
