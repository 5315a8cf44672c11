#pragma once

#include "business/market_watch/models/symbol_model.h"

#include <QListView>
#include <QPointer>
#include <QRegion>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class MarketWatchRowDelegate;
class MarketWatchRowModel;
class MarketWatchSparklineView;
class QPainter;
class QRegion;
class QuoteFlashClock;
class TradeListModelAbstract;

// The list of one market watch page on Qt's model/view: the model's rows painted by the
// delegate, the one expanded row as a real widget laid over its row, and in edit mode rows
// dragged within their section by a press anywhere on them. Tells which rows are visible, so
// that per-row data (sparklines) is held only for them. UI thread.
class MarketWatchRowsView final : public QListView
{
    Q_OBJECT
public:
    explicit MarketWatchRowsView(QWidget *parent = nullptr);
    ~MarketWatchRowsView() override;

    MarketWatchRowModel *rowModel() const { return _model; }
    MarketWatchRowDelegate *rowDelegate() const { return _delegate; }
    QuoteFlashClock *flashClock() const { return _clock; }

    // Makes the widget of the expanded row; the view owns it while the row stays expanded.
    std::function<QWidget *(const SymbolModelPtr &symbol, QWidget *parent)> expandedRowFactory;
    // A click on a compact row (outside its controls), a double click, a click on a section
    // header, on the delete and on the add control.
    std::function<void(const SymbolModelPtr &symbol)> onRowTap;
    std::function<void(const SymbolModelPtr &symbol)> onRowDoubleTap;
    std::function<void(TradeListModelAbstract &section)> onSectionTap;
    std::function<void(const SymbolModelPtr &symbol)> onDeleteTap;
    std::function<void(const SymbolModelPtr &symbol)> onAddTap;
    // A row dragged in edit mode from one place in its section to another (to counts the
    // dragged row as removed); the section is null for a list without headers.
    std::function<void(TradeListModelAbstract *section, int from, int to)> onMove;

    void setEditMode(bool edit);
    bool editMode() const;

    // The first and last visible rows (-1, -1 when none).
    std::pair<int, int> visibleRows() const { return _visible; }
    // The expanded row's widget, null when none is shown.
    QWidget *expandedRow() const { return _expanded; }
    SymbolModelPtr expandedSymbol() const { return _expandedSymbol; }
    // The rectangle of a symbol's (first) row in viewport coordinates; empty when not listed.
    QRect rowRect(const QString &symbolName) const;
    // The row (or section) under a viewport point; -1 when none.
    int rowAt(QPoint viewportPos) const;
    // Places the expanded row's widget again (after the model's rows changed).
    void relayoutExpanded();
    // Paints the rows' sparklines from sparklines; a new line is painted at the rows' next frame.
    void showSparklines(MarketWatchSparklineView *sparklines);

signals:
    void visibleRowsChanged(int first, int last);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateOpaque();
    bool paintsQuotes(int row) const;
    void updateFading();
    // Adds the given parts (MarketWatchRowModel::Part bits) of a compact row to the frame's
    // repaint, which updateFrame() asks for.
    void updateParts(int row, quint8 parts);
    // The parts of a visible row its last frame changed, as the view repaints them.
    quint8 toldParts(int row) const;
    void updateFrame();
    QRegion partsRegion(int row, quint8 parts);
    void paintViewportBackground(QPainter &painter, const QRegion &region) const;
    void updateVisible();
    void placeExpanded();
    int dropRow(int row) const;
    std::pair<int, int> sectionRange(int row) const;

    QuoteFlashClock *_clock;
    MarketWatchRowModel *_model;
    MarketWatchRowDelegate *_delegate;
    QPointer<QWidget> _expanded;
    SymbolModelPtr _expandedSymbol;
    std::pair<int, int> _visible{-1, -1};
    int _pressRow = -1;
    QPoint _pressPos;
    bool _dragging = false;
    int _dropTarget = -1;
    bool _placing = false;
    qint64 _lastFadeFrameMs = std::numeric_limits<qint64>::min();
    // Per row, the regions of its parts (by Part bits) for the rectangle and layout they were
    // made for: a frame mostly repaints the same few parts of rows that have not moved.
    static constexpr quint8 kKeptParts = 32;
    struct PartsRegions {
        QRect rect;
        double scale = 0;
        bool withDelete = false;
        bool withAdd = false;
        bool rightToLeft = false;
        std::array<std::optional<QRegion>, kKeptParts> regions;
    };
    std::vector<PartsRegions> _partsRegions;
    // The parts a frame repaints, per row, and the rows with any: asked for at once, they join
    // the window's dirty region in one union rather than one per row.
    std::vector<quint8> _pendingParts;
    std::vector<int> _pendingRows;
};
