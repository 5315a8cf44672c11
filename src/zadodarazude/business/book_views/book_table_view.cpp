/*
 * Shows a table model with rows of one fixed height and reports the visible rows, taps and double
 * taps through callbacks. The fixed height lets visibleRows work by division, and scrolling,
 * resizing and repainting of changed rows build on that. Each replacement of the rows raises
 * _generation, by which the mouse handlers tell whether a remembered row number still means the
 * same row. Selection, editing and the built-in scroll bars are switched off.
 */
#include "business/book_views/book_table_view.h"

#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_row_delegate.h"
#include "business/main/global_data_manager.h"
#include "business/main/widgets/drag_symbol_to_chart_gesture_detector.h"
#include "themes/theme_settings.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

BookTableView::BookTableView(BookTableModel *model, GlobalDataManager *session, QWidget *parent)
    : QTableView(parent), _model(model), _delegate(new BookTableRowDelegate(model, this)), _session(session)
{
    setModel(_model);
    setItemDelegate(_delegate);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lets setSectionWidths make a column 0 wide; the style's minimum would otherwise stretch it
    // and shift the columns after it.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The table's own bars: the fading one over the body and the bottom one under it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAutoScroll(false);
    applySlot();
    connect(_model, &QAbstractItemModel::modelReset, this, &BookTableView::replaced);
    connect(_model, &QAbstractItemModel::layoutChanged, this, &BookTableView::replaced);
    connect(_model, &QAbstractItemModel::rowsInserted, this, &BookTableView::replaced);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &BookTableView::replaced);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BookTableView::verticalOffsetChanged);
}

BookTableView::~BookTableView() = default;

int BookTableView::rowSlot() const
{
    // At least 1, because visibleRows divides by the slot.
    return std::max(1, int(std::lround(kRowExtent * ThemeSettings::interfaceScale())));
}

void BookTableView::applySlot()
{
    const int slot = rowSlot();
    // Runs at every geometry update, so an unchanged slot must not size the rows again.
    if (verticalHeader()->defaultSectionSize() != slot)
        verticalHeader()->setDefaultSectionSize(slot);
    verticalScrollBar()->setSingleStep(slot);
}

void BookTableView::setSectionWidths(const std::vector<double> &widths)
{
    QHeaderView *header = horizontalHeader();
    // Whole pixels that add up to the rounded sum, so the last column ends where the strip does.
    double sum = 0;
    int placed = 0;
    // Rounds the running sum and not each width: three widths of 10.4 end at 10, 21 and 31, giving
    // sections of 10, 11 and 10, where rounding one by one would total 30. Negative and non-finite
    // widths count as 0.
    for (int column = 0; column < int(widths.size()) && column < header->count(); ++column) {
        sum += std::isfinite(widths[std::size_t(column)]) ? std::max(0.0, widths[std::size_t(column)]) : 0;
        const int end = int(std::lround(sum));
        if (header->sectionSize(column) != end - placed)
            header->resizeSection(column, end - placed);
        placed = end;
    }
}

std::pair<int, int> BookTableView::visibleRows() const
{
    const int count = _model->rowCount();
    if (count <= 0 || viewport()->height() <= 0)
        return {-1, -1};
    const int slot = std::max(1, verticalHeader()->defaultSectionSize());
    const int offset = std::max(0, verticalScrollBar()->value());
    // With a slot of 30, an offset of 45 and a viewport 100 high, first is 45 / 30 = 1 and last is
    // 144 / 30 = 4. Both ends are included, so rows shown only in part count too.
    const int first = std::min(count - 1, offset / slot);
    const int last = std::min(count - 1, (offset + viewport()->height() - 1) / slot);
    return {first, last};
}

void BookTableView::tellVisible()
{
    if (!onVisibleRows)
        return;
    // An empty table or a viewport without height is told as -1, -1, so the receiver has to accept
    // that pair.
    const auto [first, last] = visibleRows();
    onVisibleRows(first, last);
}

void BookTableView::replaced()
{
    // Remembered row numbers may now mean other rows, so a press begun before the change must not
    // end as a tap after it.
    ++_generation;
    _pressRow = -1;
    _tapRow = -1;
    tellVisible();
}

void BookTableView::setDraggable(bool draggable)
{
    _draggable = draggable;
    // The detector is made once, on the first call that allows dragging with a session present,
    // and is only switched on and off afterwards.
    if (!_drag && draggable && _session) {
        _drag = new DragSymbolToChartGestureDetector(_session, viewport(), QString());
        _drag->symbolAt = [this](QPointF local) {
            // Below the last row rowAt gives -1, for which symbolOf returns an empty text.
            return _draggable ? _model->symbolOf(rowAt(int(local.y()))) : QString();
        };
    }
    if (_drag)
        _drag->enabled = draggable;
}

void BookTableView::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    _pressRow = _pressed ? rowAt(int(event->position().y())) : -1;
    _pressGeneration = _generation;
    event->accept();
}

void BookTableView::mouseMoveEvent(QMouseEvent *event)
{
    // No rubber band and no selection: rows are tapped, not selected by dragging.
    event->accept();
}

void BookTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // Press state is taken and cleared in one step, so each press can lead to one tap at most,
    // however this handler returns.
    const int pressed = std::exchange(_pressRow, -1);
    const bool wasPressed = std::exchange(_pressed, false);
    event->accept();
    if (!wasPressed || event->button() != Qt::LeftButton || pressed < 0 || _pressGeneration != _generation)
        return;
    // Moving to another row before letting go cancels the tap.
    if (rowAt(int(event->position().y())) != pressed)
        return;
    // Stored before onTap runs: if the callback replaces the rows, replaced() clears _tapRow, and
    // a double click that follows is not taken for the old row.
    _tapRow = pressed;
    _tapGeneration = _generation;
    if (onTap)
        onTap(pressed);
}

void BookTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // The second press of a double click: it counts as a press for the release that follows.
    const int row = rowAt(int(event->position().y()));
    // A double tap needs the first click to have tapped this same row, with no replacement of the
    // rows in between.
    const bool sameRow = row >= 0 && row == _tapRow && _tapGeneration == _generation;
    _tapRow = -1;
    // With the press cleared, the release that ends the double click returns early and gives no
    // second tap.
    _pressed = false;
    _pressRow = -1;
    if (sameRow && event->button() == Qt::LeftButton && onDoubleTap)
        onDoubleTap(row);
}

void BookTableView::paintEvent(QPaintEvent *event)
{
    // Has to come before the base paint, which calls the delegate for the cells.
    _delegate->prepare();
    QTableView::paintEvent(event);
}

void BookTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // After the base call, and reads the viewport's new height.
    tellVisible();
}

void BookTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Sideways scrolling leaves the visible rows as they are, so only a vertical move is told.
    if (dy != 0)
        tellVisible();
}

void BookTableView::updateGeometries()
{
    // The slot is set first so that the base class works out the scroll range from the current row
    // height.
    applySlot();
    QTableView::updateGeometries();
}

void BookTableView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        applySlot();
}

void BookTableView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    Q_UNUSED(roles);
    // A run of changed rows mostly lies out of view: only the rows in view are repainted, once.
    const auto [first, last] = visibleRows();
    if (first < 0 || !isVisible())
        return;
    // Cuts the changed run to the rows in view: with 1 to 4 visible, a change of 3 to 9 repaints 3
    // and 4. The base handler is not called, and the changed columns are ignored in favour of the
    // full viewport width.
    const int from = std::max(first, topLeft.row());
    const int to = std::min(last, bottomRight.row());
    if (from > to)
        return;
    const int top = rowViewportPosition(from);
    const int bottom = rowViewportPosition(to) + rowHeight(to);
    viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}
