/*
 * Builds the frame of a book table and keeps its strip, body and bottom bar at one horizontal
 * offset. A scroll in one of the three reaches regionScrolled, which sends the offset to the other
 * two through moveTo, while the flags in _syncing stop the echo. Sizes flow through relayout: it
 * hands the width to the strip, takes the computed widths back, gives them to the body as sections
 * and then places the parts from top to bottom. Replaced rows and changes of size or direction end
 * in relayout, while a header change rebuilds the strip and its sections.
 */
#include "business/book_views/data_table_standard_header.h"

#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_row_delegate.h"
#include "business/book_views/book_table_view.h"
#include "business/book_views/overlay_vertical_scrollbar.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/theme_settings.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The thumb colour is written with its alpha. It is read once per call, so the sheet has to be set
// again after a theme change.
QString barStyle()
{
    const QColor thumb = QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::scrollbarThumb]);
    return QStringLiteral("QScrollBar:horizontal{height:10px;background:transparent;border:none;margin:0px;}"
                          "QScrollBar::handle:horizontal{background:%1;border-radius:5px;min-width:20px;}"
                          "QScrollBar::add-line,QScrollBar::sub-line{width:0px;height:0px;border:none;background:none;}"
                          "QScrollBar::add-page,QScrollBar::sub-page{background:none;}")
        .arg(thumb.name(QColor::HexArgb));
}

} // namespace

DataTableStandardHeader::DataTableStandardHeader(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    // A model made here belongs to this widget. It is stored in the options because the later
    // methods read _options.model without a null check.
    if (!_options.model)
        _options.model = new BookTableModel(this);
    BookTableModel *model = _options.model;
    if (_options.columns) {
        // The rows' columns follow the strip's.
        std::vector<BookTableTitleType> types;
        for (const ColumnSortModel &column : _options.columns())
            types.push_back(column.type);
        // An equal list is left alone, so a model that already has these columns is not told to
        // change them.
        if (types != model->columns())
            model->setColumns(types);
    }
    if (_options.summary)
        _options.summary->setParent(this);

    _headerRegion = new QWidget(this);
    _headerRegion->setObjectName(QStringLiteral("bookTableHeaderPart"));
    // The content is what moves sideways, and the region around it clips it.
    _headerContent = new QWidget(_headerRegion);
    DataColumnWidget::Options strip;
    strip.columns = _options.columns;
    strip.widths = _options.widths;
    strip.cellEndPadding = _options.cellEndPadding;
    // The views leave _options here, but leadingWidth stays behind because applyWidths still needs
    // it.
    strip.leading = std::move(_options.leading);
    strip.leadingWidth = _options.leadingWidth;
    strip.parentWidth = width();
    strip.watchWidths = _options.watchWidths;
    strip.onSort = _options.onSort;
    _strip = new DataColumnWidget(std::move(strip), _headerContent);
    connect(_strip, &DataColumnWidget::scrolled, this, &DataTableStandardHeader::scrollHeaderBy);
    _filler = new QWidget(_headerContent);
    _filler->setObjectName(QStringLiteral("bookTableFiller"));
    _filler->hide();
    // The overlays belong to the region, not to the moving content, so a scroll leaves them in
    // place.
    for (QWidget *overlay : _options.headerOverlays)
        overlay->setParent(_headerRegion);

    _body = new BookTableView(model, _options.session, this);
    _body->onTap = _options.onTap;
    _body->onDoubleTap = _options.onDoubleTap;
    _body->onVisibleRows = _options.onVisibleRows;
    // The rows get the same leading width and end padding as the strip, which keeps their cells
    // under the titles.
    _body->rowDelegate()->leadingWidth = _options.leadingWidth;
    _body->rowDelegate()->cellEndPadding = _options.cellEndPadding;
    _body->setDraggable(_options.draggable);
    connect(_body->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { regionScrolled(Region::body, value); });

    if (_options.actions) {
        BookActionListWidget::Options list;
        list.width = _options.actions->width;
        // An item is as high as a row's slot, so each action stays level with its row.
        list.itemHeight = _body->rowSlot();
        list.outerDivider = _options.actions->outerDivider;
        list.itemDivider = _options.actions->itemDivider;
        list.itemBuilder = _options.actions->itemBuilder;
        list.itemBinder = _options.actions->itemBinder;
        list.itemRefresher = _options.actions->itemRefresher;
        _actions = new BookActionListWidget(std::move(list), this);
        _actions->reset(model->rowCount());
        connect(_body, &BookTableView::verticalOffsetChanged, _actions,
                [this](int offset) { _actions->setOffset(offset); });
        connect(model, &BookTableModel::actionsChanged, _actions, &BookActionListWidget::refresh);
    }
    _vbar = new OverlayVerticalScrollbar(_body->verticalScrollBar(), this);

    _bar = new QScrollBar(Qt::Horizontal, this);
    _bar->setObjectName(QStringLiteral("bookTableBottomBar"));
    _bar->setStyleSheet(barStyle());
    connect(_bar, &QScrollBar::valueChanged, this, [this](int value) { regionScrolled(Region::bar, value); });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, _bar, [this] { _bar->setStyleSheet(barStyle()); });

    connect(model, &BookTableModel::headerChanged, this, [this] {
        _strip->rebuild();
        applyWidths();
    });
    // The action list takes the new row count before relayout sets its height, offset and
    // visibility.
    const auto rowsReplaced = [this] {
        if (_actions)
            _actions->reset(_options.model->rowCount());
        relayout();
    };
    connect(model, &QAbstractItemModel::modelReset, this, rowsReplaced);
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsReplaced);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsReplaced);
    // Has to come last: relayout uses the strip, filler, body and both bars without checking them.
    relayout();
}

DataTableStandardHeader::~DataTableStandardHeader() = default;

void DataTableStandardHeader::setFillerHeight(double height)
{
    if (height == _options.fillerHeight)
        return;
    _options.fillerHeight = height;
    relayout();
}

void DataTableStandardHeader::setWidths(std::optional<std::vector<double>> widths)
{
    _options.widths = widths;
    _strip->setWidths(std::move(widths));
    applyWidths();
    relayout();
}

// The strip's offset keeps its fraction while the two bars hold whole pixels, so at 12.4 the strip
// reports 12.4 and the others 12.
double DataTableStandardHeader::offset(Region region) const
{
    switch (region) {
    case Region::header: return _headerOffset;
    case Region::body: return _body->horizontalScrollBar()->value();
    case Region::bar: return _bar->value();
    }
    return 0;
}

// The strip moves first and the others follow. With a strip of 900 in a frame of 600 the limit is
// 300, so from 280 a dx of 50 ends at 300, and a further push returns early and reports nothing.
void DataTableStandardHeader::scrollHeaderBy(double dx)
{
    if (!std::isfinite(dx))
        return;
    const double max = std::max(0.0, _strip->widths().stripWidth - width());
    const double to = std::clamp(_headerOffset + dx, 0.0, max);
    if (to == _headerOffset)
        return;
    setHeaderOffset(to);
    regionScrolled(Region::header, to);
}

// Clamps against the present widths, so relayout can pass the old offset in and have it pulled
// back into a range that shrank.
void DataTableStandardHeader::setHeaderOffset(double offset)
{
    const double max = std::max(0.0, _strip->widths().stripWidth - width());
    _headerOffset = std::clamp(offset, 0.0, max);
    const int x = int(std::lround(_headerOffset));
    // Right-to-left starts with the content's right edge on the region's. For content of 900 in a
    // region of 600, offset 0 gives x = -300 and offset 100 gives -200; left-to-right gives 0 and
    // -100.
    _headerContent->move(layoutDirection() == Qt::RightToLeft ? _headerRegion->width() - _headerContent->width() + x : -x,
                         0);
}

// setValue emits valueChanged before it returns, and the raised flag makes regionScrolled drop
// that report. Without it a strip at 12.4 would be set back to the body's rounded 12.
void DataTableStandardHeader::moveTo(Region region, double offset)
{
    // The enum's values index _syncing, so a new region needs a larger array.
    std::size_t index = std::size_t(region);
    _syncing[index] = true;
    switch (region) {
    case Region::header: setHeaderOffset(offset); break;
    case Region::body: _body->horizontalScrollBar()->setValue(int(std::lround(offset))); break;
    case Region::bar: _bar->setValue(int(std::lround(offset))); break;
    }
    _syncing[index] = false;
}

// The reporting part is left as it is: a body at 120 moves the strip and the bottom bar to 120.
void DataTableStandardHeader::regionScrolled(Region region, double offset)
{
    if (!std::isfinite(offset) || offset < 0 || _syncing[std::size_t(region)])
        return;
    // The strip leads only while there are rows to move with it.
    if (region == Region::header && _options.model->rowCount() == 0)
        return;
    for (Region other : {Region::header, Region::body, Region::bar})
        if (other != region)
            moveTo(other, offset);
}

// The body has no section for the leading views or the outer gaps, so the first and last columns
// absorb them. Widths 100 and 80 with a leading width of 30 become 130 and 80, plus one gap each;
// a single column takes both gaps. A negative or non-finite leading width counts as 0.
void DataTableStandardHeader::applyWidths()
{
    std::vector<double> sections = _strip->widths().cellWidths;
    if (!sections.empty()) {
        sections.front() += std::max(0.0, std::isfinite(_options.leadingWidth) ? _options.leadingWidth : 0)
                          + BookTableRowDelegate::kGap;
        sections.back() += BookTableRowDelegate::kGap;
    }
    _body->setSectionWidths(sections);
}

void DataTableStandardHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void DataTableStandardHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The content, the overlays and the action list have mirrored positions that must be worked
    // out again.
    if (event->type() == QEvent::LayoutDirectionChange)
        relayout();
}

// Overlays are stacked from the end edge inwards, the first one outermost. In a region of 600,
// widths 20 and 30 land at x = 580 and 550, or at 0 and 20 right-to-left.
void DataTableStandardHeader::placeOverlays()
{
    int end = _headerRegion->width();
    const int h = _strip->height();
    for (QWidget *overlay : _options.headerOverlays) {
        // A view without a size hint of its own takes its fixed or minimum size.
        const QSize hint = overlay->sizeHint().expandedTo(overlay->minimumSize()).boundedTo(overlay->maximumSize());
        end -= hint.width();
        const int x = layoutDirection() == Qt::RightToLeft ? _headerRegion->width() - end - hint.width() : end;
        overlay->setGeometry(x, (h - hint.height()) / 2, hint.width(), hint.height());
        overlay->raise();
    }
}

void DataTableStandardHeader::relayout()
{
    const int w = width();
    const int h = height();
    // The strip must know the width first, as its resulting stripWidth decides below whether there
    // is a bottom bar.
    _strip->setParentWidth(w);
    applyWidths();
    const double stripWidth = _strip->widths().stripWidth;
    const bool wide = stripWidth > w;
    const bool hasRows = _options.model->rowCount() > 0;
    int y = 0;
    if (_options.summary) {
        const int sh = _options.summary->sizeHint().height();
        _options.summary->setGeometry(0, 0, w, sh);
        y = sh;
    }
    const int barHeight = wide ? int(kBottomBar) : 0;
    const int stripHeight = _strip->height();
    // Without rows the region takes what the summary and bar leave: a height of 400 with a bar of
    // 10 and no summary gives 390. In a very short frame it still keeps the strip's own height.
    const int headerHeight = hasRows ? stripHeight : std::max(stripHeight, h - y - barHeight);
    _headerRegion->setGeometry(0, y, w, headerHeight);
    // The filler is 10 less than the option, so 210 gives 200, and a value of 10 or less shows
    // none.
    const bool filler = wide && !hasRows && _options.fillerHeight > 10;
    const int fillerHeight = filler ? int(std::lround(_options.fillerHeight - 10)) : 0;
    _filler->setGeometry(0, stripHeight, _strip->width(), fillerHeight);
    _filler->setVisible(filler);
    _headerContent->resize(_strip->width(), stripHeight + fillerHeight);
    // Follows the resizing above because the limit and the right-to-left position depend on the
    // new widths.
    setHeaderOffset(_headerOffset);
    placeOverlays();
    y += headerHeight;

    const int bodyHeight = hasRows ? std::max(0, h - y - barHeight) : 0;
    _body->setGeometry(0, y, w, bodyHeight);
    _body->setVisible(hasRows);
    _vbar->setGeometry(0, y, w, bodyHeight);
    _vbar->setVisible(hasRows);
    _vbar->raise();
    if (_actions) {
        _actions->setItemHeight(_body->rowSlot());
        const int aw = int(std::lround(_options.actions->width));
        _actions->setGeometry(layoutDirection() == Qt::RightToLeft ? 0 : w - aw, y, aw, bodyHeight);
        _actions->setVisible(hasRows);
        // The list otherwise hears only of changes, so it is handed the present vertical offset
        // here.
        _actions->setOffset(_body->verticalScrollBar()->value());
        _actions->raise();
        // Raised again so that the vertical bar stays above the action list.
        _vbar->raise();
    }

    _bar->setVisible(wide);
    _bar->setGeometry(0, h - barHeight, w, barHeight);
    // A shrinking range can lower the bar's value, which then moves the strip and body through
    // regionScrolled. With a strip of 900, widening the frame from 600 to 700 cuts the range from
    // 300 to 200, and a bar at 250 drops to 200.
    _bar->setRange(0, wide ? int(std::lround(stripWidth - w)) : 0);
    _bar->setPageStep(std::max(1, w));
    _bar->setSingleStep(20);
}
