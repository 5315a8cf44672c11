#pragma once

#include "business/books/time_select_type.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class FilterSearchCommon;

// The two date fields of a custom range, start and end, as "MM/dd/yyyy". Tapping a field reports
// its end with the date its text holds (none when the text is no date in that form); the owner
// opens the calendar for that end. The owner's dates are shown again at every redraw, so typed
// text lasts only until then. UI thread.
class TimeRangeInputWidget final : public QWidget
{
    Q_OBJECT
public:
    using OnTap = std::function<void(std::optional<QDateTime> date, TimeSelectType end)>;

    TimeRangeInputWidget(OnTap onTap, std::optional<QDateTime> startDate, std::optional<QDateTime> endDate,
                         QWidget *parent = nullptr);

    // The owner's redraw: an end given a date shows it; an end without keeps its text.
    void setDates(std::optional<QDateTime> startDate, std::optional<QDateTime> endDate);
    FilterSearchCommon *startField() const { return _start; }
    FilterSearchCommon *endField() const { return _end; }

private:
    void applyLook();

    OnTap _onTap;
    FilterSearchCommon *_start = nullptr;
    FilterSearchCommon *_end = nullptr;
    QList<QWidget *> _boxes;
};
