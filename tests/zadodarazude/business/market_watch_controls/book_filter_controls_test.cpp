/*
 * Drives an expand button, a pair of date fields, a month calendar and a single text field with
 * simulated mouse and keyboard input, then checks what they show and what they report. Reports
 * arrive through callbacks that fill local variables, while the state on display comes back from
 * the owner through setters such as setDates and setSelectedDate. Tests whose result depends on
 * today run on a fixture with a fixed clock. Message texts, locale, language and skin live in
 * process-wide singletons, so whatever a test changes there has to be put back before the next one
 * runs.
 */
#include "controls_support.h"

#include "business/market_watch_controls/widgets/book_expand_click_widget.h"
#include "business/market_watch_controls/widgets/calendar_selection_view.h"
#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "business/market_watch_controls/widgets/time_range_input_widget.h"
#include "foundation/utils/time_utils.h"
#include "foundation/languages/multi_language.h"
#include "themes/qt_theme.h"

#include "support/spin.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Local midnight, the same form in which the calendar reports a picked day and the date fields
// report a parsed one, so results can be compared with plain equality.
QDateTime localDay(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime);
}

// The test clock's today, so the calendar's range is known.
class OnTestClock : public ::testing::Test
{
protected:
    // The clock is set before it is installed, so no reader ever sees it at another time, and
    // TimeUtils is reset last, once the test time is in force. Noon keeps the moment twelve hours
    // away from either neighbouring date.
    void SetUp() override
    {
        _clock.setNow(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch());
        _clock.install();
        TimeUtils::resetForTesting();
    }
    // The locale is restored here rather than in the test body because a test on this fixture
    // switches it to German, and a fatal assertion would leave the body early but still run
    // TearDown.
    void TearDown() override
    {
        TimeUtils::resetForTesting();
        MessageTables::instance().setLocale(QStringLiteral("en_US"));
    }

    // GoogleTest builds a new fixture object for each test, so an advanced or changed clock never
    // carries over into the next one.
    mds::ManualClock _clock;
};

// Simulated clicks and focus checks need a window that is really on screen. The events are drained
// after the exposure so that work queued by showing the window is done before the test looks at
// it. A failed wait is recorded, but the test goes on.
void showAndWait(QWidget &window)
{
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    testsupport::drainEvents();
}

// The one text the controls translate, put back at the end.
struct Texts {
    // The table is emptied before the one text is added, so an entry left by another test cannot
    // stand in for it.
    Texts()
    {
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), {{"input_default", "Please enter"}});
    }
    ~Texts() { MessageTables::instance().reset(); }
};

// One report from the date fields: the date as read from the tapped field, empty when its text is
// no date, and which of the two ends was tapped.
struct Tapped {
    std::optional<QDateTime> date;
    TimeSelectType end;
};

} // namespace

TEST(BookExpandClickWidget, ClicksFlipTheFlagAndTheOwnersFlagWins)
{
    std::vector<bool> reported;
    QWidget window;
    // The window owns the button through the parent pointer. The vector is declared before the
    // window and so destroyed after it, which keeps the reference held by the callback valid for
    // the button's whole life.
    auto *button = new BookExpandClickWidget([&](bool open) { reported.push_back(open); },
                                             QStringLiteral("All symbols"), false, &window);
    showAndWait(window);
    EXPECT_EQ(button->size(), QSize(8 + 126, 44));
    const auto click = [&] { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); };
    click();
    click();
    // The button was built closed, so the first click reports open and the second closed.
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    click();
    // The owner closed its list from the selection callback and redrew the button.
    button->setState(QStringLiteral("EURUSD"), false);
    // The third click had reported open, so a button going by its own count would now report
    // closed. Because setState put the flag back to false, the fourth click reports open again,
    // which gives true twice in a row.
    click();
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(button->label()->text(), QStringLiteral("EURUSD"));

    // A long choice is cut with an ellipsis within the box.
    button->setState(QStringLiteral("A very long choice that cannot fit in the button"), true);
    // The label gives back the shortened text, not the full choice handed to setState.
    EXPECT_TRUE(button->label()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(button->label()->width(), 126);
}

TEST_F(OnTestClock, DateFieldsShowTheOwnersDatesAndReportTheTappedEnd)
{
    // Declared ahead of the window, so the texts are cleared only after the widgets that show them
    // are gone.
    const Texts texts;
    std::vector<Tapped> taps;
    QWidget window;
    auto *range = new TimeRangeInputWidget(
        [&](std::optional<QDateTime> date, TimeSelectType end) { taps.push_back({date, end}); }, std::nullopt,
        std::nullopt, &window);
    window.resize(300, 40);
    range->resize(300, 40);
    showAndWait(window);
    // No dates: both fields show their hint.
    EXPECT_TRUE(range->startField()->text().isEmpty());
    EXPECT_EQ(range->startField()->placeholderText(), QStringLiteral("Please enter"));
    EXPECT_EQ(range->endField()->placeholderText(), QStringLiteral("Please enter"));
    EXPECT_EQ(range->startField()->size(), QSize(104, 28));

    const auto tap = [&](FilterSearchCommon *field) {
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    };
    // The end field goes first: with both fields empty only the reported end can tell them apart.
    tap(range->endField());
    // Fatal on purpose, since the next lines index into the vector.
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].date, std::nullopt);
    EXPECT_EQ(taps[0].end, TimeSelectType::end);

    // Filling the fields from outside is not a tap: the count below reaches two only through the
    // click that follows. The day 25 in the second date shows that the month is written first.
    range->setDates(localDay(2024, 3, 3), localDay(2024, 12, 25));
    EXPECT_EQ(range->startField()->text(), QStringLiteral("03/03/2024"));
    EXPECT_EQ(range->endField()->text(), QStringLiteral("12/25/2024"));
    tap(range->startField());
    ASSERT_EQ(taps.size(), 2u);
    // The text 03/03/2024 is read back as local midnight of that day, so a date survives the way
    // into the field and out again.
    EXPECT_EQ(taps[1].date, localDay(2024, 3, 3));
    EXPECT_EQ(taps[1].end, TimeSelectType::start);

    // Typed texts: a date in another form reads as none; the next redraw brings the owner's date back.
    struct Case {
        // The last entry has to stay last and has to be valid: its text remains in the start field
        // and is what the redraw without a start date is checked against. It also fixes the
        // reading order, as 04/05/2024 must come out as 5 April and not 4 May.
        const char *typed;
        std::optional<QDateTime> date;
    } cases[] = {{"2024-03-03", std::nullopt}, {"3.3.2024", std::nullopt}, {"hello", std::nullopt},
                 {"", std::nullopt}, {"04/05/2024", localDay(2024, 4, 5)}};
    for (const Case &c : cases) {
        // Each round selects and deletes the text of the round before, so the typed characters
        // stand alone. For the empty case nothing is typed and the tap meets an empty field.
        range->startField()->setFocus();
        range->startField()->selectAll();
        QTest::keyClick(range->startField(), Qt::Key_Backspace);
        QTest::keyClicks(range->startField(), QString::fromLatin1(c.typed));
        // The tap is the moment at which the field's text is turned into a date and reported.
        tap(range->startField());
        EXPECT_EQ(taps.back().date, c.date) << c.typed;
        EXPECT_EQ(taps.back().end, TimeSelectType::start);
    }
    // Without a start date a redraw keeps what the start field holds.
    range->setDates(std::nullopt, localDay(2024, 12, 25));
    EXPECT_EQ(range->startField()->text(), QStringLiteral("04/05/2024"));
    // Now the start is given and the end is not, so the typed 04/05/2024 gives way to the owner's
    // date.
    range->setDates(localDay(2024, 3, 3), std::nullopt);
    EXPECT_EQ(range->startField()->text(), QStringLiteral("03/03/2024"));
}

TEST(CalendarSelectionView, WeekdayLabelsAreCutToTwoCharactersOnlyWhenLonger)
{
    // The locales cover short names of different lengths. The expected label is worked out from
    // QLocale's own name because locale data can differ between Qt versions.
    struct Case {
        const char *locale;
        Qt::DayOfWeek day;
    } cases[] = {{"en_US", Qt::Monday}, {"en_US", Qt::Tuesday}, {"de_DE", Qt::Monday}, {"fr_FR", Qt::Monday},
                 {"ru_RU", Qt::Monday}, {"zh_CN", Qt::Monday}, {"ja_JP", Qt::Monday}, {"ar_AE", Qt::Monday},
                 {"ko_KR", Qt::Sunday}, {"th_TH", Qt::Friday}};
    for (const Case &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        const QString name = locale.dayName(c.day, QLocale::ShortFormat);
        const QString label = CalendarSelectionView::weekdayLabel(locale, c.day);
        // A name such as "Mon" has three characters and becomes "Mo", while one with two or fewer
        // is kept whole.
        if (name.size() >= 3)
            EXPECT_EQ(label, name.left(2)) << c.locale;
        else
            EXPECT_EQ(label, name) << c.locale;
    }
    // Fixed results beside the loop, which only compares against a rule worked out the same way:
    // three characters cut to two, one character kept, two characters kept.
    EXPECT_EQ(CalendarSelectionView::weekdayLabel(QLocale(QStringLiteral("en_US")), Qt::Monday), QStringLiteral("Mo"));
    EXPECT_EQ(CalendarSelectionView::weekdayLabel(QLocale(QStringLiteral("en_US")), Qt::Tuesday), QStringLiteral("Tu"));
    EXPECT_EQ(CalendarSelectionView::weekdayLabel(QLocale(QStringLiteral("ja_JP")), Qt::Monday),
              QString::fromUtf8("月"));
    EXPECT_EQ(CalendarSelectionView::weekdayLabel(QLocale(QStringLiteral("zh_CN")), Qt::Monday),
              QString::fromUtf8("周一"));
}

TEST_F(OnTestClock, CalendarOpensOnTheSelectedMonthElseTodayAndFollowsTheLanguage)
{
    QWidget window;
    auto *none = new CalendarSelectionView(std::nullopt, 264, {}, &window);
    // Without a selection the view opens on the clock's month, and shownMonth always names a month
    // by its first day in these checks: 15 March 2024 gives 1 March.
    EXPECT_EQ(none->shownMonth(), QDate(2024, 3, 1));
    EXPECT_EQ(none->width(), 264);
    auto *chosen = new CalendarSelectionView(localDay(2023, 7, 9), 264, {}, &window);
    EXPECT_EQ(chosen->shownMonth(), QDate(2023, 7, 1));
    EXPECT_EQ(chosen->title(), QStringLiteral("July 2023"));
    // In US English the week starts on Sunday, so the order is checked as well as the cut names.
    EXPECT_EQ(chosen->weekdayLabels(), (QStringList{QStringLiteral("Su"), QStringLiteral("Mo"), QStringLiteral("Tu"),
                                                    QStringLiteral("We"), QStringLiteral("Th"), QStringLiteral("Fr"),
                                                    QStringLiteral("Sa")}));
    // The views already exist when the locale changes, so the labels read next must follow the new
    // locale and not the one at construction. The fixture's TearDown sets it back.
    MessageTables::instance().setLocale(QStringLiteral("de_DE"));
    EXPECT_TRUE(chosen->weekdayLabels().contains(QStringLiteral("Mo")));
    EXPECT_EQ(chosen->weekdayLabels().first(), QStringLiteral("Mo"));  // the week starts on Monday
}

TEST_F(OnTestClock, CalendarPicksOnlyDaysFromThreeYearsBackToOneMonthAheadAndKeepsNoSelection)
{
    // Today is 15 March 2024: the range is 15 March 2021 to 15 April 2024.
    std::vector<QDateTime> picked;
    QWidget window;
    // The selection of 3 March is only the day to mark; clicks are reported through the callback
    // and leave it as it is.
    auto *calendar =
        new CalendarSelectionView(localDay(2024, 3, 3), 264, [&](const QDateTime &day) { picked.push_back(day); },
                                  &window);
    window.resize(calendar->size());
    showAndWait(window);
    // Both ends of the range count as inside, so each is paired with its neighbour one day further
    // out: 14 March 2021 is refused and 15 March taken, 15 April 2024 is taken and 16 April
    // refused.
    struct Case {
        QDate day;
        bool selectable;
    } cases[] = {{QDate(2021, 3, 14), false}, {QDate(2021, 3, 15), true}, {QDate(2024, 4, 15), true},
                 {QDate(2024, 4, 16), false}, {QDate(2024, 3, 3), true},  {QDate(2019, 1, 1), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(calendar->isSelectable(c.day), c.selectable);
        // The month has to be shown before dayRect is asked, as the cell belongs to the month on
        // display. showMonth also goes to months outside the range, such as January 2019, so that
        // a click on a refused day can be tried at all.
        calendar->showMonth(c.day);
        const QRect cell = calendar->dayRect(c.day);
        // An empty cell would send the click to a meaningless point, and a refused day would then
        // seem to pass.
        ASSERT_FALSE(cell.isEmpty());
        // The count is taken anew each round, so a refused day must add nothing and a permitted
        // one exactly one entry.
        const std::size_t before = picked.size();
        QTest::mouseClick(calendar, Qt::LeftButton, {}, cell.center());
        if (c.selectable) {
            ASSERT_EQ(picked.size(), before + 1);
            EXPECT_EQ(picked.back(), QDateTime(c.day, QTime(0, 0), Qt::LocalTime));
        } else {
            EXPECT_EQ(picked.size(), before);
        }
    }
    // The view keeps no selection: the owner's date is what it marks.
    calendar->showMonth(QDate(2024, 3, 1));
    // This click is reported, so 10 March becomes the last entry in picked, yet the picture taken
    // next must still mark 3 March.
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->dayRect(QDate(2024, 3, 10)).center());
    const QImage shot = calendar->grab().toImage();
    const QColor primary = QColor::fromRgba(QtTheme::instance().theme().primaryColor);
    // Compares one pixel with the theme's primary colour by the sum of the three channel
    // differences: 9 in each gives 27 and counts as marked, 10 in each gives 30 and does not. The
    // cell is looked up when called, so the view must still show the month that is in the picture.
    const auto marked = [&](const QImage &image, QDate day) {
        const QRect cell = calendar->dayRect(day);
        // The mark's disc: a pixel beside the figures, inside the circle.
        const QColor p = image.pixelColor(cell.center().x() - cell.height() / 2 + 5, cell.center().y());
        return std::abs(p.red() - primary.red()) + std::abs(p.green() - primary.green())
                   + std::abs(p.blue() - primary.blue()) < 30;
    };
    EXPECT_TRUE(marked(shot, QDate(2024, 3, 3)));
    EXPECT_FALSE(marked(shot, QDate(2024, 3, 10)));
    // Handing the reported day back is what moves the mark, and the old day must lose it.
    calendar->setSelectedDate(picked.back());
    const QImage after = calendar->grab().toImage();
    EXPECT_TRUE(marked(after, QDate(2024, 3, 10)));
    EXPECT_FALSE(marked(after, QDate(2024, 3, 3)));

    // Months step only inside the range.
    calendar->showMonth(QDate(2024, 4, 1));
    // The range ends on 15 April 2024, so April is the last month and the step forward changes
    // nothing, while the step back still works.
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->nextRect().center());
    EXPECT_EQ(calendar->shownMonth(), QDate(2024, 4, 1));
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->prevRect().center());
    EXPECT_EQ(calendar->shownMonth(), QDate(2024, 3, 1));
    calendar->showMonth(QDate(2021, 3, 1));
    // The range begins on 15 March 2021, so March is the first month even though its first two
    // weeks cannot be picked.
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->prevRect().center());
    EXPECT_EQ(calendar->shownMonth(), QDate(2021, 3, 1));
}

TEST_F(OnTestClock, CalendarPicturesInBothSkinsMirroredRightToLeft)
{
    // Remembered because the skin is shared by the whole process; it is put back with the language
    // after the loops.
    const bool wasDark = QtTheme::instance().theme().isDark();
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const bool dark : {false, true}) {
            const QString name = QStringLiteral("calendar_selection_%1_%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"));
            SCOPED_TRACE(name.toStdString());
            // Skin and language are set before the view is built. The direction is never set on a
            // widget: it comes from the language, Arabic for right to left and English for left to
            // right.
            QtTheme::instance().setDarkMode(dark);
            MultiLanguage::updateBy(direction == Qt::RightToLeft ? MultiLanguage::arAE : MultiLanguage::enUS);
            QWidget window;
            auto *calendar = new CalendarSelectionView(localDay(2024, 3, 3), 264, {}, &window);
            window.resize(calendar->size());
            showAndWait(window);
            const QImage shot = calendar->grab().toImage();
            controlstest::saveShot(shot, name);
            const DesktopTheme &theme = QtTheme::instance().theme();
            // Three channel differences of 6 add up to 18 and pass, three of 7 add up to 21 and
            // fail.
            const auto near = [](const QColor &a, const QColor &b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 20;
            };
            // The line under the header: the default border colour in dark skins, the accent text in light.
            const QColor line = QColor::fromRgba(theme.pair(theme.tokens[ThemeColor::borderDefault],
                                                            theme.tokens[ThemeColor::accentText]));
            EXPECT_TRUE(near(shot.pixelColor(calendar->width() / 2, 40), line))
                << shot.pixelColor(calendar->width() / 2, 40).name().toStdString();
            // The same colour one pixel lower shows that the line is at least two pixels thick.
            EXPECT_TRUE(near(shot.pixelColor(calendar->width() / 2, 41), line));
            EXPECT_TRUE(near(shot.pixelColor(5, 100), QColor::fromRgba(theme.scaffoldBg)));
            // "Prev" at the start: left, or right in right-to-left layouts; the first day of the
            // month (a Friday) in the sixth column from the start.
            const bool rtl = direction == Qt::RightToLeft;
            // Each comparison is held against the negated direction, so one line covers both
            // layouts: the button must be left of the middle exactly when the layout is not right
            // to left, and the day's cell right of it.
            EXPECT_EQ(calendar->prevRect().center().x() < calendar->width() / 2, !rtl);
            const QRect first = calendar->dayRect(QDate(2024, 3, 1));
            EXPECT_EQ(first.center().x() > calendar->width() / 2, !rtl);
            // Counts the pixels that differ from the background, which shows that something was
            // drawn without depending on the exact shapes of a font.
            const auto inked = [&](const QRect &area, const QColor &background) {
                int count = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        count += near(shot.pixelColor(x, y), background) ? 0 : 1;
                return count;
            };
            const QColor scaffold = QColor::fromRgba(theme.scaffoldBg);
            // Two pixels are trimmed from each side so that a frame or a neighbour at the edge
            // does not count as ink. The limits are low because they only tell a drawn cell from a
            // blank one.
            EXPECT_GT(inked(calendar->prevRect().adjusted(2, 2, -2, -2), scaffold), 10);
            EXPECT_GT(inked(first.adjusted(2, 2, -2, -2), scaffold), 5);
        }
    }
    MultiLanguage::updateBy(MultiLanguage::enUS);
    QtTheme::instance().setDarkMode(wasDark);
}

TEST(FilterSearchCommon, FocusOnFirstShowHintAndRulesRefuseQuietly)
{
    const Texts texts;
    QStringList changes;
    int taps = 0;
    FilterSearchCommon::Options options;
    options.onChanged = [&](const QString &text) { changes << text; };
    options.onTap = [&] { ++taps; };
    // Digits only, at most four.
    options.inputFormatters = {[](const TextEditValue &old, const TextEditValue &typed) {
        // Returning the old value refuses the whole edit, so the field stays as it was and nothing
        // is trimmed.
        for (QChar c : typed.text)
            if (!c.isDigit())
                return old;
        return typed.text.size() > 4 ? old : typed;
    }};
    QWidget window;
    auto *field = new FilterSearchCommon(std::move(options), &window);
    field->resize(120, 28);
    showAndWait(window);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Please enter"));
    // The x is refused on its own and typing goes on after it, which leaves 1234; the 5 that
    // follows would be a fifth digit and is refused too.
    QTest::keyClicks(field, QStringLiteral("12x34"));
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    QTest::keyClicks(field, QStringLiteral("5"));
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    // One entry for each accepted key: neither the x nor the 5 may call onChanged.
    EXPECT_EQ(changes, (QStringList{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"),
                                    QStringLiteral("1234")}));
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
    field->setOwnerText(QStringLiteral("77"));
    EXPECT_EQ(changes.size(), 4);  // the owner's text is no edit
}
