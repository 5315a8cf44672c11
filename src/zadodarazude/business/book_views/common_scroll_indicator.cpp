#include "business/book_views/common_scroll_indicator.h"

#include "business/book_views/horizontal_scroll_controller.h"
#include "state/app_configs.h"
#include "ui/custom_images.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kArrow = 16;
constexpr qint64 kStepAnimationMs = 50;

bool rightToLeft()
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}

// One arrow: its image, faded while off; a tap while on steps the strip.
class ScrollArrow final : public QWidget
{
public:
    ScrollArrow(QString path, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _path(std::move(path)), _onTap(std::move(onTap))
    {
        setFixedSize(kArrow, kArrow);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(isEnabled() ? 1.0 : 0.3);
        const qreal ratio = devicePixelRatioF();
        const QImage image = CustomWlImage::getImageProvider(_path, QSize(int(kArrow * ratio), int(kArrow * ratio)));
        p.drawImage(QRectF(rect()), image);
    }

private:
    QString _path;
    std::function<void()> _onTap;
};

} // namespace

CommonScrollIndicator::CommonScrollIndicator(HorizontalScrollController *controller, double scrollStep,
                                             double endPadding, QWidget *parent)
    : QWidget(parent), _scrollStep(scrollStep), _endPadding(endPadding)
{
    setObjectName(QStringLiteral("commonScrollIndicator"));
    _left = new ScrollArrow(QStringLiteral("assets/images/desktop_images/choice_left.png"),
                            [this] { stepBy(-_scrollStep); }, this);
    _left->setObjectName(QStringLiteral("scrollLeft"));
    _right = new ScrollArrow(QStringLiteral("assets/images/desktop_images/choice_right.png"),
                             [this] { stepBy(_scrollStep); }, this);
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
    const int y = (height() - kArrow) / 2;
    if (!rightToLeft()) {
        _left->move(10, y);
        _right->move(10 + kArrow + 5, y);
    } else {
        // From the right edge (the start): the right arrow first after a spacing of 10, then the
        // left one after 5; the end padding lies on the left.
        _right->move(width() - 10 - kArrow, y);
        _left->move(width() - 10 - kArrow - 5 - kArrow, y);
    }
}
