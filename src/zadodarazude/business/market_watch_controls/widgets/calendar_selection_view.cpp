/*
 * Paints a whole month by hand and finds clicks with the same rectangles it paints by, so the
 * picture and the hit areas cannot drift apart. The state is the month on display, kept as its
 * first day, and the owner's chosen date. Prev and Next change just the month; a click on a day
 * goes to the callback, and the circle moves when the owner sets the date again. Theme and
 * language are read at each painting, so a change of either needs no more than a repaint.
 */
#include "calendar_selection_view.h"

#include "foundation/languages/message_tables.h"
#include "foundation/utils/time_utils.h"
#include "themes/qt_theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kLineHeight = 2;
constexpr int kWeekdayHeight = 24;
constexpr int kRowHeight = 32;
// Six rows hold the longest case: 31 days after 6 empty cells fill 37 cells, more than the 35 of
// five rows.
constexpr int kRows = 6;
constexpr int kBottomPadding = 5;
constexpr int kControlWidth = 56;
constexpr int kGridTop = kHeaderHeight + kLineHeight + kWeekdayHeight;

QDate firstOfMonth(QDate day)
{
    return QDate(day.year(), day.month(), 1);
}

QFont regularFont(TextRole role, double size)
{
    return QtTheme::instance()
        .theme()
        .primaryTextTheme[int(role)]
        .value_or(TextStyle{})
        .withFamily(QStringLiteral("Roboto_Regular"))
        .withSize(size)
        .toFont();
}

} // namespace

CalendarSelectionView::CalendarSelectionView(std::optional<QDateTime> selectedDate, int width, OnSelected onSelected,
                                             QWidget *parent)
    : QWidget(parent), _onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("calendarSelectionView"));
    // The height is the same for each month: 66 above the days, 6 * 32 = 192 for them and 5 below,
    // 263 in all.
    setFixedSize(width, kGridTop + kRows * kRowHeight + kBottomPadding);
    setSelectedDate(std::move(selectedDate));
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, qOverload<>(&QWidget::update));
}

void CalendarSelectionView::setSelectedDate(std::optional<QDateTime> selectedDate)
{
    _selected = std::move(selectedDate);
    // Any month the user had turned to is left: the view jumps to the chosen day's month, or to
    // today's without a choice.
    showMonth(firstOfMonth(_selected ? _selected->date() : TimeUtils::kToday().date()));
}

void CalendarSelectionView::showMonth(QDate month)
{
    // Kept as the first day because the day loops start from it and the cell and range checks
    // compare it with other first days.
    _month = firstOfMonth(month);
    update();
}

QLocale CalendarSelectionView::calendarLocale() const
{
    return QLocale(MessageTables::instance().locale());
}

QString CalendarSelectionView::weekdayLabel(const QLocale &locale, Qt::DayOfWeek day)
{
    const QString name = locale.dayName(day, QLocale::ShortFormat);
    // "Mon" becomes "Mo".
    return name.size() >= 3 ? name.left(2) : name;
}

QStringList CalendarSelectionView::weekdayLabels() const
{
    const QLocale locale = calendarLocale();
    QStringList labels;
    const int first = int(locale.firstDayOfWeek());
    for (int column = 0; column < 7; ++column)
        labels << weekdayLabel(locale, Qt::DayOfWeek((first - 1 + column) % 7 + 1));
    return labels;
}

QString CalendarSelectionView::title() const
{
    const QLocale locale = calendarLocale();
    return locale.standaloneMonthName(_month.month()) + QLatin1Char(' ') + QString::number(_month.year());
}

bool CalendarSelectionView::isSelectable(QDate day) const
{
    // Both limits count as selectable; the times of day are dropped before comparing.
    return day >= TimeUtils::kFirstDay().date() && day <= TimeUtils::kLastDay().date();
}

bool CalendarSelectionView::canGoBack() const
{
    // Whole months are compared, so the month holding the first allowed day can be reached even if
    // its earlier days cannot be picked.
    return _month > firstOfMonth(TimeUtils::kFirstDay().date());
}

bool CalendarSelectionView::canGoForward() const
{
    return _month < firstOfMonth(TimeUtils::kLastDay().date());
}

int CalendarSelectionView::cellWidth() const
{
    return width() / 7;
}

QRect CalendarSelectionView::mirrored(const QRect &rect) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return rect;
    // Swaps the distances from the two sides: in a width of 300, a cell at x 3 and 42 wide moves
    // to 300 - 3 - 42 = 255.
    return QRect(width() - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

QRect CalendarSelectionView::prevRect() const
{
    return mirrored(QRect(0, 0, kControlWidth, kHeaderHeight));
}

QRect CalendarSelectionView::nextRect() const
{
    return mirrored(QRect(width() - kControlWidth, 0, kControlWidth, kHeaderHeight));
}

QRect CalendarSelectionView::dayRect(QDate day) const
{
    if (firstOfMonth(day) != _month)
        return {};
    const int first = int(calendarLocale().firstDayOfWeek());
    // The empty cells before day 1; adding 7 keeps the remainder from going negative. A month
    // starting on Saturday (6) has 5 with Monday first, and 6 with Sunday first (6 - 7 + 7).
    const int lead = (_month.dayOfWeek() - first + 7) % 7;
    const int slot = lead + day.day() - 1;
    const int w = cellWidth();
    // Shares out the pixels lost in the division: a width of 300 gives cells of 42, 294 together,
    // and 3 on the left.
    const int margin = (width() - 7 * w) / 2;
    // With 5 empty cells, day 10 has slot 14: column 0 of the third row.
    return mirrored(QRect(margin + (slot % 7) * w, kGridTop + (slot / 7) * kRowHeight, w, kRowHeight));
}

QSize CalendarSelectionView::sizeHint() const
{
    return size();
}

void CalendarSelectionView::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const QColor text = QColor::fromRgba(theme.tokens[ThemeColor::primaryText]);
    const QColor muted = QColor::fromRgba(theme.tokens[ThemeColor::textMuted]);
    const QColor disabled = QColor::fromRgba(theme.tokens[ThemeColor::disabledText]);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBg));
    painter.setPen(muted);
    // The half-pixel offset puts the one-pixel frame on whole pixels, which antialiasing would
    // otherwise blur over two.
    painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));

    painter.setFont(regularFont(TextRole::displayMedium, 14));
    painter.setPen(text);
    painter.drawText(QRect(kControlWidth, 0, width() - 2 * kControlWidth, kHeaderHeight), Qt::AlignCenter, title());
    painter.setPen(canGoBack() ? text : disabled);
    painter.drawText(prevRect(), Qt::AlignCenter, QStringLiteral("Prev"));
    painter.setPen(canGoForward() ? text : disabled);
    painter.drawText(nextRect(), Qt::AlignCenter, QStringLiteral("Next"));
    painter.fillRect(QRect(1, kHeaderHeight, width() - 2, kLineHeight),
                     QColor::fromRgba(theme.pair(theme.tokens[ThemeColor::borderDefault],
                                                 theme.tokens[ThemeColor::accentText])));

    painter.setFont(regularFont(TextRole::labelLarge, 12));
    painter.setPen(muted);
    const QStringList labels = weekdayLabels();
    const int w = cellWidth();
    // The same margin and cell width as for the days, so each name stands above its column.
    const int margin = (width() - 7 * w) / 2;
    for (int column = 0; column < 7; ++column)
        painter.drawText(mirrored(QRect(margin + column * w, kHeaderHeight + kLineHeight, w, kWeekdayHeight)),
                         Qt::AlignCenter, labels.at(column));

    painter.setFont(regularFont(TextRole::displayMedium, 13));
    const std::optional<QDate> chosen = _selected ? std::optional<QDate>(_selected->date()) : std::nullopt;
    for (QDate day = _month; day.month() == _month.month(); day = day.addDays(1)) {
        const QRect cell = dayRect(day);
        if (chosen && *chosen == day) {
            // The circle keeps 4 less than the cell's shorter side: a cell of 42 by 32 gives 28.
            const int side = std::min(cell.width(), cell.height()) - 4;
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(theme.primaryColor));
            painter.drawEllipse(QRect(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side));
            // A role of zero counts as unset and gives opaque white.
            painter.setPen(QColor::fromRgba(theme.scheme.onPrimary ? theme.scheme.onPrimary : 0xFFFFFFFF));
        } else {
            painter.setPen(isSelectable(day) ? text : disabled);
        }
        painter.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
    }
}

void CalendarSelectionView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this widget receive the release that does the work, and keeps the
    // press from going on to the parent.
    event->accept();
}

void CalendarSelectionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (prevRect().contains(at)) {
        if (canGoBack())
            showMonth(_month.addMonths(-1));
        // Returns even when the range ends here, so a click on a disabled control does nothing
        // further.
        return;
    }
    if (nextRect().contains(at)) {
        if (canGoForward())
            showMonth(_month.addMonths(1));
        return;
    }
    for (QDate day = _month; day.month() == _month.month(); day = day.addDays(1)) {
        if (!dayRect(day).contains(at))
            continue;
        if (!isSelectable(day))
            return;
        update();
        // The day is reported as local midnight. Nothing of the view is touched after the
        // callback.
        if (_onSelected)
            _onSelected(QDateTime(day, QTime(0, 0), Qt::LocalTime));
        return;
    }
}
