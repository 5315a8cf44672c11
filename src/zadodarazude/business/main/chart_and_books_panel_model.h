#pragma once

#include "ui/cleanup_controller.h"
#include "foundation/utils/observable.h"

#include <QPointF>
#include <QString>

#include <functional>

// The layout of the main window's central area: the market watch column's width, the chart's
// and the books' heights, the two splitters, the full-window chart and a symbol dragged onto the
// chart. Read and written by the area, the chart panel, the books, the symbol drag and the main
// page; nothing of it is stored, so every sign-in starts from the defaults. A member of the
// session's scope, reached through GlobalDataManager::chartAndBooksPanelModel. Sizes are unscaled
// logical pixels. UI thread; notifies through changed() synchronously.
class ChartAndBooksPanelModel final : public CleanupController
{
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("_chartAndBooksPanelDataModel");

    explicit ChartAndBooksPanelModel(QObject *parent = nullptr);

    const double booksPanelSpace = 7;
    // The window height that the title bar, ticker tape and status bar take.
    const double reservedHeight = 104;
    const double minChartHeight = 200;
    Observable<double> chartHeight{0};  // 0 or less: the next layout derives it
    Observable<double> chartWidth{0};
    Observable<bool> isBigChart{false};  // the chart takes the whole window
    Observable<double> booksPanelHeight{312};
    Observable<double> settledBooksPanelHeight{312};  // after the last splitter drag
    const double minBooksPanelHeight = 120;
    Observable<bool> chartResizing{false};
    Observable<bool> symbolDragging{false};
    Observable<QString> draggedSymbol;
    Observable<QPointF> dragPosition;  // window coordinates
    const double minMarketWidth = 160;
    const double maxMarketWidth = 380;
    Observable<double> marketWidth{380};
    Observable<bool> marketResizing{false};
    double lastScreenWidth = 230;
    Observable<bool> marketPanelVisible{true};
    std::function<void(bool)> onMarketPanelVisibleChanged;

    double marketColumnWidth() const { return marketPanelVisible() ? marketWidth() + 10 : 0; }
    double booksPanelWithSpace() const { return booksPanelHeight() + booksPanelSpace; }
    double chartAndBooksPanelHeight() const { return chartHeight() + booksPanelWithSpace(); }

    // Clean-up, then removal of the registration under kTag when it is this model.
    void clear();
    void setMarketPanelVisible(bool visible);
    void notify();

    // The splitters. A drag step that would cross a limit is ignored whole.
    enum class Splitter { chartBooks, market };
    void startDragging(Splitter splitter);
    // Also for a click or a cancelled drag: the live books height becomes the settled one.
    void endDragging(Splitter splitter);
    void inChartResizeDragging(double dy);
    // rightToLeft: the market column is on the right, so dragging left widens it.
    void inMarketResizeDragging(double dx, bool rightToLeft);
    bool shieldVisible() const { return chartResizing() || symbolDragging() || marketResizing(); }
    bool marketSplitterVisible() const { return marketPanelVisible() && !symbolDragging() && !chartResizing(); }
    bool chartSplitterVisible() const { return !symbolDragging() && !marketResizing(); }

    // Derives the sizes left open (0) for an area of wmax x hmax; refreshing re-derives all of
    // them (the application-wide rebuild).
    void layout(double wmax, double hmax, double scale, bool refreshing = false);
    // The debounced reaction to a new window size h x w: chart sizes are measured again and the
    // books keep between their minimum and the available height. false when nothing changed
    // by more than half a pixel (or the window is not laid out yet).
    bool updatePositionByScreenSize(double h, double w);

    // A symbol dragged from a list onto the chart.
    bool isOverChartArea(QPointF position, bool rightToLeft) const;
    void symbolDragStart(const QString &symbol, QPointF position);
    void symbolDragUpdate(QPointF position);
    // Drops symbol at position: over the chart area it goes to changeSymbol; the bubble clears.
    void symbolDragEnd(const QString &symbol, QPointF position, bool rightToLeft,
                       const std::function<void(const QString &, QPointF)> &changeSymbol);
    void symbolDragCancel();

signals:
    void changed();

protected:
    void onCleanup() override;
};
