// The order forms' items: which inputs each form shows per server kind, behaviour and order
// type, how an item's text reads as a number, and that no two forms share an item.
#include "business/place_orders/data/account_table_title_type.h"
#include "business/place_orders/data/place_orders_data_model.h"
#include "foundation/languages/message_tables.h"

#include <gtest/gtest.h>

#include <set>

#include <vector>

namespace {

using T = PlaceOrdersItemType;
using B = BehaviorType;
using O = mds::OrderType;

// Keeps the order of the items, so comparing the result checks the sequence of the inputs on the
// form as well as which ones there are.
std::vector<T> typesOf(const PlaceOrdersItemList &items)
{
    std::vector<T> types;
    for (const auto &item : items)
        types.push_back(item->type);
    return types;
}

TEST(PlaceOrdersDataModel, ItemsPerServerKindBehaviourAndOrderType)
{
    struct Case {
        B behavior;
        std::optional<O> order;
        std::vector<T> own;     // server kind 0
        std::vector<T> bridge;  // server kinds 4 and 5
    };
    // Where the two lists differ, the bridge's is the own server's without slippage, time in force
    // and partial fills. The order type chooses the list for orderModify, where na and no type at
    // all give an empty form. A market entry asked for with limit still gets no limit price.
    const std::vector<Case> cases = {
        {B::marketEnter, O::limit, {T::quantity, T::slippage, T::sl, T::tp, T::tif, T::partialFills},
         {T::quantity, T::sl, T::tp}},
        {B::limitEnter, std::nullopt, {T::quantity, T::limitPrice, T::sl, T::tp, T::tif, T::partialFills},
         {T::quantity, T::limitPrice, T::sl, T::tp}},
        {B::stopEnter, O::market, {T::quantity, T::stopPrice, T::sl, T::tp, T::tif, T::partialFills},
         {T::quantity, T::stopPrice, T::sl, T::tp}},
        {B::orderModify, O::market, {T::orderSide, T::quantity, T::slippage, T::sl, T::tp, T::tif, T::partialFills},
         {T::orderSide, T::quantity, T::sl, T::tp}},
        {B::orderModify, O::limit, {T::orderSide, T::quantity, T::limitPrice, T::sl, T::tp, T::tif, T::partialFills},
         {T::orderSide, T::quantity, T::limitPrice, T::sl, T::tp}},
        {B::orderModify, O::stop, {T::orderSide, T::quantity, T::stopPrice, T::sl, T::tp, T::tif, T::partialFills},
         {T::orderSide, T::quantity, T::stopPrice, T::sl, T::tp}},
        {B::orderModify, O::threshold,
         {T::orderSide, T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp, T::tif, T::partialFills},
         {T::orderSide, T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp}},
        {B::orderModify, O::na, {}, {}},
        {B::orderModify, std::nullopt, {}, {}},
        {B::ticketModify, O::na, {T::orderSide, T::quantity, T::openPrice, T::sl, T::tp},
         {T::orderSide, T::quantity, T::openPrice, T::sl, T::tp}},
        {B::threshold, O::threshold, {T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp, T::tif, T::partialFills},
         {T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp}},
        {B::positionClose, O::market, {T::orderSide, T::quantity}, {T::orderSide, T::quantity}},
        {B::ticketClose, O::market, {T::orderSide, T::quantity}, {T::orderSide, T::quantity}},
        {B::marketDepth, O::limit, {T::orderSide, T::quantity}, {T::orderSide, T::quantity}},
    };
    // Both bridge kinds, 4 and 5, are held to the same lists, so a change made for one of them
    // alone fails here.
    for (int kind : {0, 4, 5}) {
        const PlaceOrdersDataModel model(kind);
        for (const Case &c : cases) {
            // Names the combination in each failure message. An order type of -1 means that none
            // was passed.
            SCOPED_TRACE(testing::Message() << "kind " << kind << " behaviour " << int(c.behavior) << " order "
                                            << (c.order ? int(*c.order) : -1));
            const PlaceOrdersItemList items = model.getItemsByBehaviorAndOrderType(c.behavior, c.order);
            EXPECT_EQ(typesOf(items), kind == 0 ? c.own : c.bridge);
            for (const auto &item : items) {
                // A new model hands out untouched items: the side is buy until a form changes it,
                // and the content is unset rather than an empty text.
                EXPECT_EQ(item->side, TradingType::buy);
                EXPECT_EQ(item->number, 60);
                EXPECT_TRUE(item->editable);
                EXPECT_FALSE(item->content);
                EXPECT_FALSE(item->setValue);
            }
        }
    }
    // ticketClose and marketDepth read the very same list.
    const PlaceOrdersDataModel model(0);
    // Compares the item pointers, not their contents, so it holds only if both behaviours lead to
    // the same stored object. An edit made through one is therefore seen through the other.
    EXPECT_EQ(model.getItemsByBehaviorAndOrderType(B::ticketClose, O::na).front(),
              model.getItemsByBehaviorAndOrderType(B::marketDepth, O::na).front());
}

TEST(PlaceOrdersDataModel, NoItemIsShared)
{
    // Two models of the same kind, so that any item kept in common between instances would show.
    PlaceOrdersDataModel first(0);
    const PlaceOrdersDataModel second(0);
    // A form edits the stored items in place.
    first.getItemsByBehaviorAndOrderType(B::marketEnter, O::market).front()->content = QStringLiteral("2");
    // A second lookup sees the text written through the first: lookups give out the stored items,
    // not copies of them.
    EXPECT_EQ(first.getItemsByBehaviorAndOrderType(B::marketEnter, O::market).front()->content, QStringLiteral("2"));
    EXPECT_FALSE(second.getItemsByBehaviorAndOrderType(B::marketEnter, O::market).front()->content);

    // Collects item addresses across both models. If one item stood in two lists, the set would
    // stay smaller than the count: six places with one item shared give five addresses.
    std::set<const PlaceOrdersItemModel *> seen;
    std::size_t total = 0;
    // The cast gives both pointers one type. Without it the braced list would mix a pointer to a
    // non-const model with one to a const model, and its element type couldn't be deduced.
    for (const PlaceOrdersDataModel *model : {static_cast<const PlaceOrdersDataModel *>(&first), &second})
        for (const auto &[key, items] : model->itemsMap())
            for (const auto &item : items) {
                seen.insert(item.get());
                ++total;
            }
    EXPECT_EQ(seen.size(), total);
}

TEST(PlaceOrdersDataModel, ClearLeavesEveryLookupEmpty)
{
    PlaceOrdersDataModel model(0);
    // Held by value, as a form would hold it, so that emptying the model's map can't empty this
    // list as well.
    const PlaceOrdersItemList kept = model.getItemsByBehaviorAndOrderType(B::limitEnter, O::limit);
    model.clear();
    EXPECT_TRUE(model.itemsMap().empty());
    // Names the behaviours one by one, so one that is added later has to be added here too. After
    // clearing, a lookup must answer with an empty list and not fail on the absent key.
    for (B behavior : {B::marketEnter, B::limitEnter, B::stopEnter, B::threshold, B::marketDepth, B::orderModify,
                       B::ticketModify, B::ticketClose, B::positionClose})
        EXPECT_TRUE(model.getItemsByBehaviorAndOrderType(behavior, O::market).empty()) << int(behavior);
    // Six is the length of the limit entry's list for server kind 0: quantity, limit price, stop
    // loss, take profit, time in force and partial fills.
    EXPECT_EQ(kept.size(), 6u) << "a form that still holds its items keeps them";
}

TEST(PlaceOrdersDataModel, BehaviourAndOrderTypeStartUnset)
{
    PlaceOrdersDataModel model(0);
    // Both start as empty optionals, so a form that has not chosen yet can be told from one that
    // chose a real value.
    EXPECT_FALSE(model.behaviorType());
    EXPECT_FALSE(model.orderType);
    model.setBehaviorType(B::threshold);
    EXPECT_EQ(model.behaviorType(), B::threshold);
}

TEST(PlaceOrdersItemModel, DoubleValue)
{
    // Grouping commas and outer blanks are dropped before reading, so "1,000.5" gives 1000.5.
    // Missing or unreadable text gives 0, and so do inf and nan, which number parsers commonly
    // accept and which would otherwise spread through later sums.
    const std::vector<std::pair<std::optional<QString>, double>> cases = {
        {QStringLiteral("1,000.5"), 1000.5}, {QStringLiteral("0.00012"), 0.00012}, {QStringLiteral("-3"), -3},
        {QStringLiteral("1,234,567"), 1234567}, {QString(), 0}, {std::nullopt, 0},
        {QStringLiteral("abc"), 0}, {QStringLiteral("1.2.3"), 0}, {QStringLiteral("inf"), 0},
        {QStringLiteral("nan"), 0}, {QStringLiteral(" 7 "), 7},
    };
    for (const auto &[content, value] : cases) {
        PlaceOrdersItemModel item(T::quantity);
        item.content = content;
        // An exact comparison of doubles is right here: the text has to read as the very value the
        // compiler gives the same literal.
        EXPECT_EQ(item.doubleValue(), value) << (content ? content->toStdString() : "none");
    }
}

TEST(AccountTableTitleType, KeysAndCapitalsInTheEnglishInterface)
{
    // The tables are shared by the whole process. Resetting them undoes a language that an earlier
    // test may have chosen.
    MessageTables::instance().reset();
    const std::vector<std::pair<AccountTableTitleType, QString>> keys = {
        {AccountTableTitleType::summary, "wallet_subtitle_summary"},
        {AccountTableTitleType::margin, "wallet_subtitle_margin"},
        {AccountTableTitleType::profitLoss, "wallet_subtitle_profit_loss"},
        {AccountTableTitleType::statistics, "wallet_subtitle_statistics"},
    };
    for (const auto &[type, key] : keys) {
        EXPECT_EQ(keyOf(type), key);
        EXPECT_EQ(valueOf(type), translate(key).toUpper());
        // The text has to differ from its key. Otherwise the check above would also hold if
        // translate merely handed the key back for a message it lacks.
        EXPECT_NE(translate(key), key);
    }
}

} // namespace
