/*
 * Puts the ticket's pages into a tabbed panel that can be dragged around inside this widget's
 * area. Construction only parks the pages; the first resize with a real width builds the panel,
 * and later resizes just stretch the drag area. Until then the selected tab, content height and
 * flash state are kept in members, which build() reads, so the setters work before and after it. A
 * tap outside the panel lights its frame until a timer clears it.
 */
#include "business/place_orders/widgets/place_orders_positioned_container.h"

#include "business/place_orders/widgets/tap_line.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/classic_style_shadow_border_widget.h"
#include "ui/custom_images.h"
#include "ui/position_changeable_by_dragging_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kCloseSize = 20;
constexpr int kTabFontPx = 15;

} // namespace

PlaceOrdersPositionedContainer::PlaceOrdersPositionedContainer(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("placeOrdersPositionedContainer"));
    // Until the first layout the pages wait here, hidden: where the panel opens depends on the
    // width of the area.
    for (QWidget *page : std::as_const(_options.pages)) {
        if (page) {
            page->setParent(this);
            page->hide();
        }
    }
    // The callback may run after the container is gone, so it goes through a QPointer. It clears
    // the flag even when no frame exists, otherwise flash() would refuse every later call.
    _flashTimer = mds::Clock::instance().createTimer(
        [self = QPointer<PlaceOrdersPositionedContainer>(this)] {
            if (!self)
                return;
            self->_isFlashing = false;
            if (self->_frame)
                self->_frame->setHighlighted(false);
        },
        true);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &PlaceOrdersPositionedContainer::restyleTabs);
}

PlaceOrdersPositionedContainer::~PlaceOrdersPositionedContainer() = default;

QWidget *PlaceOrdersPositionedContainer::closeButton() const
{
    return _close;
}

// Before the panel is built the requested index stands in for the stack's own.
int PlaceOrdersPositionedContainer::currentIndex() const
{
    return _stack ? _stack->currentIndex() : _options.selectedIndex;
}

void PlaceOrdersPositionedContainer::setCurrentIndex(int index)
{
    if (index < 0 || index >= _options.pages.size())
        return;
    // Compared before selectedIndex is overwritten: without a stack currentIndex() returns that
    // very field, and the change would go unnoticed.
    const bool changed = index != currentIndex();
    _options.selectedIndex = index;
    if (_stack)
        _stack->setCurrentIndex(index);
    // Runs after the stack has switched, since the bold tab is chosen by currentIndex(). The
    // callback comes last and so finds the new page in place; pressing the tab already chosen does
    // not call it.
    restyleTabs();
    if (changed && _options.onTabChanged)
        _options.onTabChanged(index);
}

void PlaceOrdersPositionedContainer::flash()
{
    // A second press while the frame is lit gives no second flash and no longer one.
    if (_isFlashing)
        return;
    // Set even without a frame: build() hands the flag to the new frame, which then starts lit,
    // and the timer started below puts it out.
    _isFlashing = true;
    if (_frame)
        _frame->setHighlighted(true);
    _flashTimer->start(kFlashMs);
}

// Takes the height of the page area alone. The stack gets that height and the draggable child gets
// it plus kChromeHeight, the same sum build() uses; the two must stay in step or the frame and its
// content differ in size.
void PlaceOrdersPositionedContainer::setContentHeight(int height)
{
    if (height == _options.contentHeight)
        return;
    _options.contentHeight = height;
    if (_stack)
        _stack->setFixedHeight(height);
    if (_draggable)
        _draggable->setChildSize(QSize(kWidth, height + kChromeHeight));
}

void PlaceOrdersPositionedContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize to zero width leaves the panel unbuilt and the next one tries again. Once
    // _draggable exists the panel is not built a second time, so a resize keeps the tabs and
    // pages.
    if (!_draggable && width() > 0)
        build();
    if (_draggable)
        _draggable->setGeometry(rect());
}

void PlaceOrdersPositionedContainer::build()
{
    // Centres the panel for the width at this moment. With an area narrower than kWidth the value
    // is negative and the panel starts beyond the left edge.
    _left = (width() - kWidth) / 2.0;

    _panel = new QWidget;
    _panel->setObjectName(QStringLiteral("placeOrdersPanel"));
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(_panel);
    bar->setFixedHeight(kTabBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 0, 8, 0);
    barRow->setSpacing(16);
    for (int i = 0; i < _options.titles.size(); ++i) {
        // The index is captured by value, so a tab keeps its own number after the loop has moved
        // on.
        auto *tab = new TapLine([this, i] { setCurrentIndex(i); }, bar);
        tab->setObjectName(QStringLiteral("panelTab%1").arg(i));
        auto *tabRow = new QHBoxLayout(tab);
        tabRow->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(_options.titles.at(i), tab);
        tabRow->addWidget(text);
        barRow->addWidget(tab);
        _tabs.append(tab);
        _tabTexts.append(text);
    }
    barRow->addStretch(1);
    _close = new TapLine(
        [this] {
            if (_options.onClose)
                _options.onClose();
        },
        bar);
    _close->setObjectName(QStringLiteral("panelClose"));
    _close->setFixedSize(kCloseSize, kCloseSize);
    auto *closeRow = new QHBoxLayout(_close);
    closeRow->setContentsMargins(0, 0, 0, 0);
    closeRow->addWidget(new CustomWlImage(DesktopImages::commonClose(), QSize(kCloseSize, kCloseSize), _close));
    barRow->addWidget(_close);
    column->addWidget(bar);

    _stack = new QStackedWidget(_panel);
    _stack->setFixedHeight(_options.contentHeight);
    for (QWidget *page : std::as_const(_options.pages)) {
        // An empty widget takes the place of a null page to keep stack positions equal to page
        // indexes: with a null second page, the third is still at index 2.
        QWidget *slot = page ? page : new QWidget;
        _stack->addWidget(slot);
        slot->show();
    }
    // Done after the pages are added, because the index must exist in the stack. One out of range
    // is skipped and the stack stays on its first page.
    if (_options.selectedIndex >= 0 && _options.selectedIndex < _stack->count())
        _stack->setCurrentIndex(_options.selectedIndex);
    column->addWidget(_stack);
    column->addStretch(1);

    const int height = _options.contentHeight + kChromeHeight;
    _frame = new ClassicStyleShadowBorderWidget(_panel, kWidth, height, std::nullopt, _isFlashing);
    _frame->setObjectName(QStringLiteral("placeOrdersFrame"));

    PositionChangeableByDraggingWidget::Options drag;
    drag.child = _frame;
    drag.childWidth = kWidth;
    drag.childHeight = height;
    drag.initialStart = *_left;
    drag.initialTop = kTop;
    // The callback reports whether the tap was inside; only a tap outside flashes the frame.
    drag.onOutsideTap = [this](bool inside) {
        if (!inside)
            flash();
    };
    _draggable = new PositionChangeableByDraggingWidget(std::move(drag), this);
    _draggable->setGeometry(rect());
    _draggable->show();
    // Needs both the labels and the stack's current page, so it closes the build.
    restyleTabs();
}

// Also runs on a theme change. Before the panel is built the label list is empty and the loop does
// nothing.
void PlaceOrdersPositionedContainer::restyleTabs()
{
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    for (int i = 0; i < _tabTexts.size(); ++i) {
        QLabel *text = _tabTexts.at(i);
        const bool chosen = i == currentIndex();
        QFont font(QStringLiteral("Roboto_Regular"));
        font.setPixelSize(kTabFontPx);
        font.setBold(chosen);
        text->setFont(font);
        const QColor color = QColor::fromRgba(tokens[chosen ? ThemeColor::primaryText : ThemeColor::textMuted]);
        // HexArgb keeps the theme color's alpha, which the plain color name would drop.
        const QString sheet = QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
        // Setting a style sheet makes Qt style the label again even when the text is the same, so
        // an equal one is skipped.
        if (text->styleSheet() != sheet)
            text->setStyleSheet(sheet);
    }
}
