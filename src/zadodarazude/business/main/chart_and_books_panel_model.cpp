/*
 * Keeps the geometry of the central area in observables and announces each completed change once
 * through notify(). A chart height or width of 0 means "measure again": a changed window size or a
 * toggled market panel writes it, and the next layout() fills it in. Splitter and symbol drags are
 * each guarded by a flag that the start method sets, so steps and ends without a start do nothing.
 * layout() itself does not emit changed().
 */
#include "business/main/chart_and_books_panel_model.h"

#include "ui/view_model_registry.h"

#include <algorithm>
#include <cmath>

ChartAndBooksPanelModel::ChartAndBooksPanelModel(QObject *parent) : CleanupController(parent) {}

void ChartAndBooksPanelModel::notify()
{
    if (!isCleanedUp())
        emit changed();
}

void ChartAndBooksPanelModel::onCleanup()
{
    // Cuts the connections made to each observable. The list is kept by hand, so a new observable
    // member has to be added here as well.
    for (ObservableBase *field : std::initializer_list<ObservableBase *>{
             &chartHeight, &chartWidth, &isBigChart, &booksPanelHeight, &settledBooksPanelHeight, &chartResizing,
             &symbolDragging, &draggedSymbol, &dragPosition, &marketWidth, &marketResizing, &marketPanelVisible})
        QObject::disconnect(field, nullptr, nullptr, nullptr);
    onMarketPanelVisibleChanged = {};
}

void ChartAndBooksPanelModel::clear()
{
    cleanup();
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    // A newer model registered under the same tag is left alone. The registry owns what it holds,
    // so remove() may delete this object and has to stay the last statement.
    if (registry.findObject(kTag) == this)
        registry.remove(kTag);
}

void ChartAndBooksPanelModel::setMarketPanelVisible(bool visible)
{
    if (visible == marketPanelVisible())
        return;
    marketPanelVisible.set(visible);
    // The chart gains or loses the market column's room, so its width is derived again by the next
    // layout().
    chartWidth.set(0);
    notify();
    if (onMarketPanelVisibleChanged)
        onMarketPanelVisibleChanged(visible);
}

void ChartAndBooksPanelModel::startDragging(Splitter splitter)
{
    Observable<bool> &flag = splitter == Splitter::chartBooks ? chartResizing : marketResizing;
    if (flag())
        return;
    flag.set(true);
    notify();
}

void ChartAndBooksPanelModel::endDragging(Splitter splitter)
{
    Observable<bool> &flag = splitter == Splitter::chartBooks ? chartResizing : marketResizing;
    if (!flag())
        return;
    flag.set(false);
    // Done for either splitter. During a drag only the live height moves, so readers of the
    // settled one see a single change at the end.
    settledBooksPanelHeight.set(booksPanelHeight());
    notify();
}

void ChartAndBooksPanelModel::inChartResizeDragging(double dy)
{
    if (!chartResizing() || chartHeight() <= 0 || dy == 0)
        return;
    // Both limits are exclusive, and the two heights change by the same amount, so their sum
    // stays. With books at 150, a dy of 30 would leave exactly 120 and is refused; 29 is accepted.
    if (chartHeight() + dy > minChartHeight && booksPanelHeight() - dy > minBooksPanelHeight) {
        chartHeight.set(chartHeight() + dy);
        booksPanelHeight.set(booksPanelHeight() - dy);
        notify();
    }
}

void ChartAndBooksPanelModel::inMarketResizeDragging(double dx, bool rightToLeft)
{
    if (!marketResizing() || chartWidth() <= 0 || dx == 0)
        return;
    // Positive now means a wider market column. Right to left, a dx of -10 takes the market from
    // 300 to 310 and the chart from 600 to 590. Unlike the height limits, 160 and 380 themselves
    // can be reached.
    const double signedDx = rightToLeft ? -dx : dx;
    const double market = marketWidth() + signedDx;
    if (market < minMarketWidth || market > maxMarketWidth)
        return;
    marketWidth.set(market);
    chartWidth.set(chartWidth() - signedDx);
    notify();
}

void ChartAndBooksPanelModel::layout(double wmax, double hmax, double scale, bool refreshing)
{
    // Comes before the chart height, which is derived from it. At scale 1 and hmax 500 the books
    // get min(312, 286) = 286 and the chart 500 - 286 - 14 = 200.
    if (refreshing)
        booksPanelHeight.set(std::max(minBooksPanelHeight, std::min(312 * scale, hmax - minChartHeight - 14)));
    if (chartHeight() <= 0 || refreshing)
        chartHeight.set(isBigChart() ? hmax : hmax - booksPanelHeight() - 14);
    // With wmax 1000, scale 1 and a market width of 300, the column counts 310 and the chart gets
    // 684. A hidden market panel counts 0, which leaves 994.
    if (chartWidth() <= 0 || refreshing)
        chartWidth.set(isBigChart() ? wmax : wmax - scale * (marketColumnWidth() + 6));
}

bool ChartAndBooksPanelModel::updatePositionByScreenSize(double h, double w)
{
    if (h <= 20 || w <= 20)
        return false;
    const double previousWidth = lastScreenWidth;
    // Stored before the early return below, because isOverChartArea() measures against this width.
    lastScreenWidth = w;
    const double available = h - reservedHeight;
    if (std::fabs(available - chartAndBooksPanelHeight()) <= 0.5 && std::fabs(w - previousWidth) <= 0.5)
        return false;
    chartHeight.set(0);
    chartWidth.set(0);
    // The books never go below their minimum, also when the window leaves less room than that.
    booksPanelHeight.set(std::max(minBooksPanelHeight, std::min(booksPanelHeight(), available)));
    notify();
    return true;
}

bool ChartAndBooksPanelModel::isOverChartArea(QPointF position, bool rightToLeft) const
{
    const double x = position.x();
    const double y = position.y();
    // With a market width of 300, left to right, x has to lie between 305 and 20 short of the
    // window's right edge. Right to left mirrors this. A chart height of 400 accepts y above 80
    // and below 506.
    const bool horizontally = rightToLeft ? (20 < x && x < lastScreenWidth - marketColumnWidth() + 5)
                                          : (marketColumnWidth() - 5 < x && x < lastScreenWidth - 20);
    return horizontally && 80 < y && y - 106 < chartHeight();
}

void ChartAndBooksPanelModel::symbolDragStart(const QString &symbol, QPointF position)
{
    if (symbol.isEmpty())
        return;
    symbolDragging.set(true);
    draggedSymbol.set(symbol);
    dragPosition.set(position);
    notify();
}

void ChartAndBooksPanelModel::symbolDragUpdate(QPointF position)
{
    if (!symbolDragging())
        return;
    dragPosition.set(position);
    notify();
}

void ChartAndBooksPanelModel::symbolDragEnd(const QString &symbol, QPointF position, bool rightToLeft,
                                            const std::function<void(const QString &, QPointF)> &changeSymbol)
{
    if (!symbolDragging())
        return;
    if (!symbol.isEmpty()) {
        // An unmeasured chart (height 0) takes no drop. changeSymbol runs while symbolDragging is
        // still true, and the drag state is reset after it returns.
        if (chartHeight() > 0 && isOverChartArea(position, rightToLeft) && changeSymbol)
            changeSymbol(symbol, position);
        draggedSymbol.set(QString());
    }
    dragPosition.set(QPointF());
    symbolDragging.set(false);
    notify();
}

void ChartAndBooksPanelModel::symbolDragCancel()
{
    if (!symbolDragging())
        return;
    // Only the flag falls; the symbol and position keep their last values until the next start
    // overwrites them.
    symbolDragging.set(false);
    notify();
}
