#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

// A one-month calendar to pick one day of the books' date filters: "Prev" and "Next" around the
// month's title, two-letter weekday names of the interface language, and the days from the same
// date three years back to the same date next month (the others cannot be picked). A picked day
// is reported, not kept: the owner passes it back as the selected date. UI thread.
class CalendarSelectionView final : public QWidget
{
    Q_OBJECT
public:
    using OnSelected = std::function<void(const QDateTime &day)>;

    CalendarSelectionView(std::optional<QDateTime> selectedDate, int width, OnSelected onSelected,
                          QWidget *parent = nullptr);

    // The owner's redraw: the chosen day, whose month is then shown.
    void setSelectedDate(std::optional<QDateTime> selectedDate);

    // The first day of the month on display.
    QDate shownMonth() const { return _month; }
    void showMonth(QDate month);
    bool isSelectable(QDate day) const;
    // Where a day of the shown month is drawn (empty for days of other months), and the two
    // month controls, in widget coordinates.
    QRect dayRect(QDate day) const;
    QRect prevRect() const;
    QRect nextRect() const;
    QString title() const;
    // The weekday labels in column order (from the locale's first day of the week).
    QStringList weekdayLabels() const;
    QLocale calendarLocale() const;
    // A short weekday name of three or more characters cut to its first two; shorter ones whole.
    static QString weekdayLabel(const QLocale &locale, Qt::DayOfWeek day);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool canGoBack() const;
    bool canGoForward() const;
    QRect mirrored(const QRect &rect) const;
    int cellWidth() const;

    std::optional<QDateTime> _selected;
    OnSelected _onSelected;
    QDate _month;
};
