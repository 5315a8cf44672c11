#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "business/market_watch/sparkline/market_watch_sparkline_painter.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <unordered_map>
#include <vector>

class QPainter;

// The sparklines of one market watch list: holds a lease only for the rows the list shows now
// (the list reports its visible rows on every scroll, resize, tab change and reload), gives the
// lease back when a row leaves the view, asks for retries of failed loads once scrolling has
// settled, and paints a row's line into a rect for the list's delegate. UI thread.
class MarketWatchSparklineView final : public QObject
{
    Q_OBJECT
public:
    explicit MarketWatchSparklineView(MarketWatchSparklineDataManager *manager, QObject *parent = nullptr);
    ~MarketWatchSparklineView() override;

    // The rows the list shows now; an empty list (a hidden page) releases every lease.
    void setVisibleRows(const std::vector<SymbolModelPtr> &rows);
    // The list started or stopped scrolling; failed loads are retried only once it stopped.
    void setScrolling(bool scrolling);

    // The row's current line, or none.
    const std::vector<mds::ChartBar> *points(const SymbolModel *model) const;
    // Draws the row's line into rect (a delegate's cell) in color; nothing without a line.
    void paint(QPainter &painter, const QRectF &rect, const SymbolModel *model, const QColor &color) const;
    bool holdsLease(const SymbolModel *model) const;

signals:
    // The row's line changed: its cell needs a repaint.
    void rowChanged(const SymbolModel *model);

private:
    struct Row {
        SymbolModelPtr model;
        SparklinePointsPtr points;
        bool leased = false;
        QMetaObject::Connection watch;
        mutable MarketWatchSparklineCache line;  // what the row's line drew last
    };
    void check();
    void checkRow(Row &row, bool settle);
    void releaseRow(Row &row);
    void watch(Row &row);

    QPointer<MarketWatchSparklineDataManager> _manager;
    std::unordered_map<const SymbolModel *, Row> _rows;
    std::vector<const SymbolModel *> _order;  // the visible rows, top to bottom
    bool _scrolling = false;
    bool _settlePending = false;
};
