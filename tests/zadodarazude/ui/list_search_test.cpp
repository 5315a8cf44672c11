/*
 * Holds the pick list's search to one rule and drives the list widget with keys, clicks and
 * pointer moves. A table of cases goes through SearchResultUtils and, unless a case folds to upper
 * case, through ListSearchFilter as well, so the two can't drift apart. The widget tests type into
 * the search field, read the narrowed model and click its rows. CountingDelegate wraps the list's
 * own delegate to tell which rows a hover repaints.
 */
#include "support/spin.h"

#include <ui/list_search_widget.h>
#include <ui/search_result_utils.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <optional>

namespace {

struct MatchCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    QString keyword;
    QString target;
    std::optional<QString> alias;
    bool isUpperCase = false;
    bool matches = false;
};

class SearchRuleTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SearchRuleTest, MatchesAsTheRuleSays)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(SearchResultUtils::getSearchResultStatusByKeyword(c.keyword, c.target, c.alias, c.isUpperCase), c.matches);
    // The prepared filter of the pick list must agree with the rule (it folds to lower case).
    if (!c.isUpperCase) {
        // The list holds just the one target, so a non-empty result means a match. The alias comes
        // in as the display name, and without one an empty function is given.
        const ListSearchFilter filter({c.target}, c.alias ? ListSearchFilter::DisplayName(
                                                                [alias = *c.alias](const QString &) { return alias; })
                                                          : ListSearchFilter::DisplayName());
        EXPECT_EQ(!filter.filter(c.keyword).empty(), c.matches);
    }
}

// One kind of separator is removed at a time: USD.JPY becomes usdjpy and matches, but A/B_C gives
// ab_c or a/bc and so never abc. A keyword of blanks matches everything, while the blank at the
// end of "eur " is kept and matches nothing.
INSTANTIATE_TEST_SUITE_P(
    ListSearch, SearchRuleTest,
    ::testing::Values(
        MatchCase{"emptyKeywordMatchesAll", "", "EUR/USD", {}, false, true},
        MatchCase{"blankKeywordMatchesAll", "   ", "EUR/USD", {}, false, true},
        MatchCase{"caseFolded", "eurusd", "EUR/USD", {}, false, true},
        MatchCase{"slashKept", "eur/us", "EUR/USD", {}, false, true},
        MatchCase{"dotKept", "usd.j", "USD.JPY", {}, false, true},
        MatchCase{"dotRemoved", "usdjpy", "USD.JPY", {}, false, true},
        MatchCase{"underscoreRemoved", "xauusd", "XAU_USD", {}, false, true},
        MatchCase{"separatorsNeverTogether", "abc", "A/B_C", {}, false, false},
        MatchCase{"keywordNotTrimmed", "eur ", "EUR/USD", {}, false, false},
        MatchCase{"aliasMatches", "gold", "XAU/USD", QStringLiteral("Gold Spot"), false, true},
        MatchCase{"aliasSeparatorRemoved", "goldspot", "XAU1", QStringLiteral("GOLD_SPOT"), false, true},
        MatchCase{"aliasEqualToTargetIsNotTriedTwice", "zzz", "EUR", QStringLiteral("EUR"), false, false},
        MatchCase{"noMatch", "gbp", "EUR/USD", QStringLiteral("Euro"), false, false},
        MatchCase{"upperCaseFolding", "eurusd", "eur/usd", {}, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ListSearchWidgetTest, NarrowsAsTheUserTypesAndPicksByIndexInTheFullList)
{
    std::optional<int> picked;
    ListSearchWidget::Options options;
    // GBP/USD stands at indexes 1 and 3, so a row of the narrowed list, its index in the full list
    // and the reported index can all differ.
    options.items = {QStringLiteral("EUR/USD"), QStringLiteral("GBP/USD"), QStringLiteral("XAU1"),
                     QStringLiteral("GBP/USD"), QStringLiteral("USD.JPY")};
    options.currentItem = QStringLiteral("GBP/USD");
    options.displayName = [](const QString &item) {
        return item == QLatin1String("XAU1") ? QStringLiteral("Gold") : item;
    };
    options.onPick = [&picked](int index) { picked = index; };
    ListSearchWidget widget(options);
    widget.show();
    testsupport::drainEvents();
    EXPECT_TRUE(widget.searchField()->hasFocus());
    EXPECT_EQ(widget.model().rowCount(), 5);

    QTest::keyClicks(widget.searchField(), QStringLiteral("gbpusd"));
    ASSERT_EQ(widget.model().rowCount(), 2);
    // The second GBP/USD row of the narrowed list is the fourth item, but a pick reports the
    // first equal item of the full list.
    QListView *list = widget.list();
    // The list has to lay out the narrowed rows before visualRect() gives their new places.
    testsupport::drainEvents();
    const QRect second = list->visualRect(widget.model().index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(picked, 1);

    widget.searchField()->setText(QStringLiteral("gold"));
    ASSERT_EQ(widget.model().rowCount(), 1);
    EXPECT_EQ(widget.model().data(widget.model().index(0), Qt::DisplayRole).toString(), QStringLiteral("Gold"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(widget.model().index(0)).center());
    // Row 0 of the narrowed list is XAU1, found by its display name and reported as index 2.
    EXPECT_EQ(picked, 2);

    widget.searchField()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(widget.model().rowCount(), 0);
    EXPECT_TRUE(list->isHidden()) << "an empty result draws nothing below the search row";
    widget.searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(widget.model().rowCount(), 5);
    // The mark follows currentItem: it is still on row 1 although the last pick was index 2.
    EXPECT_TRUE(widget.model().data(widget.model().index(1), ListSearchModel::IsCurrentRole).toBool());
    EXPECT_FALSE(widget.model().data(widget.model().index(0), ListSearchModel::IsCurrentRole).toBool());
}

TEST(ListSearchWidgetTest, EmptyItemListShowsOnlyTheSearchRow)
{
    ListSearchWidget widget(ListSearchWidget::Options{});
    widget.show();
    testsupport::drainEvents();
    EXPECT_TRUE(widget.list()->isHidden());
    // Typing must not bring the list back, as there is still nothing to show.
    QTest::keyClicks(widget.searchField(), QStringLiteral("a"));
    EXPECT_TRUE(widget.list()->isHidden());
}

// Counts the rows the list paints, passing the painting on to the list's own delegate.
class CountingDelegate final : public QStyledItemDelegate
{
public:
    explicit CountingDelegate(QAbstractItemDelegate *inner) : _inner(inner) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++painted[index.row()];
        _inner->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return _inner->sizeHint(option, index);
    }
    // Paints counted for each row. It is mutable because paint() is const in Qt.
    mutable std::map<int, int> painted;

private:
    QAbstractItemDelegate *_inner;
};

TEST(ListSearchWidgetTest, HoverRepaintsOnlyTheRowsItLeavesAndEnters)
{
    ListSearchWidget::Options options;
    for (int i = 0; i < 20; ++i)
        options.items << QStringLiteral("SYM%1").arg(i);
    ListSearchWidget widget(options);
    widget.show();
    testsupport::drainEvents();
    QListView *list = widget.list();
    // setItemDelegate() does not delete the delegate it replaces, so the inner pointer stays
    // usable.
    auto *counting = new CountingDelegate(list->itemDelegate());
    list->setItemDelegate(counting);
    list->viewport()->repaint();
    testsupport::drainEvents();
    // Moves go through the window, as the platform's do, so enter, leave and hover events follow.
    const auto moveToRow = [&](int row) {
        // Row positions are in viewport coordinates, while the event goes to the window, so the
        // point is mapped first.
        const QPoint at = list->viewport()->mapTo(&widget, list->visualRect(widget.model().index(row)).center());
        QMouseEvent move(QEvent::MouseMove, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget.windowHandle(), &move);
        testsupport::drainEvents();
    };
    moveToRow(2);
    // Forgets the paints up to here, including those of the move to row 2, so the map holds only
    // the step from 2 to 3.
    counting->painted.clear();
    moveToRow(3);
    // Only the row numbers matter; a row may be painted more than once.
    std::set<int> rows;
    for (const auto &[row, count] : counting->painted)
        rows.insert(row);
    EXPECT_EQ(rows, std::set<int>({2, 3})) << "only the row left and the row entered repaint";
}

} // namespace
