/*
 * Builds the top row of a ticket and runs the symbol list that opens from it. refresh() is the one
 * place that sets the name's text, font and colour and the drop-down's look; the constructor,
 * setSymbolName, resizes, theme and display-name changes, and opening or closing the list all go
 * through it. A tap on the name line runs openSymbols, which shows the list in a popup layer. A
 * pick comes back as an index, closes the popup and hands the raw symbol name to the owner. The
 * pick itself leaves this widget's symbol alone; only setSymbolName changes it.
 */
#include "business/place_orders/widgets/order_symbol_selector_widget.h"

#include "business/place_orders/widgets/tap_line.h"
#include "business/place_orders/widgets/ticket_popup_layer.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/custom_images.h"
#include "ui/list_search_widget.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace {

constexpr int kDropdownSize = 22;
constexpr int kSettingsSize = 18;

} // namespace

OrderSymbolSelectorWidget::OrderSymbolSelectorWidget(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _nameLine = new TapLine([this] { openSymbols(); }, this);
    _nameLine->setObjectName(QStringLiteral("symbolNameLine"));
    auto *nameRow = new QHBoxLayout(_nameLine);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(0);
    _name = new QLabel(_nameLine);
    _name->setObjectName(QStringLiteral("symbolName"));
    _name->setTextFormat(Qt::PlainText);
    // The ignored width hint keeps a long name from widening the ticket. The label takes what the
    // drop-down leaves, and refresh() cuts the text to that.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(_name, 1);
    _dropdown = new CustomWlImage(DesktopImages::commonDropdown(), QSize(kDropdownSize, kDropdownSize), _nameLine);
    nameRow->addWidget(_dropdown);
    row->addWidget(_nameLine, 1);

    _settings = new TapLine(
        [this] {
            if (_options.onOpenSettings)
                _options.onOpenSettings();
        },
        this);
    _settings->setObjectName(QStringLiteral("orderSettingsIcon"));
    _settings->setFixedSize(kSettingsSize, kSettingsSize);
    _settings->setAttribute(Qt::WA_Hover);
    // Enter and leave events go to the icon, not to this widget, so a filter is needed to swap its
    // image.
    _settings->installEventFilter(this);
    auto *settingsRow = new QHBoxLayout(_settings);
    settingsRow->setContentsMargins(0, 0, 0, 0);
    _settingsImage = new CustomWlImage(DesktopImages::marketSetup(), QSize(kSettingsSize, kSettingsSize), _settings);
    settingsRow->addWidget(_settingsImage);
    row->addWidget(_settings, 0, Qt::AlignVCenter);

    _displayNames = mds::businessEventBus().subscribe<mds::DisplayNamesChanged>(
        this, [this](const mds::DisplayNamesChanged &) { refresh(); });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &OrderSymbolSelectorWidget::refresh);
    // The label has no final width yet, so this cut is provisional; resizeEvent repeats it.
    refresh();
}

OrderSymbolSelectorWidget::~OrderSymbolSelectorWidget()
{
    if (_popup)
        _popup->close();
}

// Does not call onSymbolChanged, so an owner can call it from that callback without a loop.
void OrderSymbolSelectorWidget::setSymbolName(const QString &symbolName)
{
    _options.symbolName = symbolName;
    refresh();
}

// The set answers whether a name was seen and the list keeps the order: A, B, A gives A, B. Names
// that differ only in case count as different.
QStringList OrderSymbolSelectorWidget::distinctNames(const QStringList &names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &name : names) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        out.append(name);
    }
    return out;
}

ListSearchWidget *OrderSymbolSelectorWidget::symbolList() const
{
    return _popup ? qobject_cast<ListSearchWidget *>(_popup->content()) : nullptr;
}

void OrderSymbolSelectorWidget::openSymbols()
{
    if (!_options.canSelect)
        return;
    if (!_isOpen) {
        _isOpen = true;
        refresh();
    }
    // One popup at a time: a tap while the list is up ends here.
    if (_popup)
        return;
    // A snapshot. The list shows these names and the pick callback captures the same ones, so an
    // index still fits if the market watch changes while the list is open.
    const QStringList names = distinctNames(_options.symbolNames ? _options.symbolNames() : QStringList());

    // The list lines up with the name line's start edge: its left edge in a left-to-right
    // layout, its right edge in a right-to-left one.
    QPoint at(0, kListGap);
    // A name line that is hidden or has no width gives no usable position, and the point stays at
    // (0, kListGap).
    if (_nameLine->isVisible() && _nameLine->width() > 0) {
        const QPoint corner = _nameLine->mapTo(window(), QPoint(0, 0));
        // Right to left, a line at x 300 with width 180 puts the 126 wide list at 300 + 180 - 126
        // = 354, so both right edges meet at 480.
        const int x = layoutDirection() == Qt::RightToLeft ? corner.x() + _nameLine->width() - kListWidth : corner.x();
        at = QPoint(x, corner.y() + kListGap);
    }

    ListSearchWidget::Options list;
    list.items = names;
    list.currentItem = _options.symbolName;
    list.displayName = [](const QString &code) { return mds::displayNameOf(code); };
    list.onPick = [this, names](int index) { pick(names, index); };
    list.width = kListWidth;
    list.height = kListHeight;
    auto *content = new ListSearchWidget(std::move(list));
    content->setObjectName(QStringLiteral("symbolSearchList"));
    content->setFixedSize(kListWidth, kListHeight);
    _popup = TicketPopupLayer::open(this, content, at, [this] { hideSymbols(); });
    content->searchField()->setFocus();
}

void OrderSymbolSelectorWidget::pick(const QStringList &names, int index)
{
    // Closed first: the owner may rebuild the ticket from the callback.
    hideSymbols();
    // With three names, an index of -1 or 3 closes the list and reports nothing.
    if (index >= 0 && index < names.size() && _options.onSymbolChanged)
        _options.onSymbolChanged(names.at(index));
}

// Does nothing when no list is open, so it can be called at any time.
void OrderSymbolSelectorWidget::hideSymbols()
{
    if (_popup)
        _popup->close();
    _popup = nullptr;
    if (_isOpen) {
        _isOpen = false;
        refresh();
    }
}

bool OrderSymbolSelectorWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _settings && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        _settingsHovered = event->type() == QEvent::Enter;
        _settingsImage->setPath(_settingsHovered ? DesktopImages::placeOrderSetting() : DesktopImages::marketSetup());
    }
    // The base class does not consume the event, so the icon still gets it.
    return QWidget::eventFilter(watched, event);
}

void OrderSymbolSelectorWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The name is cut to the width the line has now.
    refresh();
}

void OrderSymbolSelectorWidget::refresh()
{
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    const QString display = mds::displayNameOf(_options.symbolName);
    QFont font = _name->font();
    // Set before the text is measured, since bold letters are wider and change where the name is
    // cut.
    font.setBold(_options.canSelect);
    _name->setFont(font);
    const int room = _name->width();
    _name->setText(room > 0 ? QFontMetrics(_name->font()).elidedText(display, Qt::ElideRight, room) : display);
    // The tooltip holds the full name, as the label may show it cut.
    _name->setToolTip(display);
    const QColor color = QColor::fromRgba(tokens[_options.canSelect ? ThemeColor::primaryText : ThemeColor::secondaryText]);
    const QString sheet = QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the label, so it is skipped when the colour is the
    // same, as on a plain resize.
    if (_name->styleSheet() != sheet)
        _name->setStyleSheet(sheet);
    _dropdown->setPath(_options.canSelect ? DesktopImages::commonDropdown() : DesktopImages::commonDropdownDisable());
    _dropdown->setTint(_options.canSelect ? std::optional<quint32>(tokens.iconAccentTint()) : std::nullopt);
    _nameLine->setCursor(_options.canSelect ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
