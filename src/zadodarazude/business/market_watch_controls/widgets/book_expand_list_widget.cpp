/*
 * Shows a list through a small pool of row widgets that are moved and refilled as the user
 * scrolls. Typing in the search field replaces the list of shown indexes; scrolling, resizing and
 * filtering then all end in the same layout step, which gives each pooled row a shown position or
 * hides it. A release on a row goes from the event filter through that position to the item and on
 * to the owner's callback. Positions in the shown list and indexes in the full list are different
 * numbers and must not be mixed.
 */
#include "book_expand_list_widget.h"

#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "foundation/languages/message_tables.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "ui/custom_images.h"
#include "ui/custom_scroll_bar_theme.h"
#include "ui/hover_list_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSearchHeight = 24;
constexpr int kSearchMargin = 4;
constexpr int kSearchIcon = 16;
constexpr int kTextInset = 8;

QColor selectedColor()
{
    // A role of zero counts as unset, so the marking falls back to the onSecondary colour.
    const ColorSchemeRoles &scheme = QtTheme::instance().theme().scheme;
    return QColor::fromRgba(scheme.onSecondaryContainer ? scheme.onSecondaryContainer : scheme.onSecondary);
}

} // namespace

// The initialisers rely on the members' declaration order: the filter reads the options already
// moved into place, and the first shown list comes from the filter.
BookExpandListWidget::BookExpandListWidget(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _filter(_options.items, _options.displayName),
      _shown(_filter.filter({}))
{
    setObjectName(QStringLiteral("bookExpandList"));
    // The search row lies inside this height: at the full 142 it takes 24 + 2 * 4 = 32 and leaves
    // 110 for the rows.
    setFixedSize(_options.width, boxHeight(_options.items.size()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const DesktopTheme &theme = QtTheme::instance().theme();
    if (_options.searchable) {
        _searchRow = new QWidget(this);
        _searchRow->setObjectName(QStringLiteral("bookExpandSearchRow"));
        _searchRow->setAutoFillBackground(true);
        _searchRow->setFixedHeight(kSearchHeight + 2 * kSearchMargin);
        auto *row = new QHBoxLayout(_searchRow);
        row->setContentsMargins(kSearchMargin, kSearchMargin, kSearchMargin, kSearchMargin);
        row->setSpacing(0);
        FilterSearchCommon::Options search;
        search.hintText = QString();
        search.onChanged = [this](const QString &text) { setSearchText(text); };
        _search = new FilterSearchCommon(std::move(search), _searchRow);
        _search->setObjectName(QStringLiteral("bookExpandSearch"));
        _search->setFixedHeight(kSearchHeight);
        // Shown, not applied: every item stays listed until the user edits the text.
        _search->setOwnerText(_options.selectedValue.value_or(QString()));
        row->addWidget(_search, 1);
        auto *icon = new CustomWlImage(DesktopImages::marketSearch(), QSize(kSearchIcon, kSearchIcon), _searchRow);
        icon->setObjectName(QStringLiteral("bookExpandSearchIcon"));
        icon->setTint(theme.tokens.iconAccentTint());
        row->addWidget(icon, 0, Qt::AlignVCenter);
        connect(&QtTheme::instance(), &QtTheme::themeChanged, icon,
                [icon] { icon->setTint(QtTheme::instance().tokens().iconAccentTint()); });
        column->addWidget(_searchRow);
    }

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("bookExpandScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content's width follows the viewport, while its fixed height, set with each filtering,
    // gives the scroll range although few rows exist.
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setObjectName(QStringLiteral("bookExpandViewport"));
    // The box's card colour shows through; the application's sheet would fill the view.
    _scroll->setStyleSheet(QStringLiteral("#bookExpandScroll, #bookExpandViewport, #bookExpandContent "
                                          "{ background: transparent; }"));
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("bookExpandContent"));
    _content->setAutoFillBackground(false);
    _scroll->setWidget(_content);
    CustomScrollBarTheme::apply(_scroll);
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &BookExpandListWidget::layoutRows);
    column->addWidget(_scroll, 1);

    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &BookExpandListWidget::restyleRows);
    // Both calls need the scroll area and the content made above. The second makes the rows of the
    // first anew and colours the search row.
    setSearchText({});
    restyleRows();
}

bool BookExpandListWidget::compareValues(const QString &item, const std::optional<QString> &selected)
{
    if (!selected)
        return false;
    // Signs and decimals pass, exponents do not: "1e3" and "1000" are compared as texts and
    // differ, while "-2.50" equals "-2".5 only as far as both sides are plain numerals.
    static const QRegularExpression numeral(QStringLiteral(R"(^-?\d+(\.\d+)?$)"));
    if (numeral.match(item).hasMatch() && numeral.match(*selected).hasMatch())
        return item.toDouble() == selected->toDouble();
    return item == *selected;
}

int BookExpandListWidget::boxHeight(qsizetype itemCount)
{
    // Three items give 90; five would give 150 and are cut to 142. An empty list gives 0.
    return int(std::min<qsizetype>(itemCount * kRowHeight, kMaxHeight));
}

QStringList BookExpandListWidget::shownItems() const
{
    QStringList out;
    out.reserve(qsizetype(_shown.size()));
    for (int index : _shown)
        out << _filter.items().at(index);
    return out;
}

QString BookExpandListWidget::rowText(int itemIndex) const
{
    return _options.displayName ? _filter.displayName(itemIndex) : translate(_filter.items().at(itemIndex));
}

void BookExpandListWidget::setSearchText(const QString &text)
{
    // Only a searchable list narrows; its rows are redrawn at once.
    _shown = _filter.filter(_options.searchable ? text : QString());
    // Full height for every shown item, so that the scroll bar covers the rows that have no
    // widget: 1000 items give 30000.
    _content->setFixedHeight(int(_shown.size()) * kRowHeight);
    _scroll->verticalScrollBar()->setValue(0);
    // Called directly because the scroll bar reports nothing when it already stood at 0, yet the
    // rows now stand for other items.
    layoutRows();
}

void BookExpandListWidget::layoutRows()
{
    const int width = _scroll->viewport()->width();
    const int offset = _scroll->verticalScrollBar()->value();
    // One row more for the division's remainder and one for a row cut at the top. A viewport 142
    // high gives 4 + 2 = 6: scrolled by 29 it shows the pixels 29 to 170, which touch rows 0 to 5.
    const int needed = _scroll->viewport()->height() / kRowHeight + 2;
    const DesktopTheme &theme = QtTheme::instance().theme();
    const TextStyle style =
        _options.textStyle ? *_options.textStyle
                           : theme.primaryTextTheme[int(TextRole::displayMedium)].value_or(TextStyle{}).withFamily(
                                 QStringLiteral("Roboto_Regular"));
    const QFont font = style.toFont();
    const QColor text = QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText]));
    // Named absolutely: a label lays a text of digits left to right whatever the interface's
    // direction, and the values would stand at the wrong end.
    const bool leftToRight = layoutDirection() != Qt::RightToLeft;
    // Start reads as left in a left-to-right interface and as right otherwise; end is the reverse.
    // With end and right-to-left both comparisons are false, so they are equal and the text goes
    // left.
    const Qt::Alignment alignment = ((_options.alignment == Alignment::start) == leftToRight ? Qt::AlignLeft
                                                                                              : Qt::AlignRight)
                                    | Qt::AlignAbsolute | Qt::AlignVCenter;
    // The pool grows when the viewport does and keeps its rows when it shrinks; those left over
    // are placed or hidden like the others.
    while (_rows.size() < needed) {
        Row row;
        row.label = new QLabel;
        row.label->setAutoFillBackground(true);
        row.label->setContentsMargins(kTextInset, 0, kTextInset, 0);
        // The mouse events pass through the label to the row item, where the event filter is
        // installed.
        row.label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row.label->setFont(font);
        row.label->setAlignment(alignment);
        QPalette palette = row.label->palette();
        palette.setColor(QPalette::WindowText, text);
        row.label->setPalette(palette);
        row.item = new HoverListItem(row.label, QColor::fromRgba(theme.hoverColor), _content);
        row.item->installEventFilter(this);
        _rows << row;
    }
    // At an offset of 45 the first slot takes position 1, placed at y 30, so its upper half is
    // scrolled out.
    const int first = offset / kRowHeight;
    for (int slot = 0; slot < _rows.size(); ++slot) {
        Row &row = _rows[slot];
        const int shownIndex = first + slot;
        if (shownIndex >= int(_shown.size())) {
            // Marks the slot as standing for nothing, so a lookup by position cannot find it and a
            // pick from it is ignored.
            row.shownIndex = -1;
            row.item->hide();
            continue;
        }
        const int itemIndex = _shown[std::size_t(shownIndex)];
        const QString &item = _filter.items().at(itemIndex);
        // The text is compared too, since after a filtering the same position can stand for
        // another item. An unchanged row skips the text and palette work while scrolling.
        if (row.shownIndex != shownIndex || row.label->text() != rowText(itemIndex)) {
            row.shownIndex = shownIndex;
            row.label->setText(rowText(itemIndex));
            QPalette palette = row.label->palette();
            palette.setColor(QPalette::Window,
                             compareValues(item, _options.selectedValue) ? selectedColor() : QColor(Qt::transparent));
            row.label->setPalette(palette);
        }
        row.label->setFixedSize(width, kRowHeight);
        row.item->setGeometry(0, shownIndex * kRowHeight, width, kRowHeight);
        row.item->show();
    }
}

void BookExpandListWidget::restyleRows()
{
    // Rows take the theme's font, colours and hover colour when they are made: a new theme
    // makes them anew.
    for (Row &row : _rows)
        delete row.item;
    _rows.clear();
    if (_searchRow) {
        QPalette palette = _searchRow->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(QtTheme::instance().theme().scaffoldBg));
        _searchRow->setPalette(palette);
    }
    layoutRows();
    update();
}

void BookExpandListWidget::pick(int shownIndex)
{
    // Also turns away the -1 of a hidden slot.
    if (shownIndex < 0 || shownIndex >= int(_shown.size()))
        return;
    // The callback gets the index in the full list, not the shown position. Equal items report the
    // first one's index: picking the third of "A", "B", "A" gives 0.
    const QString item = _filter.items().at(_shown[std::size_t(shownIndex)]);
    if (_options.onSelected)
        _options.onSelected(_filter.indexOfFirst(item), item);
}

QWidget *BookExpandListWidget::rowFor(int shownIndex)
{
    if (shownIndex < 0 || shownIndex >= int(_shown.size()))
        return nullptr;
    // Aims at the row's middle with half a row as margin, so the whole row comes into view:
    // position 4 asks for y 135 with 15 on either side, 120 to 150.
    _scroll->ensureVisible(0, shownIndex * kRowHeight + kRowHeight / 2, 0, kRowHeight / 2);
    // Needed even when nothing scrolled, so that the slots match the current offset before the
    // search. The widget found stands for this item until the next scroll, filtering or restyling.
    layoutRows();
    for (const Row &row : std::as_const(_rows)) {
        if (row.shownIndex == shownIndex)
            return row.item;
    }
    return nullptr;
}

void BookExpandListWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The alignment is set when a row is made, so a turned direction needs new rows. The content
    // is still null if the event comes early in construction.
    if (event->type() == QEvent::LayoutDirectionChange && _content)
        restyleRows();
}

bool BookExpandListWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scroll->viewport()) {
        // A new size changes both the rows' width and how many are needed.
        if (event->type() == QEvent::Resize)
            layoutRows();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *item = static_cast<QWidget *>(watched);
        // A press dragged off the row before the release picks nothing.
        if (mouse->button() == Qt::LeftButton && item->rect().contains(mouse->position().toPoint())) {
            for (const Row &row : std::as_const(_rows)) {
                if (row.item == item) {
                    pick(row.shownIndex);
                    return true;
                }
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        return true;  // so that the release comes to the row
    }
    return QWidget::eventFilter(watched, event);
}

void BookExpandListWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The rows that are not selected have a transparent background, so this colour shows behind
    // them.
    painter.fillRect(rect(), QColor::fromRgba(QtTheme::instance().theme().cardColor));
}
