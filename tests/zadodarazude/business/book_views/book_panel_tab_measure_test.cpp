// The widths of the book tab bar's titles and badges, with text widths from a fixed table so the
// sums are exact.
#include "business/book_views/book_panel_tab_measure.h"
#include "business/books/book_panel_tab_count.h"

#include <gtest/gtest.h>

namespace {

// Each text is 10 per character at size 15 and 6 per character at size 12.
double fixedWidth(const QString &text, double size)
{
    return text.size() * (size >= 15 ? 10.0 : 6.0);
}

// The bar's order matters here: "ticket_title" is index 1 in itemWidths() and "position_title" is
// index 2 for startOffset().
const QStringList kMain{"order_title", "ticket_title", "position_title"};

TEST(BookPanelTabMeasureTest, CountsWidenTheirTabsByTheCountTextAndTwenty)
{
    struct Case {
        int count;
        QString shown;
        double extra;  // over the title alone
    };
    // A badge adds its text at 6 per character plus 20: "7" gives 6 + 20 = 26, and "99+" gives 18
    // + 20 = 38 however large the count is. Zero has a text, "0", but adds no width.
    const std::vector<Case> cases{
        {0, "0", 0}, {7, "7", 6 + 20}, {99, "99", 12 + 20}, {100, "99+", 18 + 20}, {12345, "99+", 18 + 20}};
    for (const Case &c : cases) {
        // A new object for each row, so no width or count from the row before can take part in the
        // sums.
        BookPanelTabMeasure measure(fixedWidth);
        measure.setStyle("en_US", 1);
        measure.measure(kMain, {}, {{"ticket_title", c.count}});
        // The 40 is what a tab takes beyond its title's text. The title width comes from the
        // measure itself, so the check covers the sum and not the font size used for titles.
        const double ticket = measure.titleTextWidth("ticket_title") + 40;
        EXPECT_DOUBLE_EQ(measure.itemWidths()[1], ticket + c.extra) << c.count;
        EXPECT_EQ(BookPanelTabMeasure::countText(c.count), c.shown);
        double sum = 0;
        for (const QString &title : kMain)
            sum += measure.titleTextWidth(title) + 40;
        EXPECT_DOUBLE_EQ(measure.titlesWidth(), sum + c.extra) << c.count;
    }
}

TEST(BookPanelTabMeasureTest, PositionedTitlesTakeAtLeast271AndTheirWidthPlusOneAbove)
{
    // Ignores the size: "a" is 10 wide and any other text 100, which puts one set of titles below
    // the minimum and one above it.
    const auto shortTitles = [](const QString &text, double) { return text == "a" ? 10.0 : 100.0; };
    BookPanelTabMeasure narrow(shortTitles);
    narrow.measure(kMain, {"a", "a"}, {});
    // The two titles come to 100, so the minimum of 270 takes over and one is added.
    EXPECT_DOUBLE_EQ(narrow.positionedWidth(), 271);  // (10 + 40) * 2 < 270
    BookPanelTabMeasure wide(shortTitles);
    wide.measure(kMain, {"b", "b", "b"}, {});
    // Three titles of 100 + 40 come to 420, which is above the minimum, so the result is 421.
    EXPECT_DOUBLE_EQ(wide.positionedWidth(), 3 * 140 + 1);
    BookPanelTabMeasure none(shortTitles);
    none.measure(kMain, {}, {});
    // Without positioned titles the minimum does not apply and no room is taken.
    EXPECT_DOUBLE_EQ(none.positionedWidth(), 0);
}

TEST(BookPanelTabMeasureTest, TheStartOffsetSumsTheTitlesFromTheSecondUpToTheInitialOne)
{
    BookPanelTabMeasure measure(fixedWidth);
    // Counts do not move the start offset.
    measure.measure(kMain, {}, {{"ticket_title", 5}});
    EXPECT_DOUBLE_EQ(measure.startOffset(0), 0);
    // The title at the index asked for is part of the sum and the first title is not, so the
    // offset for 2 covers titles 1 and 2.
    EXPECT_DOUBLE_EQ(measure.startOffset(2), (measure.titleTextWidth("ticket_title") + 40)
                                                 + (measure.titleTextWidth("position_title") + 40));
}

TEST(BookPanelTabMeasureTest, WidthsAreMeasuredOncePerLanguageAndScale)
{
    // Counts the calls that reach the text measurer, which is how a width taken from the cache
    // shows up: as a call that did not happen.
    int measured = 0;
    BookPanelTabMeasure measure([&measured](const QString &text, double size) {
        ++measured;
        return fixedWidth(text, size);
    });
    measure.setStyle("en_US", 1);
    for (int count = 1; count <= 5; ++count)
        measure.measure(kMain, {}, {{"order_title", 7}});
    // Four calls after five rounds, so rounds two to five were answered from the cache.
    EXPECT_EQ(measured, 4);  // three titles and one count text
    measure.setStyle("en_US", 1.25);
    measure.measure(kMain, {}, {{"order_title", 7}});
    // A new scale makes all four texts be measured again. The next step changes the language alone
    // and again adds four, so either part of the style is enough to drop the widths.
    EXPECT_EQ(measured, 8);
    measure.setStyle("ar_AE", 1.25);
    measure.measure(kMain, {}, {{"order_title", 7}});
    EXPECT_EQ(measured, 12);
}

// mergeBookPanelTabCounts changes the map it is given and returns whether the event was a count
// event. The two are separate: an event with unusable entries still returns true, while one of
// another type or shape returns false and leaves the map as it was.
TEST(BookPanelTabCountEventTest, OnlyCountEventsWithIntegerEntriesChangeTheCounts)
{
    struct Case {
        const char *name;
        Json event;
        bool isCountEvent;
        std::map<QString, int> after;
    };
    const std::map<QString, int> before{{"order_title", 3}};
    // Entries merge by key: one not named keeps its count, and a named one is replaced, also by 0.
    // In the row of bad entries only "f" is taken, since 9999999999 is a whole number but too
    // large for a 32-bit int.
    const std::vector<Case> cases{
        {"one entry", Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":{"ticket_title":7}})"), true,
         {{"order_title", 3}, {"ticket_title", 7}}},
        {"replaces", Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":{"order_title":0}})"), true,
         {{"order_title", 0}}},
        {"bad entries skipped",
         Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":{"a":1.5,"b":"7","c":true,"d":null,"e":[1],"f":5,"g":9999999999}})"),
         true, {{"order_title", 3}, {"f", 5}}},
        {"other type", Json::parse(R"({"type":"other","value":{"order_title":9}})"), false, before},
        {"value not a map", Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":[1,2]})"), false, before},
        {"no value", Json::parse(R"({"type":"kPlaceOrderBookTabCountAction"})"), false, before},
        {"type not text", Json::parse(R"({"type":1,"value":{"order_title":9}})"), false, before},
        {"not a map", Json::parse(R"([1,2,3])"), false, before},
        {"text", Json("kPlaceOrderBookTabCountAction"), false, before},
    };
    for (const Case &c : cases) {
        // A fresh copy per row, because the merge writes into it.
        std::map<QString, int> counts = before;
        EXPECT_EQ(mergeBookPanelTabCounts(c.event, counts), c.isCountEvent) << c.name;
        EXPECT_EQ(counts, c.after) << c.name;
    }
}

} // namespace
