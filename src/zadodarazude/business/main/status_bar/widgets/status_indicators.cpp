/*
 * Paints two small status widgets: three squares for a link's state, and a latency figure with
 * five bars. A change only stores a value or starts or stops an animation and then asks for a
 * repaint; the paint handlers work out texts and colours afresh from that state and the current
 * theme. The dots take their state from the shared connection code and a flag callback, while the
 * latency widget keeps the number handed to its setter.
 */
#include "business/main/status_bar/widgets/status_indicators.h"

#include "foundation/network/net_work_utils.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr double kDot = 9;
constexpr double kDotGap = 2;
constexpr int kLatencyTextWidth = 74;

QFont barFont()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    return ScaleTextStyle::scale(theme.textTheme[int(TextRole::displayLarge)].value_or(TextStyle{})).toFont();
}

} // namespace

LinkStateDots::LinkStateDots(std::function<bool()> flag, QWidget *parent) : QWidget(parent), _flag(std::move(flag))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The flag has no signal here: it is read at each paint, so a change in it shows with the next
    // repaint.
    connect(&connectedStatusCode(), &ConnectedStatusCode::valueChanged, this, [this] { follow(); });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
    // The signal reports later changes only; without this call, dots built during a reconnect
    // would stand still.
    follow();
}

LinkStateDots::~LinkStateDots()
{
    // The animation is a child object, deleted only in the base class's destructor, after this
    // class's members are gone. Stopping it here ends its ticks first.
    if (_dotsAnimation)
        _dotsAnimation->stop();
}

std::array<QColor, 3> LinkStateDots::colorsFor(int code, bool linkUp, int runningIndex)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    if (code == ConnectedStatusCode::broken) {
        const QColor error = QtTheme::qColor(theme.scheme.error);
        return {error, error, error};
    }
    const QColor base = QtTheme::qColor(theme.tokens[linkUp ? ThemeColor::statusOk : ThemeColor::warning]);
    std::array<QColor, 3> colors{base, base, base};
    // The range check matters: the animation ends at 3.0, which gives index 3, one past the last
    // dot. At that value no dot is lit.
    if (code == ConnectedStatusCode::other && runningIndex >= 0 && runningIndex < 3)
        colors[std::size_t(runningIndex)] = QtTheme::qColor(theme.tokens[ThemeColor::clockHighlight]);
    return colors;
}

std::array<QColor, 3> LinkStateDots::currentColors() const
{
    // Truncation turns the running value into a dot: 1.7 lights dot 1, so each dot has about 150
    // ms of the 450 ms loop.
    const int running = _dotsAnimation ? int(_dotsAnimation->currentValue().toDouble()) : 0;
    return colorsFor(connectedStatusCode().value(), _flag && _flag(), running);
}

bool LinkStateDots::animating() const
{
    return _dotsAnimation && _dotsAnimation->state() == QAbstractAnimation::Running;
}

void LinkStateDots::follow()
{
    if (connectedStatusCode().value() == ConnectedStatusCode::other) {
        if (!_dotsAnimation) {
            _dotsAnimation = new QVariantAnimation(this);
            _dotsAnimation->setStartValue(0.0);
            _dotsAnimation->setEndValue(3.0);
            _dotsAnimation->setDuration(450);
            // A count of -1 repeats until stop() is called, which happens once the code leaves the
            // reconnecting state.
            _dotsAnimation->setLoopCount(-1);
            connect(_dotsAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        }
        _dotsAnimation->start();
    } else if (_dotsAnimation) {
        _dotsAnimation->stop();
    }
    update();
}

QSize LinkStateDots::sizeHint() const
{
    return QSize(qRound(ScaleNum::scale(3 * kDot + 2 * kDotGap)), qRound(ScaleNum::scale(kDot)));
}

void LinkStateDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const std::array<QColor, 3> colors = currentColors();
    const double dot = ScaleNum::scale(kDot);
    const double gap = ScaleNum::scale(kDotGap);
    const double top = (height() - dot) / 2;
    for (int i = 0; i < 3; ++i)
        painter.fillRect(QRectF(i * (dot + gap), top, dot, dot), colors[std::size_t(i)]);
}

LatencyIndicator::LatencyIndicator(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

QString LatencyIndicator::displayMS(int ms)
{
    // Negative values read as no measurement too, here and in signalBars().
    if (ms <= 0)
        return QStringLiteral("n/a");
    if (ms > 2000)
        return QStringLiteral("> 2,000 ms");
    // The fixed locale keeps the comma grouping the same in every interface language: 1500 gives
    // "1,500 ms".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(ms) + QStringLiteral(" ms");
}

int LatencyIndicator::signalBars(int latencyMs)
{
    if (latencyMs <= 0)
        return 0;
    if (latencyMs < 300)
        return 5;
    if (latencyMs < 500)
        return 3;
    return 1;
}

void LatencyIndicator::setLatencyMs(int ms)
{
    if (ms == _latencyMs)
        return;
    _latencyMs = ms;
    update();
}

QRectF LatencyIndicator::textRect() const
{
    return QRectF(0, 0, ScaleNum::scale(kLatencyTextWidth), height());
}

QFont LatencyIndicator::textFont()
{
    return barFont();
}

QSize LatencyIndicator::sizeHint() const
{
    // Five bars of 2.5 and four gaps of 1.5 make 18.5, so the hint is 74 + 5 + 18.5 = 97.5 wide
    // before scaling. paintEvent() repeats these numbers; change them together.
    const double bars = 5 * 2.5 + 4 * 1.5;
    return QSize(qRound(ScaleNum::scale(kLatencyTextWidth + 5 + bars)), qRound(ScaleNum::scale(20)));
}

void LatencyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesktopTheme &theme = QtTheme::instance().theme();
    painter.setFont(barFont());
    painter.setPen(QtTheme::qColor(theme.tokens[ThemeColor::primaryText]));
    const double textWidth = ScaleNum::scale(kLatencyTextWidth);
    // A figure and its unit read left to right in every language: a right-to-left run would
    // show "ms 3".
    painter.drawText(textRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextForceLeftToRight, displayMS(_latencyMs));

    const int filled = signalBars(_latencyMs);
    const double barWidth = ScaleNum::scale(2.5);
    const double step = barWidth + ScaleNum::scale(1.5);
    const double maxHeight = ScaleNum::scale(2 + 2.5 * 4);
    // Centres the tallest bar, 12 high, and stands all five on its lower edge. In a height of 20
    // at scale 1 that edge is at 16, and the bars rise 2, 4.5, 7, 9.5 and 12 from it.
    const double bottom = (height() + maxHeight) / 2;
    double x = textWidth + ScaleNum::scale(5);
    for (int i = 0; i < 5; ++i) {
        const double barHeight = ScaleNum::scale(2 + 2.5 * i);
        const QColor color = QtTheme::qColor(i < filled ? theme.tokens[ThemeColor::statusOk] : theme.disabledColor);
        painter.fillRect(QRectF(x, bottom - barHeight, barWidth, barHeight), color);
        x += step;
    }
}

void LatencyIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // letting go outside cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}
