/*
 * Lays out two fixed-size date fields with a dash between them, pushed to the trailing edge, and
 * reports taps on either through one callback. The constructor builds both fields with the same
 * lambda, then colours their boxes and fills in the dates. After that, applyLook() runs again at
 * each theme change and setDates() whenever the owner calls it. The widget stores no dates itself:
 * a tap parses whatever text the field holds at that moment.
 */
#include "time_range_input_widget.h"

#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "foundation/utils/time_utils.h"
#include "themes/qt_theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr int kFieldWidth = 104;
constexpr int kFieldHeight = 28;
constexpr int kDashWidth = 15;
constexpr int kDashMargin = 4;
const QString kDateForm = QStringLiteral("MM/dd/yyyy");

} // namespace

TimeRangeInputWidget::TimeRangeInputWidget(OnTap onTap, std::optional<QDateTime> startDate,
                                           std::optional<QDateTime> endDate, QWidget *parent)
    : QWidget(parent), _onTap(std::move(onTap))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    const auto field = [this](TimeSelectType end) {
        FilterSearchCommon::Options options;
        options.textStyle = QtTheme::instance().theme().primaryTextTheme[int(TextRole::displayMedium)]
                                .value_or(TextStyle{})
                                .withFamily(QStringLiteral("Roboto_Regular"));
        options.textStyle->color.reset();  // the skin in use gives the colour, also after a switch
        options.alignment = FilterSearchCommon::Alignment::center;
        // The field is looked up at tap time: _start and _end are not yet assigned when this
        // closure is built, so it captures the end instead.
        options.onTap = [this, end] {
            const FilterSearchCommon *tapped = end == TimeSelectType::start ? _start : _end;
            if (_onTap)
                _onTap(TimeUtils::getOptionalDateTime(tapped->text()), end);
        };
        // The field itself is clear: the box under it carries the card colour.
        auto *box = new QWidget(this);
        box->setFixedSize(kFieldWidth, kFieldHeight);
        box->setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *input = new FilterSearchCommon(std::move(options), box);
        input->setFixedSize(kFieldWidth, kFieldHeight);
        layout->addWidget(input);
        _boxes << box;
        return input;
    };
    _start = field(TimeSelectType::start);
    _start->setObjectName(QStringLiteral("timeRangeStart"));
    _end = field(TimeSelectType::end);
    _end->setObjectName(QStringLiteral("timeRangeEnd"));
    auto *dash = new QLabel(QStringLiteral("-"), this);
    dash->setAlignment(Qt::AlignCenter);
    dash->setFixedWidth(kDashWidth);
    // field() returns the input, but the row has to hold the coloured box around it, which is the
    // input's parent.
    row->addWidget(_start->parentWidget());
    row->addSpacing(kDashMargin);
    row->addWidget(dash);
    row->addSpacing(kDashMargin);
    row->addWidget(_end->parentWidget());
    // Runs after both field() calls because it walks _boxes; the signal connected next covers only
    // later theme changes.
    applyLook();
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &TimeRangeInputWidget::applyLook);
    setDates(std::move(startDate), std::move(endDate));
}

void TimeRangeInputWidget::applyLook()
{
    const QColor card = QColor::fromRgba(QtTheme::instance().theme().cardColor);
    for (QWidget *box : std::as_const(_boxes)) {
        // Only the Window role changes in a copy of the box's palette; autoFillBackground paints
        // it behind the clear field.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, card);
        box->setPalette(palette);
    }
}

void TimeRangeInputWidget::setDates(std::optional<QDateTime> startDate, std::optional<QDateTime> endDate)
{
    if (startDate)
        _start->setOwnerText(TimeUtils::getFormatTimeByDate(*startDate, kDateForm));
    if (endDate)
        _end->setOwnerText(TimeUtils::getFormatTimeByDate(*endDate, kDateForm));
}
