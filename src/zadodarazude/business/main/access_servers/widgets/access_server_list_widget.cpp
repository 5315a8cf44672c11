/*
 * Paints a popup list of access points from the view model and turns the pointer's position into
 * actions. The geometry methods place the title, the rescan row and the server rows; painting,
 * hover and release handling share those rectangles, so what is drawn matches what reacts. Model
 * signals either resize the widget or repaint one row. A rescan marks the model as reloading and
 * spins the icon until the model calls back, while a click on a row is handed to the owner's
 * callback with its address and latency.
 */
#include "business/main/access_servers/widgets/access_server_list_widget.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// Lengths here are unscaled and go through ScaleNum::scale at the point of use.
constexpr int kMargin = 3;
constexpr int kPadding = 8;
constexpr int kIconGap = 8;
constexpr int kRescanIcon = 15;
constexpr double kRadius = 5;
constexpr int kTurnMs = 1000;

// The size is replaced on a local copy before scaling, so callers pass unscaled sizes and the
// shared theme stays unchanged. A role the theme leaves unset falls back to a default TextStyle.
QFont fontOf(TextRole role, double size)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    TextStyle style = theme.textTheme[int(role)].value_or(TextStyle{});
    style.fontSize = size;
    return ScaleTextStyle::scale(style).toFont();
}

QColor colorOf(Argb argb)
{
    return QtTheme::qColor(argb);
}

} // namespace

AccessServerListWidget::AccessServerListWidget(AccessServerViewModel *viewModel, OnTap onTap, QWidget *parent)
    : QWidget(parent), _viewModel(viewModel), _onTap(std::move(onTap)), _turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("accessServerList"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt delivers move events only while a button is held, and hovering would
    // show nothing.
    setMouseTracking(true);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(kTurnMs);
    // A loop count of -1 repeats until stop() is called.
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _angle = value.toDouble();
        update(rescanRect());
    });
    if (_viewModel) {
        // The height depends on the number of rows, so rebuilt rows need a new size and not just a
        // repaint.
        connect(_viewModel, &AccessServerViewModel::rowsChanged, this, [this] { relayout(); });
        connect(_viewModel, &AccessServerViewModel::latencyChanged, this, [this](int row) { update(rowRect(row)); });
        if (_viewModel->isReloading())
            _turn->start();
    }
    // Colours, fonts and translated texts are looked up while painting, so a repaint is enough to
    // pick up a new theme or language.
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

AccessServerListWidget::~AccessServerListWidget()
{
    _turn->stop();
}

int AccessServerListWidget::rowCount() const
{
    return _viewModel ? int(_viewModel->accessServers().size()) : 0;
}

// Text line plus padding above and below: 13 * 1.4 + 2 * 8 = 34.2, which rounds to 34 when the
// scale factor is 1. The title uses the same height.
int AccessServerListWidget::rowHeight() const
{
    return qRound(ScaleNum::scale(13 * 1.4 + 2 * kPadding));
}

int AccessServerListWidget::titleHeight() const
{
    return rowHeight();
}

// At a scale factor of 1, three servers give 2 * 3 + 34 + 1 + 34 * 4 = 177 pixels of height.
QSize AccessServerListWidget::sizeHint() const
{
    const int margin = qRound(ScaleNum::scale(kMargin));
    // Title with its divider, the rescan row, then the rows.
    return QSize(qRound(ScaleNum::scale(kWidth)), 2 * margin + titleHeight() + 1 + rowHeight() * (1 + rowCount()));
}

void AccessServerListWidget::relayout()
{
    const QSize size = sizeHint();
    setFixedSize(size);
    update();
}

QRect AccessServerListWidget::rescanRect() const
{
    const int margin = qRound(ScaleNum::scale(kMargin));
    return QRect(margin, margin + titleHeight() + 1, width() - 2 * margin, rowHeight());
}

// QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1. At a scale factor
// of 1 the rescan row spans 38 to 71, so row 0 starts at 72 and row 1 at 106.
QRect AccessServerListWidget::rowRect(int row) const
{
    const QRect rescan = rescanRect();
    return QRect(rescan.left(), rescan.bottom() + 1 + row * rowHeight(), rescan.width(), rowHeight());
}

bool AccessServerListWidget::isTurning() const
{
    return _turn->state() == QAbstractAnimation::Running;
}

void AccessServerListWidget::rescan()
{
    if (!_viewModel || _viewModel->isReloading())
        return;
    // Set before the reload starts, so a second click meets the guard above instead of starting
    // another reload.
    _viewModel->setReloading(true);
    _turn->start();
    // The reload can finish after the list has been destroyed; the guarded pointer then reads as
    // null and the callback leaves the widget alone.
    QPointer<AccessServerListWidget> self(this);
    QCoro::Task<> task = _viewModel->reloadAccessServerInfo([self] {
        if (!self)
            return;
        self->_turn->stop();
        self->_angle = 0;
        self->relayout();
    });
    // A QCoro task starts at once and keeps running when its handle is dropped, so completion is
    // reported through the callback.
    Q_UNUSED(task);
}

void AccessServerListWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesktopTheme &theme = QtTheme::instance().theme();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double radius = ScaleNum::scale(kRadius);
    const int margin = qRound(ScaleNum::scale(kMargin));
    const int padding = qRound(ScaleNum::scale(kPadding));

    QColor frame = colorOf(theme.tokens[ThemeColor::borderDefault]);
    frame.setAlphaF(frame.alphaF() * 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    painter.setBrush(colorOf(theme.cardColor));
    painter.setPen(QPen(colorOf(theme.shadowColor), 1));
    // The half-pixel inset centres the one-pixel pen on pixels, which keeps the antialiased border
    // sharp.
    painter.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));

    const QColor text = colorOf(theme.tokens[ThemeColor::primaryText]);
    const Qt::Alignment start = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;

    // Title and divider.
    const QRect title(margin + padding, margin, width() - 2 * (margin + padding), titleHeight());
    painter.setFont(fontOf(TextRole::titleMedium, 13));
    painter.setPen(text);
    painter.drawText(title, start, translate(QStringLiteral("access_manager_name")));
    painter.fillRect(QRect(margin, margin + titleHeight(), width() - 2 * margin, 1), colorOf(theme.dividerColor));

    // Rescan row.
    const QRect rescan = rescanRect();
    // _hovered holds -1 for the rescan row, -2 for nothing, and otherwise the index of a server
    // row.
    if (_hovered == -1)
        painter.fillRect(rescan, colorOf(theme.hoverColor));
    const int icon = qRound(ScaleNum::scale(kRescanIcon));
    const int iconX = rtl ? rescan.right() - padding - icon : rescan.left() + padding;
    const QRectF iconRect(iconX, rescan.center().y() - icon / 2.0, icon, icon);
    painter.save();
    // With the origin at the icon's centre, the rotation spins it in place. Right-to-left layouts
    // mirror the shape and negate the angle, so the whole motion is mirrored too.
    painter.translate(iconRect.center());
    painter.rotate(rtl ? -_angle : _angle);
    if (rtl)
        painter.scale(-1, 1);
    const QColor iconColor = _hovered == -1 ? colorOf(theme.tokens[ThemeColor::brandPrimary]) : text;
    painter.setPen(QPen(iconColor, ScaleNum::scale(1.5), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const double r = icon / 2.0 - ScaleNum::scale(1.5);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc runs from 30 to 330 degrees, leaving a 60 degree gap on the right.
    painter.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 30 * 16, 300 * 16);
    QPainterPath head;
    const double tip = ScaleNum::scale(3.5);
    // The arrow's corner sits on the arc's 30 degree end: cos 30 is about 0.87 and sin 30 is 0.5,
    // negative because y grows downwards.
    head.moveTo(r * 0.87, -r * 0.5 - tip);
    head.lineTo(r * 0.87, -r * 0.5);
    head.lineTo(r * 0.87 + tip, -r * 0.5);
    painter.drawPath(head);
    painter.restore();
    painter.setFont(fontOf(TextRole::bodyMedium, 13));
    painter.setPen(text);
    const int textStart = icon + qRound(ScaleNum::scale(kIconGap)) + padding;
    painter.drawText(rescan.adjusted(rtl ? padding : textStart, 0, rtl ? -textStart : -padding, 0), start,
                     translate(QStringLiteral("rescan_access_points")));

    if (!_viewModel)
        return;
    const auto &rows = _viewModel->accessServers();
    const double barWidth = ScaleNum::scale(1.5);
    const double barStep = barWidth + ScaleNum::scale(1);
    // Five bars and the four gaps between them: 4 * 2.5 + 1.5 = 11.5 unscaled.
    const double barsWidth = 4 * barStep + barWidth;
    for (int i = 0; i < int(rows.size()); ++i) {
        const AccessServerModel &row = rows[size_t(i)];
        const QRect area = rowRect(i);
        const bool selected = row.isSelected();
        // Selection wins over hover, so the point in use keeps its background under the pointer.
        if (selected)
            painter.fillRect(area, colorOf(theme.scheme.onSecondaryContainer));
        else if (_hovered == i)
            painter.fillRect(area, colorOf(theme.hoverColor));

        const int filled = LatencyIndicator::signalBars(row.latencyMs);
        // Height of the tallest bar, 8 unscaled. Centring that height gives the bars a common
        // baseline; they grow as 2, 3.5, 5, 6.5 and 8.
        const double maxBar = ScaleNum::scale(2 + 1.5 * 4);
        const double bottom = area.center().y() + maxBar / 2;
        double x = rtl ? area.right() - padding - barsWidth : area.left() + padding;
        for (int b = 0; b < 5; ++b) {
            const double h = ScaleNum::scale(2 + 1.5 * b);
            const QColor color = colorOf(b < filled ? theme.tokens[ThemeColor::statusOk] : theme.disabledColor);
            painter.fillRect(QRectF(x, bottom - h, barWidth, h), color);
            x += barStep;
        }

        // The font must be set before measuring, because fontMetrics() follows the painter's
        // current font and selected rows use another role.
        painter.setFont(selected ? fontOf(TextRole::titleMedium, 13) : fontOf(TextRole::bodyMedium, 13));
        painter.setPen(text);
        const QString latency = AccessServerViewModel::displayMS(row.latencyMs);
        const int latencyWidth = painter.fontMetrics().horizontalAdvance(latency);
        // The name "default" is a marker that gets its own translation; any other name follows a
        // translated prefix and a space.
        const QString label = row.name == QLatin1String("default")
                                  ? translate(QStringLiteral("default"))
                                  : translate(QStringLiteral("account_point_name")) + QLatin1Char(' ') + row.name;
        // The label gets what the bars and the latency leave over, and is elided to that width so
        // a long name cannot run into the figures.
        const int labelStart = padding + qRound(barsWidth) + qRound(ScaleNum::scale(kIconGap));
        const int labelEnd = padding + latencyWidth + padding;
        const QRect labelRect = area.adjusted(rtl ? labelEnd : labelStart, 0, rtl ? -labelStart : -labelEnd, 0);
        painter.drawText(labelRect, start, painter.fontMetrics().elidedText(label, Qt::ElideRight, labelRect.width()));
        // Figures read left to right in every language.
        const QRect latencyRect = rtl ? QRect(area.left() + padding, area.top(), latencyWidth, area.height())
                                      : QRect(area.right() - padding - latencyWidth, area.top(), latencyWidth, area.height());
        painter.drawText(latencyRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextForceLeftToRight,
                         latency);
    }
}

void AccessServerListWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    int hovered = -2;
    if (rescanRect().contains(at))
        hovered = -1;
    // Rows do not overlap the rescan row or each other, so at most one test matches. A point on
    // the title or the margin leaves -2.
    for (int i = 0; i < rowCount(); ++i)
        if (rowRect(i).contains(at))
            hovered = i;
    if (hovered != _hovered) {
        _hovered = hovered;
        setCursor(hovered == -2 ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
}

void AccessServerListWidget::leaveEvent(QEvent *)
{
    _hovered = -2;
    update();
}

void AccessServerListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (rescanRect().contains(at)) {
        rescan();
        return;
    }
    if (!_viewModel)
        return;
    // A copy, so the address and latency passed on stay valid even if the callback causes the
    // model to rebuild its rows.
    const auto rows = _viewModel->accessServers();
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rowRect(i).contains(at)) {
            // Unmeasured rows, with latency 0, are passed on as well; the callback decides what to
            // do with them. Nothing in the widget is touched after the call.
            if (_onTap)
                _onTap(rows[size_t(i)].ip, rows[size_t(i)].latencyMs);
            return;
        }
    }
}
