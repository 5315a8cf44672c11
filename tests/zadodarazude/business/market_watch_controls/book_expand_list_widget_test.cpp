/*
 * Checks a choice list widget and its search filter by comparing values, filtering lists,
 * clicking, typing and reading pixels. Tests that need the widget fill an Options value and move
 * it into a ListHost, which shows the list in a window and records what its taps report. They then
 * drive the list through the host and read back the picks, the shown items, the sizes or a grabbed
 * picture. Message tables, language and dark mode are shared by the whole process, so the tests
 * that change them set them again at the end.
 */
#include "controls_support.h"

#include "business/market_watch_controls/widgets/book_expand_list_filter.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "foundation/languages/multi_language.h"
#include "themes/qt_theme.h"

#include "support/spin.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Picked = std::pair<int, QString>;

// A shown choice list that records what its taps report.
struct ListHost
{
    explicit ListHost(BookExpandListWidget::Options options)
    {
        // The callback holds this host's address and has to be in place before the options are
        // moved into the list on the next line.
        options.onSelected = [this](int index, const QString &item) { picks.emplace_back(index, item); };
        list = new BookExpandListWidget(std::move(options), &window);
        list->move(10, 10);
        // Leaves 10 pixels on every side of the list: a list of 120 by 142 gets a window of 140 by
        // 162.
        window.resize(list->width() + 20, list->height() + 20);
        window.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does
        // not compile in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        testsupport::drainEvents();
    }
    // Replaces the whole text of the field with key presses, so the list sees them as a user's
    // edits. Empty keys leave the field cleared. The list must be searchable: an unsearchable one
    // has no field, and the pointer is used unchecked.
    void type(const QString &keys)
    {
        QLineEdit *field = list->searchField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, keys);
        testsupport::drainEvents();
    }
    // Clicks the middle of a row, counted among the rows shown now and not among all items. A
    // missing row ends only this function, not the calling test, so callers check the number of
    // picks before they read one.
    void tap(int shownIndex)
    {
        QWidget *row = list->rowFor(shownIndex);
        ASSERT_TRUE(row) << shownIndex;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    }

    QWidget window;
    // Owned by the window, its parent, which deletes it.
    BookExpandListWidget *list = nullptr;
    std::vector<Picked> picks;
};

// Gives item0 up to item(count - 1), so the last text can be worked out from the count alone.
QStringList numbered(int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("item%1").arg(i);
    return items;
}

// Stands in as the display name callback. An item without an entry, such as GBPUSD, comes back
// unchanged, and the flag has no effect.
QString symbolName(const QString &item, bool)
{
    static const QHash<QString, QString> names{{QStringLiteral("XAUUSD"), QStringLiteral("Gold Spot")},
                                               {QStringLiteral("US500"), QStringLiteral("S&P Index")},
                                               {QStringLiteral("EURUSD"), QStringLiteral("Euro / Dollar")}};
    return names.value(item, item);
}

// Adds up the differences of red, green and blue and ignores alpha. With the default tolerance,
// being off by 4 in each channel (12) still counts as near, while 5, 4 and 4 (13) does not.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Two numerals are compared by value, so "1" matches "1.0". If either side is not a numeral, the
// texts must be identical, including case.
TEST(BookExpandListWidget, SelectedValueMatchesNumbersAsNumbersAndTextsExactly)
{
    struct Case {
        const char *item;
        // Holding nothing means no value is selected, which is different from holding a text.
        std::optional<QString> selected;
        bool matches;
    } cases[] = {
        {"1", QStringLiteral("1.0"), true},
        {"0.5", QStringLiteral("1.0"), false},
        {"-2", QStringLiteral("-2.00"), true},
        {"10", QStringLiteral("10K"), false},   // not a numeral: compared as text
        {"1.", QStringLiteral("1"), false},     // "1." is not a numeral
        {"abc", QStringLiteral("abc"), true},
        {"ABC", QStringLiteral("abc"), false},
        {"abc", std::nullopt, false},
        {"", QString(), true},
        {"at_market", QStringLiteral("at_market"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BookExpandListWidget::compareValues(QString::fromLatin1(c.item), c.selected), c.matches)
            << c.item << " / " << c.selected.value_or(QStringLiteral("<none>")).toStdString();
}

// The filter returns indices into the full item list, not texts. "usd" finds items 0, 1 and 3 by
// their own names, since neither US500 nor its display name contains it. "spot gold" finds nothing
// because the search is matched as one piece, not word by word.
TEST(BookExpandListWidget, FilterMatchesNamesAndDisplayNamesInAnyCaseInItemOrder)
{
    const BookExpandListFilter symbols({QStringLiteral("EURUSD"), QStringLiteral("XAUUSD"), QStringLiteral("US500"),
                                        QStringLiteral("GBPUSD")},
                                       symbolName);
    // Without a display name callback, an item's own text serves as its display name.
    const BookExpandListFilter plain({QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("xyz")});
    struct Case {
        const BookExpandListFilter *filter;
        const char *search;
        std::vector<int> rows;
    } cases[] = {
        {&symbols, "", {0, 1, 2, 3}},
        {&symbols, "usd", {0, 1, 3}},
        {&symbols, "GOLD", {1}},       // only the display name holds it
        {&symbols, "s&p", {2}},
        {&symbols, "dollar", {0}},
        {&symbols, "spot gold", {}},
        {&plain, "B", {0, 1}},
        {&plain, "q", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.filter->filter(QString::fromLatin1(c.search)), c.rows) << c.search;
    EXPECT_EQ(symbols.displayName(1), QStringLiteral("Gold Spot"));
    EXPECT_EQ(plain.displayName(1), QStringLiteral("ABC"));
}

// Four rows take 4 * 30 = 120 and fit; five would take 150, so the box stops at 142 and scrolls. A
// search row does not enlarge the box: three searchable items still get 90, part of which the
// field takes, so the rows scroll.
TEST(BookExpandListWidget, BoxIsThirtyARowUpToOneHundredFortyTwoAndTheRestScrolls)
{
    struct Case {
        int items;
        bool searchable;
        int height;
        bool scrolls;
    } cases[] = {{1, false, 30, false}, {3, false, 90, false}, {4, false, 120, false},
                 {5, false, 142, true}, {40, false, 142, true}, {3, true, 90, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << (c.searchable ? " searchable" : ""));
        BookExpandListWidget::Options options;
        options.items = numbered(c.items);
        options.searchable = c.searchable;
        options.width = 120;
        ListHost host(std::move(options));
        EXPECT_EQ(host.list->size(), QSize(120, c.height));
        const QScrollBar *bar = host.list->scrollArea()->verticalScrollBar();
        // A scroll bar's maximum is above 0 only when the content is taller than the area showing
        // it.
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
        if (c.items >= 40) {
            // The last row is reached by scrolling and taps report it.
            host.tap(c.items - 1);
            ASSERT_EQ(host.picks.size(), 1u);
            EXPECT_EQ(host.picks.back(), Picked(c.items - 1, QStringLiteral("item%1").arg(c.items - 1)));
        }
    }
}

// A tap reports where the row's text first occurs in the unfiltered list. Searching x1, y, x1, x2
// for "x" shows x1, x1, x2; tapping shown row 1, which is item 2, reports index 0.
TEST(BookExpandListWidget, TapsReportTheIndexOfTheFirstOccurrenceInTheWholeList)
{
    struct Case {
        QStringList items;
        const char *search;  // none: not searchable
        int tapped;          // in the rows shown
        Picked reported;
    } cases[] = {
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, nullptr, 2, {0, QStringLiteral("a")}},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, nullptr, 1, {1, QStringLiteral("b")}},
        {{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}, "gam", 0,
         {2, QStringLiteral("gamma")}},
        {{QStringLiteral("x1"), QStringLiteral("y"), QStringLiteral("x1"), QStringLiteral("x2")}, "x", 1,
         {0, QStringLiteral("x1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items.join(QLatin1Char(',')).toStdString());
        BookExpandListWidget::Options options;
        options.items = c.items;
        options.searchable = c.search != nullptr;
        ListHost host(std::move(options));
        if (c.search)
            host.type(QString::fromLatin1(c.search));
        host.tap(c.tapped);
        ASSERT_EQ(host.picks.size(), 1u);
        EXPECT_EQ(host.picks.front(), c.reported);
    }
}

TEST(BookExpandListWidget, SearchShowsTheSelectedValueNarrowsOnEditsAndKeepsTheBox)
{
    BookExpandListWidget::Options options;
    options.items = {QStringLiteral("EURUSD"), QStringLiteral("XAUUSD"), QStringLiteral("US500"),
                     QStringLiteral("GBPUSD"), QStringLiteral("USDJPY")};
    options.displayName = symbolName;
    // Fills the field without filtering; only an edit narrows the rows.
    options.selectedValue = QStringLiteral("US500");
    options.searchable = true;
    options.width = 160;
    ListHost host(std::move(options));
    // The selected value stands in the field, yet every item is listed.
    EXPECT_EQ(host.list->searchField()->text(), QStringLiteral("US500"));
    EXPECT_EQ(host.list->shownItems().size(), 5);
    EXPECT_TRUE(host.list->searchField()->hasFocus());
    EXPECT_EQ(host.list->rowText(1), QStringLiteral("Gold Spot"));

    host.type(QStringLiteral("gOLd"));
    // The shown items are the raw values, while rowText gives the text that is drawn.
    EXPECT_EQ(host.list->shownItems(), QStringList{QStringLiteral("XAUUSD")});
    // Shown row 0 is item 1 of the full list, and that is the index reported.
    host.tap(0);
    ASSERT_EQ(host.picks.size(), 1u);
    EXPECT_EQ(host.picks.front(), Picked(1, QStringLiteral("XAUUSD")));

    host.type(QStringLiteral("nothing like it"));
    EXPECT_TRUE(host.list->shownItems().isEmpty());
    // With no rows left the box keeps its full height, and asking for a row gives null.
    EXPECT_EQ(host.list->height(), BookExpandListWidget::kMaxHeight);
    EXPECT_EQ(host.list->rowFor(0), nullptr);

    host.type(QString());
    EXPECT_EQ(host.list->shownItems().size(), 5);
}

TEST(BookExpandListWidget, UnsearchableListIgnoresNoFieldAndShowsTranslations)
{
    // Clears the shared tables first, so that entries added elsewhere cannot alter the texts
    // checked here.
    MessageTables::instance().reset();
    MessageTables::instance().add(QStringLiteral("en_US"), {{"at_market", "At market"}});
    BookExpandListWidget::Options options;
    options.items = {QStringLiteral("at_market"), QStringLiteral("0.5"), QStringLiteral("1")};
    ListHost host(std::move(options));
    EXPECT_EQ(host.list->searchField(), nullptr);
    EXPECT_EQ(host.list->rowText(0), QStringLiteral("At market"));
    // "1" has no table entry and is shown as it stands.
    EXPECT_EQ(host.list->rowText(2), QStringLiteral("1"));
    MessageTables::instance().reset();
}

TEST(BookExpandListWidget, PictureMarksTheSelectedRowAndHoverInLightAndDarkBothDirections)
{
    const bool wasDark = QtTheme::instance().theme().isDark();
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (direction == Qt::RightToLeft ? ", rtl" : ""));
            QtTheme::instance().setDarkMode(dark);
            // Theme and language are set before the list is built. The Arabic language is what
            // brings the right-to-left layout; no direction is set by hand.
            MultiLanguage::updateBy(direction == Qt::RightToLeft ? MultiLanguage::arAE : MultiLanguage::enUS);
            BookExpandListWidget::Options options;
            options.items = {QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                             QStringLiteral("10"), QStringLiteral("20")};
            // Matches the item "1" as a number, which makes the second row the marked one.
            options.selectedValue = QStringLiteral("1.0");
            options.searchable = true;
            options.alignment = BookExpandListWidget::Alignment::end;
            ListHost host(std::move(options));
            // Pixels are looked up by widget coordinates below, which assumes a device pixel ratio
            // of 1.
            const QImage shot = host.list->grab().toImage();
            controlstest::saveShot(shot, QStringLiteral("book_expand_list_%1_%2")
                                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                             .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                               : QStringLiteral("ltr")));
            const DesktopTheme &theme = QtTheme::instance().theme();
            // A container colour of 0 counts as unset and gives way to onSecondary.
            const QColor selected =
                QColor::fromRgba(theme.scheme.onSecondaryContainer ? theme.scheme.onSecondaryContainer
                                                                   : theme.scheme.onSecondary);
            const QColor card = QColor::fromRgba(theme.cardColor);
            const QColor scaffold = QColor::fromRgba(theme.scaffoldBg);
            // Search row on the scaffold colour; below it "1" (the second row) marked, the others on the card.
            const int search = 24 + 2 * 4;
            EXPECT_TRUE(near(shot.pixelColor(2, 2), scaffold)) << shot.pixelColor(2, 2).name().toStdString();
            const QWidget *marked = host.list->rowFor(1);
            ASSERT_TRUE(marked);
            const QPoint inMarked = marked->mapTo(host.list, QPoint(3, 3));
            EXPECT_GE(inMarked.y(), search);
            EXPECT_TRUE(near(shot.pixelColor(inMarked), selected)) << shot.pixelColor(inMarked).name().toStdString();
            const QWidget *plain = host.list->rowFor(0);
            const QPoint inPlain = plain->mapTo(host.list, QPoint(3, 3));
            EXPECT_TRUE(near(shot.pixelColor(inPlain), card)) << shot.pixelColor(inPlain).name().toStdString();
            // Values aligned to the end: the ink of the marked row lies in its end half.
            int inkStart = 0, inkEnd = 0;
            const QRect rowArea(marked->mapTo(host.list, QPoint(0, 0)), marked->size());
            const int middle = rowArea.center().x();
            // Pixels more than 90 away from the marked colour count as ink, which leaves out faint
            // text edges. The end half is the right one in left-to-right and the left one in
            // right-to-left: with the middle at 80, ink at x = 20 counts as start in the first and
            // as end in the second.
            for (int y = rowArea.top(); y <= rowArea.bottom(); ++y)
                for (int x = rowArea.left(); x <= rowArea.right(); ++x)
                    if (!near(shot.pixelColor(x, y), selected, 90))
                        ++(((x < middle) == (direction == Qt::LeftToRight)) ? inkStart : inkEnd);
            // Needed beside the next check, which a row with no text drawn would also pass.
            EXPECT_GT(inkEnd, 0);
            EXPECT_EQ(inkStart, 0);

            // The hover colour under the pointer.
            QWidget *hovered = host.list->rowFor(0);
            // The enter event is sent straight to the row, so the result does not depend on where
            // the real pointer is.
            QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
            QApplication::sendEvent(hovered, &enter);
            // A second grab is needed because the first was taken before the hover.
            const QImage over = host.list->grab().toImage();
            EXPECT_TRUE(near(over.pixelColor(hovered->mapTo(host.list, QPoint(3, 3))),
                             QColor::fromRgba(theme.hoverColor), 20));
        }
    }
    MultiLanguage::updateBy(MultiLanguage::enUS);
    QtTheme::instance().setDarkMode(wasDark);
}
