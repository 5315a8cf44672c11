/*
 * Paints a table's row of column titles with sort arrows and turns mouse input into sort calls and
 * scroll requests. regenerate() caches the font, the tinted arrows and one cell per column;
 * painting and hit testing read that cache. build() recomputes the widths each time, but refreshes
 * the cache only when an input it tracks has changed, then resizes and repaints the strip. The
 * strip does not scroll itself: drags and wheel turns are emitted as scrolled() with a horizontal
 * distance.
 */
#include "business/book_views/data_column_widget.h"

#include "state/app_images.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"
#include "themes/theme_settings.h"
#include "ui/custom_images.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Recolours an icon by its shape: SourceIn replaces the colour of each pixel but keeps the icon's
// alpha. A null source gives a null image, which paintEvent() skips.
QImage tinted(const QImage &source, QColor color)
{
    if (source.isNull())
        return {};
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// Two absent lists count as the same, an absent and a present one as different; otherwise the
// entries must match exactly.
bool sameWidths(const std::optional<std::vector<double>> &a, const std::optional<std::vector<double>> &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

DataColumnWidget::DataColumnWidget(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("dataColumnStrip"));
    // The strip becomes the parent of the leading views, so they are deleted along with it.
    for (QWidget *view : _options.leading)
        view->setParent(this);
    _prevParentWidth = _options.parentWidth;
    if (_options.watchWidths)
        _keptWidths = _options.widths;
    computeWidths();
    // Title texts are stored in the cells, so a language change has to regenerate them. The
    // strip's size does not depend on the texts, so a repaint is enough afterwards.
    _settingsEvents = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &change) {
        if (change == QLatin1String("language")) {
            regenerate();
            update();
        }
    });
    // The flag forces build() to regenerate even when columns and widths are unchanged, because
    // the cached font and colours come from the theme.
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] {
        _themeChanged = true;
        build();
    });
    regenerate();
    build();
}

DataColumnWidget::~DataColumnWidget() = default;

std::vector<BookTableTitleType> DataColumnWidget::columnTypes() const
{
    std::vector<BookTableTitleType> types;
    types.reserve(_columns.size());
    for (const ColumnSortModel &column : _columns)
        types.push_back(column.type);
    return types;
}

void DataColumnWidget::computeWidths()
{
    if (_options.columns)
        _columns = _options.columns();
    _widths = BookTableWidths::compute(columnTypes(), _options.widths, _options.leadingWidth, _options.parentWidth,
                                       ThemeSettings::interfaceScale());
}

void DataColumnWidget::setParentWidth(double width)
{
    // NaN is never equal to itself, so keeping it here would make each later build() see a changed
    // parent width and regenerate.
    _options.parentWidth = std::isfinite(width) ? width : 0;
    build();
}

void DataColumnWidget::setWidths(std::optional<std::vector<double>> widths)
{
    _options.widths = std::move(widths);
    build();
}

void DataColumnWidget::rebuild()
{
    build();
}

// Compares the current inputs with those remembered by the last regenerate(). New widths alone
// refresh the cells only with watchWidths set; without it they change the strip's width, and the
// cells follow at the next regeneration.
void DataColumnWidget::build()
{
    // The sum is taken again on every build: the widths or the interface scale may have changed.
    const std::size_t before = _cells.size();
    computeWidths();
    bool again = before != _columns.size() || _themeChanged || _options.parentWidth != _prevParentWidth;
    if (_options.watchWidths && !sameWidths(_options.widths, _keptWidths)) {
        _keptWidths = _options.widths;
        again = true;
    }
    if (again)
        regenerate();
    const double scale = ThemeSettings::interfaceScale();
    const int height = int(std::lround(kHeight * scale));
    const int width = int(std::lround(_widths.stripWidth));
    if (size() != QSize(width, height))
        resize(width, height);
    // Has to follow the resize, since right-to-left positions are counted from the strip's right
    // edge.
    placeLeading();
    update();
}

// Places the views one after another from the start side. In a right-to-left strip 400 wide, views
// of 30 and 20 land at x 370 and 350.
void DataColumnWidget::placeLeading()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = 0;
    for (QWidget *view : _options.leading) {
        // A view without a size hint of its own takes its fixed or minimum size.
        const QSize hint = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
        view->setGeometry(rtl ? width() - x - hint.width() : x, 0, hint.width(), height());
        x += hint.width();
    }
}

void DataColumnWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The cells need no regeneration here: they are stored in left-to-right coordinates and
    // mirrored by shownRect() when used.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeLeading();
        update();
    }
}

// Gives a cell's rectangle as it appears on screen, or an empty one for an index out of range. In
// a right-to-left strip 400 wide, a cell stored from 8 to 108 is shown from 292 to 392.
QRectF DataColumnWidget::shownRect(int i) const
{
    if (i < 0 || i >= int(_cells.size()))
        return {};
    QRectF rect = _cells[std::size_t(i)].rect;
    if (layoutDirection() == Qt::RightToLeft)
        rect.moveLeft(width() - rect.right());
    return rect;
}

// Asks for the columns again, so new sort states and titles are picked up, and resets the values
// build() compares against. It neither resizes nor repaints; the caller does that.
void DataColumnWidget::regenerate()
{
    ++_regenerations;
    _themeChanged = false;
    _prevParentWidth = _options.parentWidth;
    if (_options.columns)
        _columns = _options.columns();
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double scale = ThemeSettings::interfaceScale();
    const auto &style = theme.primaryTextTheme[int(TextRole::bodyMedium)];
    _font = style ? ScaleTextStyle::scale(*style).toFont() : QFont();
    _textColor = QColor::fromRgba(style && style->color ? *style->color : theme.tokens[ThemeColor::primaryText]);
    const int arrow = int(std::lround(kArrow * scale));
    const QColor tint = QColor::fromRgba(theme.tokens.iconAccentTint());
    _ascend = tinted(CustomWlImage::getImageProvider(DesktopImages::commonSortAscend(), QSize(arrow, arrow)), tint);
    _descend = tinted(CustomWlImage::getImageProvider(DesktopImages::commonSortDescend(), QSize(arrow, arrow)), tint);
    _widths = BookTableWidths::compute(columnTypes(), _options.widths, _options.leadingWidth, _options.parentWidth, scale);
    _cells.clear();
    _cells.reserve(_columns.size());
    const QFontMetricsF metrics(_font);
    const double pad = _options.cellEndPadding > 0 ? _options.cellEndPadding * scale : 0;
    const double h = kHeight * scale;
    // The cells start after the leading room and the first gap of 8; the other 8 of
    // BookTableWidths::kGaps stays free behind the last cell.
    double x = std::max(0.0, std::isfinite(_options.leadingWidth) ? _options.leadingWidth : 0) + 8;
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        TitleCell cell;
        const double w = i < _widths.cellWidths.size() ? _widths.cellWidths[i] : 0;
        cell.rect = QRectF(x, 0, w, h);
        cell.sort = _columns[i].sortType;
        cell.text = _columns[i].type == BookTableTitleType::close ? QString() : bookTableTitleValue(_columns[i].type);
        // Only sortable titles are shortened here, to leave room for the arrow and 2 pixels before
        // it. A cell 100 wide with a padding of 10 and an arrow of 12 leaves 76 for the text.
        if (cell.sort != ColumnSortType::none) {
            const double room = std::max(0.0, w - pad - kArrow * scale - 2);
            cell.text = metrics.elidedText(cell.text, Qt::ElideRight, room);
        }
        _cells.push_back(std::move(cell));
        x += w;
    }
}

// The right edge is excluded, so a point on the border of two cells belongs to just one of them.
// Points over the leading room or the gaps give -1.
int DataColumnWidget::columnAt(QPointF pos) const
{
    for (int i = 0; i < int(_cells.size()); ++i) {
        const QRectF rect = shownRect(i);
        if (pos.x() >= rect.left() && pos.x() < rect.right() && pos.y() >= 0 && pos.y() < height())
            return i;
    }
    return -1;
}

void DataColumnWidget::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double scale = ThemeSettings::interfaceScale();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgba(theme.dividerColor));
    painter.setFont(_font);
    painter.setPen(_textColor);
    const double pad = _options.cellEndPadding > 0 ? _options.cellEndPadding * scale : 0;
    const double arrow = kArrow * scale;
    const QFontMetricsF metrics(_font);
    for (int i = 0; i < int(_cells.size()); ++i) {
        const TitleCell &cell = _cells[std::size_t(i)];
        const QRectF rect = shownRect(i);
        QRectF text = rect;
        // The padding is on the end side of the cell: the right, or the left in right-to-left.
        if (pad > 0)
            (rtl ? text.setLeft(text.left() + pad) : text.setRight(text.right() - pad));
        // Absolute: the painter of a right-to-left strip would swap a plain left or right.
        const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        if (cell.sort == ColumnSortType::none) {
            // Without end padding a plain title may wrap onto several lines; with it, it stays on
            // one. The clip keeps a long title out of the neighbouring cells.
            const int wrap = pad > 0 ? Qt::TextSingleLine : Qt::TextWordWrap;
            painter.save();
            painter.setClipRect(rect);
            painter.drawText(text, int(align) | wrap, cell.text);
            painter.restore();
            continue;
        }
        // The arrow follows the text instead of sitting at the cell's end: a text 40 wide puts it
        // 42 from the text's start. The cap keeps the arrow inside the cell's padded area when the
        // text is as wide as the room.
        const double textWidth = std::min(metrics.horizontalAdvance(cell.text), std::max(0.0, text.width() - arrow - 2));
        const QRectF textBox = rtl ? QRectF(text.right() - textWidth, text.top(), textWidth, text.height())
                                   : QRectF(text.left(), text.top(), textWidth, text.height());
        painter.drawText(textBox, int(align | Qt::TextSingleLine), cell.text);
        const double ax = rtl ? textBox.left() - 2 - arrow : textBox.right() + 2;
        const QRectF arrowBox(ax, rect.top() + (rect.height() - arrow) / 2, arrow, arrow);
        const QImage &image = cell.sort == ColumnSortType::ascend ? _ascend : _descend;
        if (!image.isNull())
            painter.drawImage(arrowBox, image);
    }
}

void DataColumnWidget::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    _panning = false;
    // Global coordinates keep the drag distance right even if the strip is moved under the pointer
    // in response to scrolled().
    _pressPos = event->globalPosition();
    _lastPos = _pressPos;
    _pressColumn = _pressed ? columnAt(event->position()) : -1;
    event->accept();
}

void DataColumnWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed)
        return;
    const QPointF pos = event->globalPosition();
    // Up to this distance the press can still become a tap. Since _lastPos stays at the press
    // point until then, the first scrolled() covers the whole way: with a threshold of 10, moves
    // to 6 and then 12 emit 12 at once.
    if (!_panning && std::abs(pos.x() - _pressPos.x()) >= QApplication::startDragDistance())
        _panning = true;
    if (_panning) {
        // Dragging towards the left gives a positive distance; right-to-left reverses the sign.
        const double dx = _lastPos.x() - pos.x();
        _lastPos = pos;
        if (dx != 0)
            emit scrolled(layoutDirection() == Qt::RightToLeft ? -dx : dx);
    }
}

void DataColumnWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = _pressed && !_panning && event->button() == Qt::LeftButton;
    // The gesture state is cleared before onSort runs, so a handler that leads to further mouse
    // events does not meet a stale press.
    const int pressed = std::exchange(_pressColumn, -1);
    _pressed = false;
    _panning = false;
    // A tap counts only if it ends in the column where it began and never turned into a drag.
    if (!tap || pressed < 0 || columnAt(event->position()) != pressed || !_options.onSort)
        return;
    _options.onSort(pressed);
    // Reads back the sort state that the handler may have changed, so the arrows match it. The
    // handler must leave this strip alive, as it is used again here.
    regenerate();
    update();
}

void DataColumnWidget::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Horizontal movement wins; vertical movement counts only with Shift held. A plain vertical
    // turn is ignored below, so that it passes on to the parent widget.
    const double dx = delta.x() != 0 ? -delta.x() : ((event->modifiers() & Qt::ShiftModifier) ? -delta.y() : 0);
    if (dx == 0) {
        event->ignore();
        return;
    }
    // Angle deltas come as 120 per notch of a common wheel, so a notch scrolls by 40 pixels and
    // finer devices by a proportional part.
    emit scrolled(dx / 120.0 * 40);
    event->accept();
}
