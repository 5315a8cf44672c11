#pragma once

#include "business/market_watch/models/symbol_model.h"

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class MarketWatchRowModel;
struct RavlenMarketWatchTheme;
class QuoteFlashClock;

// Paints the rows of a market watch list: a section header, a compact symbol row (icon, name
// and daily change, sparkline, bid, ask, and the delete or add control), or under the expanded
// row only its background (the expanded row is a widget laid over it). UI thread.
class MarketWatchRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Draws the sparkline of a compact row into rect in the row's trend colour. Unset, the box
    // stays empty. Installed by the list's page, which holds the list's sparklines.
    using SparklinePainter = std::function<void(QPainter &painter, const QRectF &rect, const SymbolModel &symbol,
                                                const QColor &trend)>;
    SparklinePainter sparklinePainter;

    static constexpr double kRowHeight = 38;
    static constexpr double kHeaderHeight = 30;
    static constexpr double kExpandedHeight = 340;

    // Where the parts of a compact row lie.
    struct Geometry {
        QRectF icon, name, change, sparkline, bid, ask, remove, add;
    };
    static Geometry geometry(const QRectF &row, bool withDelete, bool withAdd, double scale, bool rightToLeft);

    MarketWatchRowDelegate(MarketWatchRowModel *model, QuoteFlashClock *clock, QObject *parent = nullptr);

    // The list is in edit mode: rows carry the delete control (when deletable) and none is shown
    // expanded.
    bool editMode = false;
    bool deletable = true;
    // The add control of a symbol not in the market watch may show (not on the favourites page).
    bool addAllowed = true;

    bool showsDelete() const { return editMode && deletable; }
    bool showsAdd(const SymbolModel &symbol) const;
    double rowHeight() const;
    double headerHeight() const;
    double expandedHeight() const;

    // The part of the viewport the paint under way shows; empty while nothing narrower is known.
    // The parts of a row outside it are not painted at all: Qt would clip them away.
    QRegion exposed;

    // Where the given parts (MarketWatchRowModel::Part bits, or ChangeTextPart) of a compact row
    // in rect may paint: what a repaint of those parts must cover.
    QRegion partsRegion(const QRect &rect, const SymbolModel &symbol, quint8 parts, Qt::LayoutDirection direction) const;

    // The change text alone, for a change whose trend colour the row's sparkline already shows.
    static constexpr quint8 ChangeTextPart = 16;
    // The row's sparkline was last painted whole for this symbol in the colour its trend takes
    // now: a new change text of the same trend leaves it as it is.
    bool showsTrendOf(int row, const SymbolModel &symbol, PriceType trend) const;

    // Counts painted compact rows (benchmarks).
    qint64 paintedRows() const { return _painted; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintHeader(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintSymbol(QPainter &painter, const QStyleOptionViewItem &option, int row, const SymbolModel &symbol) const;

    QColor trendColor(PriceType trend) const;
    static QColor trendColor(const RavlenMarketWatchTheme &mw, PriceType trend);

    MarketWatchRowModel *_model;
    QuoteFlashClock *_clock;
    mutable qint64 _painted = 0;
    // Per row, what its sparkline's last whole paint drew it for.
    struct SparklineShown {
        const SymbolModel *symbol = nullptr;
        QRgb colour = 0;
    };
    mutable std::vector<SparklineShown> _sparklines;
};
