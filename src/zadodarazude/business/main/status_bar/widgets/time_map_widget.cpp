/*
 * Draws a map with a dot for each city and turns a release on a dot into a selection. The marks
 * are read from the list of BottomStatusBarViewModel, not from this widget: the constructor,
 * setModel() and a tap all go through markByTimeZone(), and painting then looks at each city's
 * isSelected. The widget's own model only serves to tell whether a newly set city has another
 * zone. Painting and hit testing share dotCenter(), so a dot is tapped where it is drawn.
 */
#include "business/main/status_bar/widgets/time_map_widget.h"

#include "business/main/status_bar/bottom_status_bar_view_model.h"
#include "foundation/languages/message_tables.h"
#include "ui/custom_images.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <ravlen_mds/util/clock.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TimeMapWidget::TimeMapWidget(std::optional<TimeMapModel> model, std::function<void(const TimeMapModel &)> onSelect,
                             QWidget *parent)
    : QWidget(parent), _model(std::move(model)), _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("timeMapWidget"));
    // The map is drawn left to right whatever the interface's direction.
    setLayoutDirection(Qt::LeftToRight);
    setFixedSize(sizeHint());
    if (_model)
        markByTimeZone(_model->timeZone);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void TimeMapWidget::setModel(const std::optional<TimeMapModel> &model)
{
    // Compared before _model is overwritten. An empty model is stored but leaves the marks as they
    // are.
    const bool changed = model && (!_model || _model->timeZone != model->timeZone);
    _model = model;
    if (changed)
        markByTimeZone(model->timeZone);
}

void TimeMapWidget::markByTimeZone(const QString &timeZone)
{
    BottomStatusBarViewModel::markSelected(timeZone);
    update();
}

QSize TimeMapWidget::sizeHint() const
{
    return QSize(qRound(ScaleNum::scale(kWidth)), qRound(ScaleNum::scale(kHeight)));
}

QPointF TimeMapWidget::dotCenter(const TimeMapModel &city) const
{
    const double half = kDot / 2.0;
    // A city's left and top give the corner of its dot inside the padding, hence the added half.
    // At scale 1, left 100 and top 50 give the centre (153, 76).
    return QPointF(ScaleNum::scale(kPaddingX + city.left + half), ScaleNum::scale(kPaddingY + city.top + half));
}

void TimeMapWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesktopTheme &theme = QtTheme::instance().theme();
    painter.fillRect(rect(), QtTheme::qColor(theme.cardColor));
    const QRectF inner(ScaleNum::scale(kPaddingX), ScaleNum::scale(kPaddingY), width() - 2 * ScaleNum::scale(kPaddingX),
                       height() - 2 * ScaleNum::scale(kPaddingY));
    // Asked for in device pixels to stay sharp: at scale 1 the inner area is 533 by 254, so a
    // ratio of 2 requests 1066 by 508.
    const QImage map = ImageCache::instance().asset(kMapImage, inner.size().toSize() * devicePixelRatioF());
    if (!map.isNull())
        painter.drawImage(inner, map);

    const double radius = ScaleNum::scale(kDot / 2.0);
    const QDateTime now = mds::Clock::instance().nowUtc();
    for (const TimeMapModel &city : BottomStatusBarViewModel::timeMapModels()) {
        const QPointF centre = dotCenter(city);
        // Reset for each city, because the selected city's label sets a pen that would outline the
        // dots after it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QtTheme::qColor(city.isSelected ? theme.tokens[ThemeColor::clockHighlight] : theme.primaryColor));
        painter.drawEllipse(centre, radius, radius);
        if (!city.isSelected)
            continue;
        // Up and to the left of the dot, free to run over the map's edge.
        const QFont font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::titleSmall)].value_or(TextStyle{})).toFont();
        painter.setFont(font);
        painter.setPen(QtTheme::qColor(theme.tokens[ThemeColor::primaryText]));
        const QString text = translate(city.name) + QLatin1Char('\n') + city.formatTime(now);
        // The large rectangle only gives room to measure the two lines; the label's place is
        // worked out next.
        const QRectF bounds = painter.boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignLeft, text);
        // With the centre at (153, 76), radius 6 and a text 60 by 30, the label starts at (69,
        // 43). It ends 18 left of the dot and reaches 3 below the dot's top.
        const QRectF label(centre.x() - radius - bounds.width() * 1.3, centre.y() - radius - bounds.height() * 0.9,
                           bounds.width(), bounds.height());
        painter.drawText(label, Qt::AlignLeft, text);
    }
}

void TimeMapWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const double radius = ScaleNum::scale(kDot / 2.0);
    for (const TimeMapModel &city : BottomStatusBarViewModel::timeMapModels()) {
        const QPointF offset = event->position() - dotCenter(city);
        // The target is the square around the dot, edges included, so its corners count as well.
        if (std::abs(offset.x()) <= radius && std::abs(offset.y()) <= radius) {
            // Copied before the marking, so the callback gets the city as it was before the tap,
            // whatever happens to the list meanwhile.
            const TimeMapModel tapped = city;
            markByTimeZone(tapped.timeZone);
            if (_onSelect)
                _onSelect(tapped);
            return;
        }
    }
}
