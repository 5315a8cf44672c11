/*
 * Keeps one record for each symbol model in view and pairs it with a list of bars leased from the
 * data manager. Changes to the visible rows or to scrolling both end in check(), which walks the
 * rows in order, keeps leases that still hold and asks anew for the others. A new list, or a
 * change inside the current one, is announced through rowChanged, after which the delegate's paint
 * draws the list through the row's own pixel cache.
 */
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"

#include <QSet>

#include <algorithm>

MarketWatchSparklineView::MarketWatchSparklineView(MarketWatchSparklineDataManager *manager, QObject *parent)
    : QObject(parent), _manager(manager)
{
}

MarketWatchSparklineView::~MarketWatchSparklineView()
{
    for (auto &[key, row] : _rows)
        releaseRow(row);
}

void MarketWatchSparklineView::setVisibleRows(const std::vector<SymbolModelPtr> &rows)
{
    QSet<const SymbolModel *> shown;
    for (const SymbolModelPtr &model : rows)
        if (model)
            shown.insert(model.get());
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (shown.contains(it->first)) {
            ++it;
            continue;
        }
        releaseRow(it->second);
        // The connected lambda holds a bare model pointer, and erasing the row may free that
        // model.
        QObject::disconnect(it->second.watch);
        it = _rows.erase(it);
    }
    _order.clear();
    // Each model enters _order once, at its first place: A, B, A gives A, B.
    for (const SymbolModelPtr &model : rows)
        if (model && !_rows.count(model.get())) {
            _rows[model.get()].model = model;
            _order.push_back(model.get());
        } else if (model && std::find(_order.begin(), _order.end(), model.get()) == _order.end()) {
            _order.push_back(model.get());
        }
    // A moved list may have left a failed row in view: retry once it rests.
    _settlePending = true;
    check();
}

void MarketWatchSparklineView::setScrolling(bool scrolling)
{
    _scrolling = scrolling;
    if (!scrolling)
        _settlePending = true;
    check();
}

void MarketWatchSparklineView::check()
{
    // While the list scrolls the request stays pending; the first check at rest uses it up.
    const bool settle = _settlePending && !_scrolling;
    if (settle)
        _settlePending = false;
    // Top to bottom, so the rows' queries go out in the order they are seen.
    for (const SymbolModel *model : _order)
        checkRow(_rows.at(model), settle);
}

void MarketWatchSparklineView::checkRow(Row &row, bool settle)
{
    if (!_manager)
        return;
    const SymbolModel *model = row.model.get();
    // The row's own flag can be out of date, so the manager is asked whether the lease on this
    // very list still holds.
    if (row.leased && _manager->hasLease(model, row.points.get())) {
        if (settle)
            _manager->retryFailed(model, row.points.get());
        return;
    }
    // Read before releaseRow clears it. A row that has just lost its lease takes the new list even
    // when that is empty; one that had none keeps its empty list and avoids a needless rowChanged.
    const bool hadLease = row.leased;
    releaseRow(row);
    SparklinePointsPtr fresh = _manager->lease(model);
    row.leased = _manager->hasLease(model, fresh.get());
    if (settle)
        _manager->retryFailed(model, fresh.get());
    // A row that is not shown gets a fresh empty list at every check: keep the one it shows.
    if (!row.leased && !hadLease && row.points && row.points->value().empty())
        return;
    if (fresh != row.points) {
        row.points = std::move(fresh);
        watch(row);
        emit rowChanged(model);
    }
}

void MarketWatchSparklineView::releaseRow(Row &row)
{
    // The release names the leased list, so it must come before row.points is replaced.
    if (row.leased && _manager)
        _manager->release(row.model.get(), row.points.get());
    row.leased = false;
}

void MarketWatchSparklineView::watch(Row &row)
{
    QObject::disconnect(row.watch);
    const SymbolModel *model = row.model.get();
    row.watch = connect(row.points.get(), &ObservableBase::changed, this, [this, model] { emit rowChanged(model); });
}

const std::vector<mds::ChartBar> *MarketWatchSparklineView::points(const SymbolModel *model) const
{
    const auto it = _rows.find(model);
    // The pointer leads into the row's current list: fetch it again after the rows change or a
    // check runs.
    return it == _rows.end() || !it->second.points ? nullptr : &it->second.points->value();
}

bool MarketWatchSparklineView::holdsLease(const SymbolModel *model) const
{
    const auto it = _rows.find(model);
    return it != _rows.end() && it->second.leased;
}

void MarketWatchSparklineView::paint(QPainter &painter, const QRectF &rect, const SymbolModel *model,
                                     const QColor &color) const
{
    const auto it = _rows.find(model);
    if (it != _rows.end() && it->second.points)
        it->second.line.paint(painter, rect, it->second.points->value(), color);
}
