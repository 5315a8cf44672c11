/*
 * Shows a pick list that narrows as the user types. The filter folds the names once; each change
 * of the field's text runs it again, and the model keeps the matches as indexes into the full item
 * list. The delegate draws the rows from the model's roles, and a click is turned back from a row
 * into a full-list index for onPick. The model refers to the widget's own filter, so both work on
 * the same items and display names.
 */
#include "ui/list_search_widget.h"

#include "ui/custom_images.h"
#include "ui/custom_scroll_bar_theme.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QValidator>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 30;
constexpr int kSearchRowHeight = 24;

class ListSearchDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Hover wins over the current item's background, but the current item keeps its own text style
    // either way. Text that doesn't fit is cut with an ellipsis at the end.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const DesktopTheme &theme = QtTheme::instance().theme();
        const bool current = index.data(ListSearchModel::IsCurrentRole).toBool();
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        painter->save();
        if (hovered)
            painter->fillRect(option.rect, QColor::fromRgba(theme.tokens[ThemeColor::hoverHighlight]));
        else if (current)
            painter->fillRect(option.rect, QColor::fromRgba(theme.tokens[ThemeColor::listSelectedBg]));
        TextStyle style = current ? theme.textTheme[int(TextRole::labelMedium)].value_or(TextStyle{})
                                  : theme.textTheme[int(TextRole::titleSmall)].value_or(TextStyle{})
                                        .withSize(13).withFamily(QStringLiteral("Roboto_Regular"));
        const QFont font = style.toFont();
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText])));
        // Leaves 20 of the row's 30 pixels for the text's height, and 18 less than the row's
        // width: 108 in a row of 126.
        const QRect textRect = option.rect.adjusted(9, 5, -9, -5);
        const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           textRect.width());
        painter->drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeading), text);
        painter->restore();
    }

    // Each row must report the same height, because the list is set to uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), kRowHeight};
    }
};

} // namespace

// The folded lists run parallel to _items: entry i belongs to item i. Without a display-name
// function the alias lists stay empty, and displayText and filter take that emptiness as the sign
// to use the items alone.
ListSearchFilter::ListSearchFilter(QStringList items, DisplayName displayName) : _items(std::move(items))
{
    _foldedItems.reserve(std::size_t(_items.size()));
    for (const QString &item : std::as_const(_items))
        _foldedItems.push_back(fold(item));
    if (!displayName)
        return;
    _foldedAliases.reserve(std::size_t(_items.size()));
    for (const QString &item : std::as_const(_items)) {
        QString alias = displayName(item);
        // An alias equal to its item gets an empty entry, which keeps the indexes in step and
        // saves matching the same text twice.
        if (alias == item)
            _foldedAliases.emplace_back();
        else
            _foldedAliases.emplace_back(fold(alias));
        _displayNames << std::move(alias);
    }
}

// Separators are removed one at a time from the full text, not together. Were "-" and "/" both
// separators, "A-B/C" would give "a-b/c", "ab/c" and "a-bc", but not "abc".
ListSearchFilter::Folded ListSearchFilter::fold(const QString &text)
{
    Folded folded{text.toLower(), {}};
    for (const QString &separator : AppConstants::kSearchSupperSpecials()) {
        if (folded.text.contains(separator))
            folded.withoutSeparator << QString(folded.text).remove(separator);
    }
    return folded;
}

// The keyword must be lower-cased already, as the folded texts are. Its own separators stay in, so
// it is looked for exactly as typed apart from case.
bool ListSearchFilter::matches(const Folded &folded, const QString &keyword)
{
    if (folded.text.contains(keyword))
        return true;
    for (const QString &text : folded.withoutSeparator) {
        if (text.contains(keyword))
            return true;
    }
    return false;
}

QString ListSearchFilter::displayText(int index) const
{
    return _displayNames.isEmpty() ? _items.at(index) : _displayNames.at(index);
}

std::vector<int> ListSearchFilter::filter(const QString &keyword) const
{
    std::vector<int> rows;
    rows.reserve(std::size_t(_items.size()));
    // A blank keyword matches every item. Trimming serves this test only: spaces around other
    // keywords take part in the match.
    if (keyword.trimmed().isEmpty()) {
        for (int i = 0; i < _items.size(); ++i)
            rows.push_back(i);
        return rows;
    }
    const QString folded = keyword.toLower();
    for (int i = 0; i < _items.size(); ++i) {
        const std::size_t at = std::size_t(i);
        // The order of the checks matters: the alias list may be empty, and an entry in it may
        // hold nothing, so both are tested before the entry is read.
        if (matches(_foldedItems[at], folded)
            || (!_foldedAliases.empty() && _foldedAliases[at] && matches(*_foldedAliases[at], folded)))
            rows.push_back(i);
    }
    return rows;
}

// Starts with all items, as the empty keyword matches each. The filter is kept by reference, not
// copied.
ListSearchModel::ListSearchModel(const ListSearchFilter &filter, std::optional<QString> current, QObject *parent)
    : QAbstractListModel(parent), _filter(filter), _current(std::move(current)), _rows(filter.filter({}))
{
}

int ListSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ListSearchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const int item = _rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return _filter.displayText(item);
    case IsCurrentRole:
        // Compares the item itself, not its display name; equal items in the list are all marked
        // as current.
        return _current && _filter.items().at(item) == *_current;
    case ItemIndexRole:
        return item;
    default:
        return {};
    }
}

void ListSearchModel::setKeyword(const QString &keyword)
{
    std::vector<int> rows = _filter.filter(keyword);
    // A reset makes the view drop its state, such as the scroll position, so a keystroke that
    // leaves the same matches causes none. Matches come in item order, which makes the plain
    // comparison enough.
    if (rows == _rows)
        return;
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// The model is built from _filter, so _filter must stay declared before _model: members are
// initialised in the order of their declaration.
ListSearchWidget::ListSearchWidget(Options options, QWidget *parent)
    : QWidget(parent), _filter(std::move(options.items), std::move(options.displayName)),
      _onPick(std::move(options.onPick)), _model(new ListSearchModel(_filter, options.currentItem, this)),
      _field(new QLineEdit(this)), _list(new QListView(this))
{
    setObjectName(QStringLiteral("listSearchWidget"));
    setFixedSize(options.width, options.height);

    auto *searchRow = new QWidget(this);
    searchRow->setObjectName(QStringLiteral("listSearchRow"));
    // The extra 10 are the layout's top and bottom margins of 5. At the default height of 240 the
    // row takes 34 and leaves 206 for the list.
    searchRow->setFixedHeight(kSearchRowHeight + 10);
    auto *row = new QHBoxLayout(searchRow);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(5);
    _field->setObjectName(QStringLiteral("listSearchField"));
    _field->setFrame(false);
    _field->setFixedHeight(kSearchRowHeight - 4);
    _field->setLayoutDirection(layoutDirection());
    _field->setFont(QtTheme::instance().theme().textTheme[int(TextRole::titleSmall)].value_or(TextStyle{}).toFont());
    if (options.inputFormatter) {
        options.inputFormatter->setParent(_field);
        _field->setValidator(options.inputFormatter);
    }
    auto *icon = new CustomWlImage(DesktopImages::marketSearch(), QSize(16, 16), searchRow);
    icon->setTint(QtTheme::instance().tokens().iconAccentTint());
    icon->setMirrorInRightToLeft(true);
    row->addWidget(_field, 1);
    row->addWidget(icon);
    const DesktopTheme &theme = QtTheme::instance().theme();
    // A surfaceContainer of 0 counts as not set, and the plain surface colour is used.
    const Argb rowColor = theme.scheme.surfaceContainer ? theme.scheme.surfaceContainer : theme.scheme.surface;
    searchRow->setStyleSheet(QStringLiteral("#listSearchRow { background: %1; } #listSearchField { background: transparent; }")
                                 .arg(QColor::fromRgba(rowColor).name(QColor::HexArgb)));

    _list->setObjectName(QStringLiteral("listSearchList"));
    _list->setModel(_model);
    _list->setItemDelegate(new ListSearchDelegate(_list));
    _list->setUniformItemSizes(true);  // fixed rows: only the rows in view are laid out
    _list->setFrameShape(QFrame::NoFrame);
    // Tracking and hover events let the delegate see the row under the mouse without a button held
    // down.
    _list->setMouseTracking(true);
    _list->viewport()->setAttribute(Qt::WA_Hover);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view selects nothing; the highlighted row comes from IsCurrentRole. Clicks are still
    // reported.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    CustomScrollBarTheme::apply(_list);
    _list->setVisible(_model->rowCount() > 0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(searchRow);
    layout->addWidget(_list, 1);
    // Takes the free space when the list is hidden for want of matches, so the search row stays at
    // the top. While the list shows, its stretch of 1 claims that space.
    layout->addStretch(0);

    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        _model->setKeyword(text);
        // Must follow setKeyword, since it reads the new row count.
        _list->setVisible(_model->rowCount() > 0);
    });
    // With items A, B, A, a click on the last one reports 0.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // Report the first equal item of the full list, not the row of the narrowed one.
        const int item = _filter.indexOfFirst(_filter.items().at(_model->itemIndex(index.row())));
        if (_onPick)
            _onPick(item);
    });
    // Focus given to the pop-up goes to the field, and showEvent asks for it too, so typing can
    // start at once.
    setFocusProxy(_field);
}

void ListSearchWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The list's own background is transparent, so this card colour shows behind its rows.
    painter.fillRect(rect(), QColor::fromRgba(QtTheme::instance().theme().cardColor));
}

void ListSearchWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _field->setFocus(Qt::PopupFocusReason);
}
