/*
 * Paints table cells from the row pointer the model gives out. prepare copies the theme's colours,
 * font and scale into members, and paint works from these copies, so a theme change shows only
 * after prepare runs again. Within paint, the background comes first, then the content box is
 * narrowed step by step for the leading views, the gaps and the end padding, and the text goes
 * into what is left.
 */
#include "business/book_views/book_table_row_delegate.h"

#include "business/book_views/book_table_model.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"
#include "themes/theme_settings.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

// A colour role the scheme leaves unset falls back to another.
QColor roleOr(Argb role, Argb fallback)
{
    // Zero means unset here, so a role cannot ask for fully transparent black.
    return QColor::fromRgba(role ? role : fallback);
}

} // namespace

BookTableRowDelegate::BookTableRowDelegate(BookTableModel *model, QObject *parent)
    : QStyledItemDelegate(parent), _model(model)
{
    // Fills the colours and the font before the first paint or rowColor call.
    prepare();
}

void BookTableRowDelegate::prepare()
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    _scale = ThemeSettings::interfaceScale();
    const auto &style = theme.primaryTextTheme[int(TextRole::bodyLarge)];
    _font = style ? ScaleTextStyle::scale(*style).toFont() : QFont();
    _text = QColor::fromRgba(theme.scheme.secondary);
    _divider = QColor::fromRgba(theme.dividerColor);
    _both = roleOr(theme.scheme.onSecondaryContainer, theme.scheme.onSecondary);
    _one = roleOr(theme.scheme.secondaryContainer, theme.scheme.secondary);
    _neither = QColor::fromRgba(theme.scaffoldBg);
}

QColor BookTableRowDelegate::rowColor(bool selected, bool highlighted) const
{
    if (selected && highlighted)
        return _both;
    // Either flag alone gives the same colour, so a row that is only selected looks like one that
    // is only emphasised.
    return selected || highlighted ? _one : _neither;
}

void BookTableRowDelegate::resetPainted()
{
    _paintedCells = 0;
    _lowestPainted = std::numeric_limits<int>::max();
    _highestPainted = -1;
}

BookTableRowDelegate::ShownText BookTableRowDelegate::shownText(const DataCellTypeObj &cell, const QFont &font,
                                                                double width, double endPadding)
{
    const QString text = cell.type == BookTableTitleType::symbol ? mds::displayNameOf(cell.text) : cell.text;
    // The end padding is tested first, so with one even a symbol stays uncut on its single line;
    // paint's clip then ends it at the cell's edge.
    if (endPadding > 0)
        return {text, Qt::TextSingleLine};
    if (cell.type == BookTableTitleType::symbol)
        return {QFontMetricsF(font).elidedText(text, Qt::ElideRight, width), Qt::TextSingleLine};
    return {text, Qt::TextWordWrap};
}

QSize BookTableRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows sit in fixed slots; nothing is measured.
    Q_UNUSED(index);
    return option.rect.size();
}

void BookTableRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    const int column = index.column();
    // Through the model's data(), as a view asks for what it shows: only the cells in view.
    const auto *r = static_cast<const BookTableRow *>(index.data(BookTableModel::RowRole).value<void *>());
    // The model gives no row pointer for an index outside its rows or columns, and nothing is
    // painted or counted then.
    if (!r)
        return;
    ++_paintedCells;
    _lowestPainted = std::min(_lowestPainted, row);
    _highestPainted = std::max(_highestPainted, row);
    const QRectF rect(option.rect);
    painter->fillRect(rect, rowColor(r->selected, r->highlighted));
    painter->fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), _divider);

    const bool rtl = option.direction == Qt::RightToLeft;
    QRectF content = rect;
    // With leadingWidth 24, the first column's content starts 24 + 8 = 32 in from its leading
    // side. A negative width counts as 0.
    const double lead = std::max(0.0, leadingWidth) + kGap;
    if (column == 0) {
        const QRectF leading = rtl ? QRectF(rect.right() + 1 - leadingWidth, rect.top(), leadingWidth, rect.height())
                                   : QRectF(rect.left(), rect.top(), leadingWidth, rect.height());
        if (leadingPainter && leadingWidth > 0)
            leadingPainter(*painter, leading, row);
        (rtl ? content.setRight(content.right() - lead) : content.setLeft(content.left() + lead));
    }
    // Not an else of the first-column case: in a table of one column both cuts apply, so a cell
    // 100 wide with leadingWidth 24 keeps 100 - 32 - 8 = 60.
    if (column == _model->columnCount() - 1)
        (rtl ? content.setLeft(content.left() + kGap) : content.setRight(content.right() - kGap));
    const DataCellTypeObj *cell = column < int(r->cells.size()) ? &r->cells[std::size_t(column)] : nullptr;
    // Returns only after the background is filled, so a row with too few cells keeps its colour
    // across the full width.
    if (!cell)
        return;
    if (cellEndPadding > 0) {
        // Taken off the end side on top of the gap: a padding of 10 at scale 1.5 takes 15.
        const double pad = cellEndPadding * _scale;
        (rtl ? content.setLeft(content.left() + pad) : content.setRight(content.right() - pad));
    }
    if (content.width() <= 0)
        return;
    // The painter is shared with the cells painted next, so clip, font and pen must be put back.
    // The returns above come before this save and need no restore.
    painter->save();
    // Clips to the cell and not to the content box, so long text may run into the gap but not into
    // the next column.
    painter->setClipRect(rect);
    painter->setFont(_font);
    // Absolute: the painter of a right-to-left view would swap a plain left or right.
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    if (cell->parts && !cell->parts->empty()) {
        const QFontMetricsF metrics(_font);
        double x = rtl ? content.right() : content.left();
        for (const DataCellText &part : *cell->parts) {
            // Each part starts where the one before it ended: from x 8, widths 30 and 12 give
            // boxes 8 to 38 and 38 to 50. In a right-to-left layout the first part is the
            // rightmost. Parts are neither wrapped nor cut with an ellipsis.
            const double w = metrics.horizontalAdvance(part.text);
            painter->setPen(part.color ? QColor::fromRgba(*part.color) : _text);
            const QRectF box = rtl ? QRectF(x - w, content.top(), w, content.height())
                                   : QRectF(x, content.top(), w, content.height());
            painter->drawText(box, int(align | Qt::TextSingleLine), part.text);
            x += rtl ? -w : w;
        }
    } else {
        // A cell without a colour of its own takes the theme's text colour, as a part does.
        painter->setPen(cell->color ? QColor::fromRgba(*cell->color) : _text);
        const ShownText shown = shownText(*cell, _font, content.width(), cellEndPadding);
        painter->drawText(content, int(align) | shown.flags, shown.text);
    }
    painter->restore();
}
