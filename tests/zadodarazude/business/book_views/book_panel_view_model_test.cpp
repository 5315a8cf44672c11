// Which tabs the book panel shows, where it opens, and who is told of a tab change.
#include "business/book_views/book_panel_view_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using T = BookPanelTitleType;
using Mode = mds::ExecutionMode;

// One row: what the model is built from, all the tabs it must then show, main ones first, and the
// index it opens on.
struct TabSetCase {
    const char *name;
    BookPanelViewModel::Inputs inputs;
    std::vector<T> tabs;
    int initialIndex;
};

class BookPanelTabSetTest : public ::testing::TestWithParam<TabSetCase>
{
};

TEST_P(BookPanelTabSetTest, TheServerAndTheExecutionModeChooseTheTabsAndTheFirstOne)
{
    const TabSetCase &c = GetParam();
    const BookPanelViewModel model(c.inputs);
    EXPECT_EQ(model.titleTypes, c.tabs);
    // titleTypes covers both lists of keys, so their sizes must add up to its size before one
    // index can be used for all of them.
    ASSERT_EQ(model.titleValues.size() + model.positionedTitleValues.size(), qsizetype(model.titleTypes.size()));
    // One index space: the keys of the main tabs, then of the positioned ones, in the tabs' order.
    const QStringList keys = model.titleValues + model.positionedTitleValues;
    for (std::size_t i = 0; i < c.tabs.size(); ++i)
        EXPECT_EQ(keys.at(qsizetype(i)), bookPanelTitleValue(c.tabs[i])) << i;
    // The same three in each row: neither the server kind nor the mode changes the positioned
    // tabs.
    EXPECT_EQ(model.positionedTitleValues,
              QStringList({"price_alert_title", "settings_news_title", "economic_calendar_title"}));
    EXPECT_EQ(model.initialIndex(c.inputs.executionMode), c.initialIndex);
}

const std::vector<T> kPositioned{T::priceAlert, T::news, T::economic};
// Takes the main tabs by value and appends the positioned ones, so the rows below spell out just
// the part that differs.
std::vector<T> with(std::vector<T> main)
{
    main.insert(main.end(), kPositioned.begin(), kPositioned.end());
    return main;
}

// For kinds 4 and 5 the tabs stay the same whatever the mode and the assets flag. For kind 0 the
// mode decides whether tickets and history appear, and the flag adds the assets tab. The opening
// index follows the tabs: mt5Position has no position tab and falls back to 0, while ownUnknown
// has one at 1 and opens there although its mode is na.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookPanelTabSetTest,
    ::testing::Values(
        TabSetCase{"mt4Ticket", {4, Mode::ticket, true}, with({T::order, T::ticket, T::history}), 1},
        TabSetCase{"mt5Position", {5, Mode::position, true}, with({T::order, T::ticket, T::history}), 0},
        TabSetCase{"mt4Unknown", {4, Mode::na, false}, with({T::order, T::ticket, T::history}), 0},
        TabSetCase{"ownTicketAssets", {0, Mode::ticket, true},
                   with({T::order, T::ticket, T::position, T::message, T::account, T::assets, T::history}), 1},
        TabSetCase{"ownTicket", {0, Mode::ticket, false},
                   with({T::order, T::ticket, T::position, T::message, T::account, T::history}), 1},
        TabSetCase{"ownPositionAssets", {0, Mode::position, true},
                   with({T::order, T::position, T::message, T::account, T::assets}), 1},
        TabSetCase{"ownPosition", {0, Mode::position, false}, with({T::order, T::position, T::message, T::account}), 1},
        TabSetCase{"ownUnknown", {0, Mode::na, false}, with({T::order, T::position, T::message, T::account}), 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BookPanelTitleTypeTest, TheTabsIndexOrderAndKeys)
{
    // Several keys differ from the enumerator's name, such as "close_title" for history and
    // "main_tab_assets" for assets, so a key cannot be derived from the name.
    const std::vector<std::pair<T, const char *>> expected{
        {T::order, "order_title"},          {T::ticket, "ticket_title"},        {T::position, "position_title"},
        {T::message, "trade_message_title"}, {T::account, "account_title"},     {T::assets, "main_tab_assets"},
        {T::history, "close_title"},         {T::priceAlert, "price_alert_title"}, {T::news, "settings_news_title"},
        {T::economic, "economic_calendar_title"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The enumerators' numbers are fixed from 0 to 9 in this order. A new one put in the
        // middle would shift those after it and fail here.
        EXPECT_EQ(int(expected[i].first), int(i));
        EXPECT_EQ(bookPanelTitleValue(expected[i].first), QLatin1String(expected[i].second));
    }
}

TEST(BookPanelViewModelTest, ObserversAreToldInInsertionOrderAndAReplacedOneKeepsItsPlace)
{
    // This gives six main tabs and three positioned ones: index 2 is the position tab and index 8,
    // the last, is the economic one.
    BookPanelViewModel model({0, Mode::ticket, false});
    std::vector<std::pair<QString, T>> told;
    // Makes a callback that records its own name with the tab it was told, so both the order of
    // the calls and their content can be compared.
    const auto observer = [&told](const char *name) {
        return [&told, name](T type) { told.emplace_back(QLatin1String(name), type); };
    };
    model.pageChangedNotify(2);  // nobody listens: nothing happens
    model.addPageChangedObserver("news", observer("news"));
    model.addPageChangedObserver("alerts", observer("alerts"));
    model.addPageChangedObserver("calendar", observer("calendar"));
    // The same key again swaps the callback but keeps the first place, and the old callback is no
    // longer told.
    model.addPageChangedObserver("news", observer("news again"));
    model.pageChangedNotify(2);
    const std::vector<std::pair<QString, T>> expected{
        {"news again", T::position}, {"alerts", T::position}, {"calendar", T::position}};
    EXPECT_EQ(told, expected);

    told.clear();
    model.removePageChangedObserver("alerts");
    // Removing a key that was not added must do nothing.
    model.removePageChangedObserver("unknown");
    model.pageChangedNotify(int(model.titleTypes.size()) - 1);
    model.pageChangedNotify(int(model.titleTypes.size()));  // outside the tabs: nobody
    model.pageChangedNotify(-1);
    // Three calls went out but just the first was inside the tabs, so each remaining observer
    // appears once.
    const std::vector<std::pair<QString, T>> afterRemoval{{"news again", T::economic}, {"calendar", T::economic}};
    EXPECT_EQ(told, afterRemoval);

    // An observer that removes another while told: the ones present at the call are told.
    told.clear();
    // Records nothing itself, so the 2 expected below are "news again" and "calendar".
    model.addPageChangedObserver("remover", [&](T) { model.removePageChangedObserver("calendar"); });
    model.pageChangedNotify(0);
    EXPECT_EQ(told.size(), 2u);

    // Clearing drops the tabs and the observers together.
    model.clear();
    EXPECT_TRUE(model.titleTypes.empty());
    EXPECT_EQ(model.observerCount(), 0);
}

} // namespace
