#include "business/market_watch_screen/market_watch_rows_view.h"

#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QAccessible>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <utility>

MarketWatchRowsView::MarketWatchRowsView(QWidget *parent)
    : QListView(parent), _clock(new QuoteFlashClock(this)), _model(new MarketWatchRowModel(_clock, this)),
      _delegate(new MarketWatchRowDelegate(_model, _clock, this))
{
    setModel(_model);
    setItemDelegate(_delegate);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setSingleStep(int(_delegate->rowHeight()));
    // A flash repaints its row each of the model's frames until it fades (a flash starts on a
    // row the same frame tells as changed): the rows' changes and the fading share the frame,
    // so the list paints at most once per frame, and only the rows that change.
    connect(_model, &MarketWatchRowModel::flashFrame, this, &MarketWatchRowsView::updateFading);
    connect(_model, &MarketWatchRowModel::frameTold, this, &MarketWatchRowsView::updateFrame);
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        _pressRow = -1;
        _dragging = false;
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &MarketWatchRowsView::updateOpaque);
    updateOpaque();
}

MarketWatchRowsView::~MarketWatchRowsView() = default;

void MarketWatchRowsView::setEditMode(bool edit)
{
    if (_delegate->editMode == edit)
        return;
    _delegate->editMode = edit;
    _pressRow = -1;
    _dragging = false;
    doItemsLayout();
}

bool MarketWatchRowsView::editMode() const
{
    return _delegate->editMode;
}

int MarketWatchRowsView::rowAt(QPoint viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

QRect MarketWatchRowsView::rowRect(const QString &symbolName) const
{
    for (int row = 0; row < _model->rowCount(); ++row)
        if (const SymbolModel *symbol = _model->symbolAt(row); symbol && symbol->name() == symbolName)
            return visualRect(_model->index(row));
    return {};
}

std::pair<int, int> MarketWatchRowsView::sectionRange(int row) const
{
    int first = row;
    while (first > 0 && _model->symbolAt(first - 1))
        --first;
    int last = row;
    while (last + 1 < _model->rowCount() && _model->symbolAt(last + 1))
        ++last;
    return {first, last};
}

int MarketWatchRowsView::dropRow(int row) const
{
    // The row under the pointer, kept inside the dragged row's section.
    const auto [first, last] = sectionRange(_pressRow);
    return std::clamp(row < 0 ? last : row, first, last);
}

void MarketWatchRowsView::mousePressEvent(QMouseEvent *event)
{
    _pressRow = rowAt(event->position().toPoint());
    _pressPos = event->position().toPoint();
    _dragging = false;
    _dropTarget = -1;
    event->accept();
}

void MarketWatchRowsView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton) || _pressRow < 0 || !editMode() || !_model->symbolAt(_pressRow))
        return;
    // In edit mode a press anywhere on a row starts dragging it.
    _dragging = true;
    int row = rowAt(event->position().toPoint());
    if (row < 0 && event->position().y() < 0)
        row = sectionRange(_pressRow).first;
    _dropTarget = dropRow(row);
    viewport()->update();
}

void MarketWatchRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int pressed = _pressRow;
    _pressRow = -1;
    if (_dragging) {
        _dragging = false;
        viewport()->update();
        const auto [first, last] = sectionRange(pressed);
        const int from = pressed - first;
        const int to = _dropTarget - first;
        TradeListModelAbstract *section = first > 0 ? _model->sectionAt(first - 1) : nullptr;
        if (from != to && onMove)
            onMove(section, from, to);
        (void)last;
        return;
    }
    const int row = rowAt(pos);
    if (row < 0 || row != pressed || event->button() != Qt::LeftButton)
        return;
    if (TradeListModelAbstract *section = _model->sectionAt(row)) {
        if (onSectionTap)
            onSectionTap(*section);
        return;
    }
    const SymbolModelPtr symbol = _model->symbolPtrAt(row);
    if (!symbol)
        return;
    const auto g = MarketWatchRowDelegate::geometry(QRectF(visualRect(_model->index(row))), _delegate->showsDelete(),
                                                   _delegate->showsAdd(*symbol), ScaleNum::scale(1.0),
                                                   layoutDirection() == Qt::RightToLeft);
    if (!g.remove.isNull() && g.remove.adjusted(-4, -4, 4, 4).contains(pos)) {
        // A delete under way takes no second tap.
        if (!symbol->isRemoving() && onDeleteTap)
            onDeleteTap(symbol);
        return;
    }
    if (!g.add.isNull() && g.add.adjusted(-4, -4, 4, 4).contains(pos)) {
        if (onAddTap)
            onAddTap(symbol);
        return;
    }
    if (onRowTap)
        onRowTap(symbol);
}

void MarketWatchRowsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    if (const SymbolModelPtr symbol = _model->symbolPtrAt(row); symbol && onRowDoubleTap)
        onRowDoubleTap(symbol);
    event->accept();
}

void MarketWatchRowsView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        updateOpaque();
}

void MarketWatchRowsView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // Polishing (which applies a style sheet) happens on the way to being shown.
    updateOpaque();
}

void MarketWatchRowsView::updateOpaque()
{
    // A style sheet with a background for item views turns the viewport's own fill off and
    // paints it as a styled background instead, which leaves the viewport see-through to Qt:
    // then every frame of the rows repainted each widget under the list first, up to the
    // window. When that background covers every pixel the viewport paints it itself and
    // claims to be opaque, which gives the same pixels without painting what lies beneath.
    QImage probe(16, 16, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
        QPainter painter(&probe);
        paintViewportBackground(painter, QRegion(probe.rect()));
    }
    bool solid = true;
    for (int y = 0; y < probe.height() && solid; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(probe.constScanLine(y));
        for (int x = 0; x < probe.width() && solid; ++x)
            solid = qAlpha(line[x]) == 255;
    }
    if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent) == solid)
        return;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, solid);
    viewport()->update();
}

void MarketWatchRowsView::paintViewportBackground(QPainter &painter, const QRegion &region) const
{
    // What Qt paints under the viewport's paint event: the list's background (where a style
    // sheet draws it, with the viewport left unfilled), then the viewport's own, each as a
    // widget's fill and then its styled background.
    const auto paintOf = [&painter](const QWidget *widget, const QRegion &area) {
        if (widget->autoFillBackground()) {
            const QBrush brush = widget->palette().brush(widget->backgroundRole());
            for (const QRect &rect : area)
                painter.fillRect(rect, brush);
        }
        if (widget->testAttribute(Qt::WA_StyledBackground)) {
            painter.save();
            painter.setClipRegion(area);
            QStyleOption option;
            option.initFrom(widget);
            widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
            painter.restore();
        }
    };
    const QPoint offset = viewport()->pos();
    painter.save();
    painter.translate(-offset);
    paintOf(this, region.translated(offset));
    painter.restore();
    paintOf(viewport(), region);
}

void MarketWatchRowsView::paintEvent(QPaintEvent *event)
{
    if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent)) {
        QRegion background = event->region();
        // Rows stack without gaps and each fills its whole rectangle when the fills are solid,
        // so the background is needed only around them.
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        const RavlenMarketWatchTheme &mw = theme.marketWatch;
        const bool rowsSolid = qAlpha(mw.rowBg) == 255 && qAlpha(mw.rowHoverBg) == 255
                            && qAlpha(theme.scaffoldBg) == 255 && qAlpha(theme.hoverColor) == 255;
        if (rowsSolid && spacing() == 0 && _model->rowCount() > 0) {
            const QRect first = visualRect(_model->index(0));
            const QRect last = visualRect(_model->index(_model->rowCount() - 1));
            if (first.left() == last.left() && first.width() == last.width())
                background -= first.united(last);
        }
        if (!background.isEmpty()) {
            QPainter painter(viewport());
            paintViewportBackground(painter, background);
        }
    }
    _delegate->exposed = event->region();
    QListView::paintEvent(event);
    _delegate->exposed = QRegion();
    if (!_dragging || _dropTarget < 0)
        return;
    // Where the dragged row will land.
    QPainter painter(viewport());
    const QRect target = visualRect(_model->index(_dropTarget));
    const QColor accent = QColor::fromRgba(SkinService::instance().currentTheme().primaryColor);
    const int y = _dropTarget > _pressRow ? target.bottom() : target.top();
    painter.fillRect(QRect(target.left(), y - 1, target.width(), 2), accent);
}

void MarketWatchRowsView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeExpanded();
    updateVisible();
}

void MarketWatchRowsView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placeExpanded();
    updateVisible();
}

void MarketWatchRowsView::updateGeometries()
{
    QListView::updateGeometries();
    placeExpanded();
    updateVisible();
}

bool MarketWatchRowsView::paintsQuotes(int row) const
{
    // Under the expanded row the delegate paints only the background; its widget shows the
    // prices itself.
    const SymbolModel *symbol = _model->symbolAt(row);
    return symbol && (editMode() || !symbol->isExpanded);
}

void MarketWatchRowsView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                      const QList<int> &roles)
{
    // New prices never change a row's height: the list's own handling would lay out every row
    // again and paint a second time in the same frame. A run of rows would repaint the whole
    // viewport, and with it the expanded row's widgets laid over it, so each row is told alone,
    // and of a row only the cells the frame changed: a quote leaves the icon and name as they were.
    // A frame tells most of the list's rows, nearly all of them out of view, where a repaint
    // would be clipped away: only the visible ones are asked for.
    if (roles.size() == 1 && roles.front() == MarketWatchRowModel::ShownRole) {
        if (isVisible() && _visible.first >= 0) {
            const int last = std::min(bottomRight.row(), _visible.second);
            for (int row = std::max(topLeft.row(), _visible.first); row <= last; ++row)
                if (paintsQuotes(row))
                    updateParts(row, toldParts(row));
        }
#if QT_CONFIG(accessibility)
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
            event.setFirstRow(topLeft.row());
            event.setFirstColumn(topLeft.column());
            event.setLastRow(bottomRight.row());
            event.setLastColumn(bottomRight.column());
            QAccessible::updateAccessibility(&event);
        }
#endif
        return;
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

quint8 MarketWatchRowsView::toldParts(int row) const
{
    // The change moves with nearly every quote, its trend seldom: the sparkline it colours is
    // repainted only when it shows another trend.
    const MarketWatchRowModel::Shown &shown = _model->shown(row);
    quint8 parts = shown.changed;
    if (parts == MarketWatchRowModel::WholeRow || !(parts & MarketWatchRowModel::ChangePart))
        return parts;
    const SymbolModel *symbol = _model->symbolAt(row);
    if (symbol && _delegate->showsTrendOf(row, *symbol, shown.trend))
        parts = quint8((parts & ~MarketWatchRowModel::ChangePart) | MarketWatchRowDelegate::ChangeTextPart);
    return parts;
}

void MarketWatchRowsView::updateFading()
{
    // The rows whose flash was still showing at the last fading frame: those that fade on and
    // those whose fade ended since, which this frame clears.
    const qint64 now = _clock->nowMs();
    const qint64 since = _lastFadeFrameMs;
    _lastFadeFrameMs = now;
    if (_visible.first < 0)
        return;
    const auto showing = [since](const QuoteFlash &flash) {
        return flash.startMs >= 0 && flash.startMs + QuoteFlash::kFadeMs >= since;
    };
    for (int row = _visible.first; row <= _visible.second && row < _model->rowCount(); ++row) {
        if (!paintsQuotes(row))
            continue;
        const MarketWatchRowModel::Shown &shown = _model->shown(row);
        const quint8 parts = (showing(shown.bidFlash) ? MarketWatchRowModel::BidPart : 0)
                           | (showing(shown.askFlash) ? MarketWatchRowModel::AskPart : 0);
        if (parts)
            updateParts(row, parts);
    }
}

void MarketWatchRowsView::updateParts(int row, quint8 parts)
{
    if (!parts || row < 0)
        return;
    if (std::size_t(row) >= _pendingParts.size())
        _pendingParts.resize(std::max(std::size_t(row), std::size_t(_model->rowCount())) + 1, 0);
    if (!_pendingParts[std::size_t(row)])
        _pendingRows.push_back(row);
    // The region of several parts is the union of theirs.
    _pendingParts[std::size_t(row)] |= parts;
}

QRegion MarketWatchRowsView::partsRegion(int row, quint8 parts)
{
    const QRect rect = visualRect(_model->index(row));
    const SymbolModel *symbol = _model->symbolAt(row);
    if (!rect.isValid() || !symbol)
        return {};
    if (parts == MarketWatchRowModel::WholeRow || parts >= kKeptParts)
        return _delegate->partsRegion(rect, *symbol, parts, layoutDirection());
    if (std::size_t(row) >= _partsRegions.size())
        _partsRegions.resize(std::size_t(_model->rowCount()) + 1);
    // Kept by everything the delegate makes the region from, so it is the region it would make.
    PartsRegions &kept = _partsRegions[std::size_t(row)];
    const double scale = ScaleNum::scale(1.0);
    const bool withDelete = _delegate->showsDelete();
    const bool withAdd = _delegate->showsAdd(*symbol);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    if (kept.rect != rect || kept.scale != scale || kept.withDelete != withDelete || kept.withAdd != withAdd
        || kept.rightToLeft != rightToLeft) {
        kept.rect = rect;
        kept.scale = scale;
        kept.withDelete = withDelete;
        kept.withAdd = withAdd;
        kept.rightToLeft = rightToLeft;
        kept.regions.fill(std::nullopt);
    }
    std::optional<QRegion> &region = kept.regions[parts];
    if (!region)
        region = _delegate->partsRegion(rect, *symbol, parts, layoutDirection());
    return *region;
}

void MarketWatchRowsView::updateFrame()
{
    if (_pendingRows.empty())
        return;
    // Rows top to bottom, each row's parts once: each region then lies below the ones before
    // and is appended to them rather than merged.
    std::sort(_pendingRows.begin(), _pendingRows.end());
    QRegion frame;
    for (int row : _pendingRows) {
        const quint8 parts = std::exchange(_pendingParts[std::size_t(row)], 0);
        if (row < _model->rowCount())
            frame += partsRegion(row, parts);
    }
    _pendingRows.clear();
    if (!frame.isEmpty())
        viewport()->update(frame);
}

void MarketWatchRowsView::showSparklines(MarketWatchSparklineView *sparklines)
{
    _delegate->sparklinePainter = [sparklines](QPainter &painter, const QRectF &rect, const SymbolModel &symbol,
                                               const QColor &trend) { sparklines->paint(painter, rect, &symbol, trend); };
    // Only the line's box, with the prices of the same frame: the lines are published early in
    // a frame (or outside one), and repainting the row at once painted the list twice a frame.
    connect(sparklines, &MarketWatchSparklineView::rowChanged, _model, &MarketWatchRowModel::markSparkline);
}

void MarketWatchRowsView::relayoutExpanded()
{
    doItemsLayout();
    placeExpanded();
    updateVisible();
}

void MarketWatchRowsView::placeExpanded()
{
    if (_placing)
        return;
    _placing = true;
    int row = -1;
    if (!editMode())
        for (int r = 0; r < _model->rowCount(); ++r)
            if (const SymbolModel *symbol = _model->symbolAt(r); symbol && symbol->isExpanded) {
                row = r;
                break;
            }
    const SymbolModelPtr symbol = _model->symbolPtrAt(row);
    if (symbol != _expandedSymbol || (symbol && !_expanded)) {
        // A collapsed row drops its widget (and its size editor); a new expansion starts afresh.
        // Later: the widget may be the one whose tap collapsed it.
        if (_expanded) {
            _expanded->hide();
            _expanded->deleteLater();
            _expanded = nullptr;
        }
        _expandedSymbol = symbol;
        if (symbol && expandedRowFactory)
            _expanded = expandedRowFactory(symbol, viewport());
    }
    if (_expanded) {
        const QRect rect = visualRect(_model->index(row));
        if (rect.isValid()) {
            _expanded->setGeometry(rect);
            _expanded->show();
        } else {
            _expanded->hide();
        }
    }
    _placing = false;
}

void MarketWatchRowsView::updateVisible()
{
    std::pair<int, int> visible{-1, -1};
    if (_model->rowCount() > 0) {
        const QModelIndex top = indexAt(QPoint(1, 1));
        const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
        visible.first = top.isValid() ? top.row() : 0;
        visible.second = bottom.isValid() ? bottom.row() : _model->rowCount() - 1;
    }
    if (visible == _visible)
        return;
    _visible = visible;
    emit visibleRowsChanged(visible.first, visible.second);
}
