#include "business/book_views/common_scroll_indicator.h"

#include "business/book_views/horizontal_scroll_controller.h"
#include "state/app_configs.h"
#include "ui/symbol_scrollable_icon_widget.h"

#include <QTimer>

#include <cmath>

namespace {

constexpr int kArrow = 16;
constexpr qint64 kStepAnimationMs = 50;

bool rightToLeft()
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}


} // namespace

CommonScrollIndicator::CommonScrollIndicator(HorizontalScrollController *controller, double scrollStep,
                                             double endPadding, QWidget *parent)
    : QWidget(parent), _scrollStep(scrollStep), _endPadding(endPadding)
{
    setObjectName(QStringLiteral("commonScrollIndicator"));
    _left = new SymbolScrollableIconWidget(
        10, canScrollLeft(), [this] { stepBy(-_scrollStep); }, QStringLiteral("assets/images/desktop_images/choice_left.png"),
        this);
    _left->setObjectName(QStringLiteral("scrollLeft"));
    _right = new SymbolScrollableIconWidget(
        5, canScrollRight(), [this] { stepBy(_scrollStep); }, QStringLiteral("assets/images/desktop_images/choice_right.png"),
        this);
    _right->setObjectName(QStringLiteral("scrollRight"));
    connect(&canScrollLeft, &ObservableBase::changed, this, [this] { _left->setEnabled(canScrollLeft()); });
    connect(&canScrollRight, &ObservableBase::changed, this, [this] { _right->setEnabled(canScrollRight()); });
    _left->setEnabled(canScrollLeft());
    _right->setEnabled(canScrollRight());
    setController(controller);
    place();
}

void CommonScrollIndicator::setController(HorizontalScrollController *controller)
{
    if (_controller == controller)
        return;
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
    _controller = controller;
    if (_controller)
        connect(_controller, &HorizontalScrollController::changed, this, [this] { listen(); });
    // As after the first frame: the strip may have been laid out by then.
    QTimer::singleShot(0, this, [this] { listen(); });
}

void CommonScrollIndicator::listen()
{
    if (!_controller || !_controller->attached())
        return;
    canScrollLeft.set(_controller->offset() > 1);
    canScrollRight.set(_controller->offset() < _controller->maxScrollExtent());
}

void CommonScrollIndicator::stepBy(double delta)
{
    if (_controller && _controller->attached())
        _controller->animateTo(_controller->offset() + delta, kStepAnimationMs, false);
}

QSize CommonScrollIndicator::sizeHint() const
{
    // Spacing 10 before the left arrow and 5 between them (mirrored in right-to-left).
    return QSize(int(std::lround(10 + kArrow + 5 + kArrow + _endPadding)), kArrow);
}

void CommonScrollIndicator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void CommonScrollIndicator::place()
{
    // Each arrow carries its spacing on its start side: 10 before the left arrow and 5 between
    // them; from the right edge in right-to-left, the right arrow first after 10, then the left
    // one after 5. The end padding lies on the far side.
    const bool rtl = rightToLeft();
    const Qt::LayoutDirection direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
    _left->setLayoutDirection(direction);
    _right->setLayoutDirection(direction);
    _left->setStartInset(rtl ? 5 : 10);
    _right->setStartInset(rtl ? 10 : 5);
    const int y = (height() - _left->height()) / 2;
    if (!rtl) {
        _left->move(0, y);
        _right->move(_left->width(), y);
    } else {
        _right->move(width() - _right->width(), y);
        _left->move(width() - _right->width() - _left->width(), y);
    }
}
