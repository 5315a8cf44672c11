// The order and ticket modify models without a server: what each page starts from, the checks in
// their order (the first broken rule is the one shown, and a refused edit never reaches the
// send), and the changed order each edit makes. The session has no service client, so an edit
// that passes its checks ends in "order not sent" and its callback; one that is refused ends in
// its own message and no callback.
#include "support/spin.h"
#include "zadodarazude/business/market_watch_controls/controls_support.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/order_operate_data_manager.h"
#include "business/place_orders/ticket_operate_data_manager.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"
#include "ui/view_model_registry.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using T = PlaceOrdersItemType;
using OT = mds::OrderType;

// A session whose answers are public fields, so a test sets the account, the confirmation, the
// size setting or the mode before a call or between two calls. Its symbol lookups find nothing,
// which leaves the order's own symbol and the rows in symbolMap() as the sources the tests can
// steer.
class StubSession final : public PlaceOrdersSession
{
public:
    // current() returns a copy of this, so a snapshot taken earlier keeps its account when a test
    // changes the field afterwards. The confirmation test relies on that to change the account
    // while the question is open.
    OrderSessionSnapshot captured;
    bool confirm = false;
    // Decides how the ticket page writes its size: 150,000 units of a 100,000 lot read "1.5" when
    // true and "150000" when false.
    bool byLots = true;
    // Affects which order types the modify page offers: in the prefill cases the threshold type is
    // there in position mode and missing in ticket mode.
    mds::ExecutionMode mode = mds::ExecutionMode::position;
    // Counted in pips when the bounds are prefilled: with a pip of 0.0001 the upper bound is
    // 1.10010 + 0.0002 = 1.10030 and the lower 1.10000 - 0.0002 = 1.09980.
    int increment = 2;

    OrderSessionSnapshot current() const override { return captured; }
    bool isOrderConfirm() override { return confirm; }
    bool isTradeByLots() override { return byLots; }
    bool canUpdate() const override { return true; }
    bool signInComplete() const override { return true; }
    mds::ExecutionMode executionMode() const override { return mode; }
    mds::SymbolPtr symbolByName(const QString &) const override { return nullptr; }
    mds::SymbolPtr symbolByFullName(const QString &) const override { return nullptr; }
    int priceIncrement() const override { return increment; }
    bool retailMarginMode() const override { return false; }
    std::optional<bool> backOfficeSignedIn() const override { return std::nullopt; }
};

// The defaults agree with each other: a minimum of 0.01 lots of 100,000 is the minimum quantity of
// 1,000 units. A caller that changes the lot size has to pass a matching minimum quantity, as the
// size table below does in its rows.
mds::SymbolPtr pairSymbol(const QString &code = QStringLiteral("MOD/USD"), double lotSize = 100000,
                          double minimumLot = 0.01, double minQty = 1000)
{
    controlstest::SymbolLimits limits;
    limits.code = code;
    limits.lotSize = lotSize;
    limits.minimumLot = minimumLot;
    limits.minQty = minQty;
    mds::SymbolPtr symbol = controlstest::makeSymbol(limits);
    // Five decimals give the prefilled texts their form, such as "1.09500". The pip sits at the
    // fourth decimal, so a slippage of 3 is 0.0003 and not 0.00003.
    symbol->priceDecimals = 5;
    symbol->pip = 4;
    return symbol;
}

// The quantity is in units, not lots: 150000 is 1.5 lots of the default symbol. No price, stop or
// level is set here, so a test that depends on one must fill it in itself.
mds::Order orderOf(const mds::SymbolPtr &symbol, OT type, mds::OrderSide side, double quantity)
{
    mds::Order order;
    order.account = QStringLiteral("1001");
    order.clOrdId = QStringLiteral("C1");
    order.symbol = symbol;
    order.symbolCode = symbol->code;
    order.type = type;
    order.side = side;
    order.ordQty = quantity;
    order.tif = mds::TimeInForce::GTC;
    order.execInst = mds::ExecInst::PartialFill;
    return order;
}

// The items of a page, with the given contents (other items left unset).
PlaceOrdersItemList page(std::initializer_list<std::pair<T, const char *>> contents)
{
    PlaceOrdersItemList items;
    for (const auto &[type, text] : contents) {
        auto item = std::make_shared<PlaceOrdersItemModel>(type);
        // A null text leaves the content unset, while "" sets an empty one. The tables use both,
        // since a missing price and an emptied field each have to count as 0.
        if (text)
            item->content = QString::fromUtf8(text);
        items.push_back(item);
    }
    return items;
}

// Gives the first item of the type, and nullopt when the page has no such item. The prefill test
// asks itemOf first where a page may lack the item, so that a missing item is not mistaken for a
// wrong content.
std::optional<QString> contentOf(const PlaceOrdersItemList &items, T type)
{
    for (const auto &item : items)
        if (item->type == type)
            return item->content;
    return std::nullopt;
}

// The pointer belongs to the list's shared item and is null when the type is missing. Keep the
// list in a variable while using it; a pointer taken from a temporary list could outlive its item.
const PlaceOrdersItemModel *itemOf(const PlaceOrdersItemList &items, T type)
{
    for (const auto &item : items)
        if (item->type == type)
            return item.get();
    return nullptr;
}

// Gives the models a real window to show alerts and toasts in, and one quoted symbol in the shared
// symbolMap(). The navigator root, the server kind and the map outlive a test, so SetUp records
// their state and TearDown puts it back.
class OrderModifyModelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window needs its layout and its navigator before it is shown, and the navigator must
        // be the root before a test runs, because the alerts are later searched for among this
        // window's children.
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(&pages);
        pages.setHome(new QWidget, QStringLiteral("/"));
        // Read before setRoot replaces it. The pointer is a QPointer, so a former root that is
        // deleted in the meantime is restored as null and not as a dangling address.
        savedRoot = Navigator::root();
        Navigator::setRoot(&pages);
        window.show();
        kind = AppConfigs::instance().serverKind;
        // Kind 0 is what the tables call the own server. The check table and the ticket tests run
        // with it, while the prefill cases overwrite it for each case.
        AppConfigs::instance().serverKind = 0;
        // Has to be read before the row is added below; afterwards the map would never look empty
        // and TearDown would not clear it.
        emptyMapBefore = symbolMap().isEmpty();
        symbol = pairSymbol();
        row = SymbolModel::fromSym(symbol);
        // These two prices are behind most expected figures: the mid price is 1.10005, a buy's
        // levels are compared with the bid 1.10000 and a sell's with the ask 1.10010.
        row->setAsk(1.10010);
        row->setBid(1.10000);
        symbolMap().set(symbol->code, row);
    }
    void TearDown() override
    {
        // The dialogs are closed first, while this window's navigator is still the root and the
        // objects a pending question may refer to still exist.
        closeAlerts();
        Navigator::setRoot(savedRoot);
        AppConfigs::instance().serverKind = kind;
        // Takes this test's row out of use. The whole map is cleared only if it was empty at the
        // start, so rows that were there before the test are not lost.
        symbolMap().set(symbol->code, nullptr);
        if (emptyMapBefore)
            symbolMap().clear();
        testsupport::drainEvents();
    }

    // Collects the texts of dialogs that are open now and leaves them open. A closed dialog can
    // still be among the window's children, so the isOpen() test keeps an answered question from
    // being counted again.
    QStringList alerts() const
    {
        testsupport::drainEvents();
        QStringList texts;
        for (QLabel *label : window.findChildren<QLabel *>(QStringLiteral("alertMessage")))
            if (OverlayDialog *dialog = OverlayDialog::of(label); dialog && dialog->isOpen())
                texts << label->text();
        return texts;
    }
    // Every message shown since the last call: the open alerts, then the toast.
    QStringList shown()
    {
        QStringList texts = alerts();
        if (host.toastVisible())
            texts << host.toastText();
        // Comes after the toast has been read, because it also hides the toast. Clearing here lets
        // each table row start with no message left from the row before.
        closeAlerts();
        return texts;
    }
    // Closes the dialogs with 0, which is not a yes: a question closed this way sends nothing and
    // reaches no callback, as the stale-quote test shows by its final count of 1.
    void closeAlerts()
    {
        for (OverlayDialog *dialog : window.findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        host.hideToast();
        testsupport::drainEvents();
    }

    // The message that marks a passed edit: with no connection, getting as far as this text proves
    // that the checks let the edit through to the send.
    static QString notSent() { return translate(QStringLiteral("order_not_sent_no_connection")); }
    // The expected texts are built from keys through the application's own lookups, so the
    // comparisons hold in whichever language is active.
    static QString inputError(const char *key) { return InputTipUtils::errorTipText(QString::fromLatin1(key)); }
    static QString tr(const char *key) { return translate(QString::fromLatin1(key)); }

    // Members are built in this order and destroyed in reverse. The environment therefore exists
    // before any widget and outlasts them all, and the host and the navigator are gone before the
    // window they belong to, so the window does not delete a member as its child.
    controlstest::Environment env;
    QWidget window;
    OverlayHost host{&window};
    Navigator pages;
    QPointer<Navigator> savedRoot;
    int kind = 0;
    bool emptyMapBefore = true;
    StubSession session;
    mds::SymbolPtr symbol;
    std::shared_ptr<SymbolModel> row;
    // No stale-quote question whatever an earlier test left in the application's tracker.
    mds::ManualClock quietClock;
    // Keeps a pointer to quietClock, so it must stay declared after it. It is handed to the edits
    // of the check table, where market rows would otherwise depend on the application's own
    // tracker.
    mds::QuoteFreshnessTracker quiet{&quietClock, [] { return false; }};
};

// Turns the whole list into one string, so a single comparison fails on a missing, extra or
// reordered message and the failure prints readable text.
std::string joined(const QStringList &texts)
{
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// Every offered page starts from the order: the side fixed, the size in lots (editable on the own
// server only), the order's own prices where its type has them and the mid price where not, and
// bounds from a threshold order or a price increment outside the live quote.
TEST_F(OrderModifyModelsTest, PrefillsEveryOfferedPageFromTheOrder)
{
    // One order and the pages expected from it. The limit, stop, upper and lower texts apply to
    // every offered page that has the item, not just to the page of the order's own type.
    struct Case {
        const char *name;
        int serverKind;
        mds::ExecutionMode mode;
        OT type;
        mds::OrderSide side;
        bool withRow;
        std::vector<OT> offered;
        QString limit, stop, upper, lower;  // empty: not filled
        bool sizeEditable;
        bool noQuote = false;
    };
    // Here S is the buy side. In the later tests of this file S is sell and B is buy, so rows
    // cannot be copied between the tables unchanged.
    const auto S = mds::OrderSide::buy;
    // A price the order has is shown with five decimals; one its type lacks starts at the mid
    // price 1.10005. With no row or no quote that mid price is 0 and reads "0.00", while the
    // bounds stay empty, since a step around 0 would give a negative lower bound.
    const std::vector<Case> cases = {
        {"own server, positions: a buy limit", 0, mds::ExecutionMode::position, OT::limit, S, true,
         {OT::market, OT::limit, OT::stop, OT::threshold}, QStringLiteral("1.09500"), QStringLiteral("1.10005"),
         QStringLiteral("1.10030"), QStringLiteral("1.09980"), true},
        {"own server, tickets: a buy stop", 0, mds::ExecutionMode::ticket, OT::stop, S, true,
         {OT::market, OT::limit, OT::stop}, QStringLiteral("1.10005"), QStringLiteral("1.11000"),
         QStringLiteral("1.10030"), QStringLiteral("1.09980"), true},
        {"own server: a buy threshold", 0, mds::ExecutionMode::position, OT::threshold, S, true,
         {OT::market, OT::limit, OT::stop, OT::threshold}, QStringLiteral("1.10005"), QStringLiteral("1.10005"),
         QStringLiteral("1.20500"), QStringLiteral("1.20000"), true},
        {"own server: a sell threshold's upper bound is its second price", 0, mds::ExecutionMode::position,
         OT::threshold, mds::OrderSide::sell, true, {OT::market, OT::limit, OT::stop, OT::threshold},
         QStringLiteral("1.10005"), QStringLiteral("1.10005"), QStringLiteral("1.20500"), QStringLiteral("1.20000"), true},
        {"a bridge: the size is fixed", 4, mds::ExecutionMode::ticket, OT::limit, S, true,
         {OT::market, OT::limit, OT::stop}, QStringLiteral("1.09500"), QStringLiteral("1.10005"),
         QStringLiteral("1.10030"), QStringLiteral("1.09980"), false},
        {"no market watch row: bounds left unset", 0, mds::ExecutionMode::position, OT::limit, S, false,
         {OT::market, OT::limit, OT::stop, OT::threshold}, QStringLiteral("1.09500"), QStringLiteral("0.00"), {}, {},
         true},
        {"a row without a quote yet: no bound a step around 0", 0, mds::ExecutionMode::position, OT::limit, S, true,
         {OT::market, OT::limit, OT::stop, OT::threshold}, QStringLiteral("1.09500"), QStringLiteral("0.00"), {}, {},
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppConfigs::instance().serverKind = c.serverKind;
        session.mode = c.mode;
        if (c.withRow)
            symbolMap().set(symbol->code, row);
        else
            symbolMap().set(symbol->code, nullptr);
        // Both prices are set again for each case because the cases share one row; zeros from a
        // case without a quote would otherwise carry over to the next.
        row->setAsk(c.noQuote ? 0 : 1.10010);
        row->setBid(c.noQuote ? 0 : 1.10000);
        mds::Order order = orderOf(symbol, c.type, c.side, 150000);
        // A threshold keeps its bounds by side: a buy has the upper one in px and the lower in
        // px2, a sell the other way round. Both cases must therefore fill the page with the same
        // 1.20500 above 1.20000.
        order.px = c.type == OT::threshold ? (c.side == S ? 1.2050 : 1.2000) : 1.0950;
        order.px2 = c.type == OT::threshold ? (c.side == S ? 1.2000 : 1.2050) : 0;
        order.stopPx = c.type == OT::stop ? 1.11 : 0;
        order.sl = 1.08;
        // A level of 0 means none and is shown as "0.00", without the five decimals a real level
        // such as "1.08000" gets.
        order.tp = 0;
        order.slpg = 2.5;
        order.execInst = mds::ExecInst::AllOrNone;
        OrderOperateDataManager model(nullptr, order, OrderOperateDataManager::kModule, symbol->code, OT::limit,
                                      &session);
        EXPECT_EQ(model.orderTypes, c.offered);
        // One behavior is built for each offered type, so switching the type on the page finds its
        // items ready.
        EXPECT_EQ(model.behaviors.size(), c.offered.size());
        ASSERT_TRUE(model.operateModel());
        EXPECT_EQ(model.operateModel()->dataModel.behaviorType(), BehaviorType::orderModify);
        EXPECT_TRUE(model.observerTag().startsWith(QStringLiteral("Order Operate") + symbol->code));
        // A reference into the model, valid until clear() is called below; nothing may read it
        // after that.
        const PlaceOrdersDataModel &data = model.operateModel()->dataModel;
        // Looks at all offered pages, including those of another type than the order's, because an
        // edit may change the type and each page has to start from the same order.
        for (const OT offered : c.offered) {
            const PlaceOrdersItemList items = data.getItemsByBehaviorAndOrderType(BehaviorType::orderModify, offered);
            const PlaceOrdersItemModel *side = itemOf(items, T::orderSide);
            ASSERT_TRUE(side);
            EXPECT_EQ(side->content, c.side == S ? QStringLiteral("1") : QStringLiteral("2"));
            EXPECT_EQ(side->side, c.side == S ? TradingType::buy : TradingType::sell);
            EXPECT_FALSE(side->editable);
            const PlaceOrdersItemModel *size = itemOf(items, T::quantity);
            ASSERT_TRUE(size);
            EXPECT_EQ(size->content, QStringLiteral("1.5"));
            EXPECT_EQ(size->editable, c.sizeEditable);
            // Not every page has every item. The checks from here on pass over a missing item, so
            // they test the contents and do not say which page must have which item.
            if (itemOf(items, T::sl))
                EXPECT_EQ(contentOf(items, T::sl), QStringLiteral("1.08000"));
            if (itemOf(items, T::tp))
                EXPECT_EQ(contentOf(items, T::tp), QStringLiteral("0.00"));
            if (itemOf(items, T::tif)) {
                // The contents are codes: "1" is good till cancelled and "0" for partial fills is
                // all or none, matching the TIF and the execution instruction set on the order
                // above.
                EXPECT_EQ(contentOf(items, T::tif), QStringLiteral("1"));
                EXPECT_EQ(contentOf(items, T::partialFills), QStringLiteral("0"));
            }
            if (itemOf(items, T::slippage))
                EXPECT_EQ(contentOf(items, T::slippage), QStringLiteral("2.5"));
            if (itemOf(items, T::limitPrice))
                EXPECT_EQ(contentOf(items, T::limitPrice), c.limit);
            if (itemOf(items, T::stopPrice))
                EXPECT_EQ(contentOf(items, T::stopPrice), c.stop);
            if (itemOf(items, T::upperBound)) {
                // An unset content is read as an empty text, which equals the empty expectation of
                // the cases without bounds.
                EXPECT_EQ(contentOf(items, T::upperBound).value_or(QString()), c.upper);
                EXPECT_EQ(contentOf(items, T::lowerBound).value_or(QString()), c.lower);
            }
        }
        // The tag is copied before clear(), since the check after it needs the name under which
        // the model was registered.
        const QString tag = model.observerTag();
        model.clear();
        EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
        EXPECT_TRUE(model.orderTypes.empty());
    }
}

// The checks in their order, one table: a row that breaks two rules shows only the earlier one,
// and a refused row never reaches the send (no callback); a row that passes does.
TEST_F(OrderModifyModelsTest, ChecksInTheirOrderAndShowsOnlyTheFirstBrokenRule)
{
    // One edit and the message it must end in. Where the page has no side item, the order's side
    // counts: the sell stop with a take profit of 1.095 above its price of 1.09 is refused, though
    // it would be right for a buy.
    struct Row {
        const char *name;
        OT page;
        mds::OrderSide side;
        PlaceOrdersItemList items;
        QString shown;  // empty: passes the checks
    };
    const auto B = mds::OrderSide::buy;
    const auto S = mds::OrderSide::sell;
    // The size step and the minimum are both 0.01 lots for this symbol: 0.015 lies between two
    // steps, and 0.001 is under the minimum.
    const QString offStep = UIUtils::_toastMsgDeal(QStringLiteral("The lots 0.015 is not a multiple of 0.01."));
    const QString belowMin = UIUtils::_toastMsgDeal(QStringLiteral("The lots cannot be less than 0.01."));
    // Together the rows fix the order: size, then the page's price or bounds, then the upper bound
    // against the lower, then stop loss and take profit. Prices are compared as numbers, so
    // "1.2000" and "1.20000" count as equal bounds. A text that is not a plain number, such as
    // "nan" or "1e3", counts as 0 and is refused as a missing value.
    const std::vector<Row> rows = {
        {"size 0 before a limit price of 0", OT::limit, B, page({{T::quantity, "0"}, {T::limitPrice, "0"}}), inputError("lot_size")},
        {"size 'nan' counts 0", OT::limit, B, page({{T::quantity, "nan"}, {T::limitPrice, "1.09"}}), inputError("lot_size")},
        {"size 'inf' counts 0", OT::market, B, page({{T::quantity, "inf"}}), inputError("lot_size")},
        {"size below the minimum before a bad stop loss", OT::limit, B,
         page({{T::quantity, "0.001"}, {T::limitPrice, "1.09"}, {T::sl, "1.2"}}), belowMin},
        {"size off the step", OT::stop, B, page({{T::quantity, "0.015"}, {T::stopPrice, "1.2"}}), offStep},
        {"limit price 0 before a bad stop loss", OT::limit, B,
         page({{T::quantity, "1"}, {T::limitPrice, "0"}, {T::sl, "9"}}), inputError("limit_price")},
        {"limit price '1e3' counts 0", OT::limit, B, page({{T::quantity, "1"}, {T::limitPrice, "1e3"}}), inputError("limit_price")},
        {"stop price missing", OT::stop, B, page({{T::quantity, "1"}, {T::stopPrice, nullptr}}), inputError("stop_price")},
        {"upper bound 0 before lower bound 0", OT::threshold, B,
         page({{T::quantity, "1"}, {T::upperBound, "0"}, {T::lowerBound, "0"}}), inputError("upper bound")},
        {"lower bound 0", OT::threshold, B, page({{T::quantity, "1"}, {T::upperBound, "1.2"}, {T::lowerBound, ""}}),
         inputError("lower bound")},
        {"upper equal to lower", OT::threshold, S,
         page({{T::quantity, "1"}, {T::upperBound, "1.2000"}, {T::lowerBound, "1.20000"}}),
         tr("invalid_upper_or_lower_bound")},
        {"upper below lower", OT::threshold, B, page({{T::quantity, "1"}, {T::upperBound, "1.1"}, {T::lowerBound, "1.2"}}),
         tr("invalid_upper_or_lower_bound")},
        {"limit buy: a stop loss above the limit", OT::limit, B,
         page({{T::quantity, "1"}, {T::limitPrice, "1.09"}, {T::sl, "1.095"}}), tr("invalid_sl_or_tp")},
        {"stop sell: a take profit above the stop", OT::stop, S,
         page({{T::quantity, "1"}, {T::stopPrice, "1.09"}, {T::tp, "1.095"}}), tr("invalid_sl_or_tp")},
        {"market buy: a take profit below the bid", OT::market, B, page({{T::quantity, "1"}, {T::tp, "1.0999"}}),
         tr("invalid_sl_or_tp")},
        {"market sell: a stop loss below the ask", OT::market, S,
         page({{T::orderSide, "2"}, {T::quantity, "1"}, {T::sl, "1.1000"}}), tr("invalid_sl_or_tp")},
        {"threshold: no stop-loss check", OT::threshold, B,
         page({{T::quantity, "1"}, {T::upperBound, "1.2"}, {T::lowerBound, "1.1"}, {T::sl, "9"}}), {}},
        {"limit buy on the right side", OT::limit, B,
         page({{T::quantity, "1,000"}, {T::limitPrice, "1.09"}, {T::sl, "1.08"}, {T::tp, "1.2"}}), {}},
        {"market buy on the right side of the bid", OT::market, B, page({{T::quantity, "0.5"}, {T::sl, "1.0999"}}), {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The order is a limit in every row, whatever the page. The checks must follow the page
        // being edited and not the type the order had before.
        const mds::Order order = orderOf(symbol, OT::limit, r.side, 100000);
        int answered = 0;
        PlaceOrdersCallBackModel heard;
        // The result says whether the checks let the edit through, not whether it was sent: a
        // passing row returns true and still reports sent as false to its callback.
        const bool result = OrderOperateDataManager::modifyOrder(
            order, [&](const PlaceOrdersCallBackModel &m) { ++answered; heard = m; }, r.page, r.items, &session,
            &quiet);
        const QStringList messages = shown();
        if (r.shown.isEmpty()) {
            EXPECT_TRUE(result);
            EXPECT_EQ(joined(messages), joined({notSent()}));
            EXPECT_EQ(answered, 1);
            EXPECT_FALSE(heard.sent);
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(joined(messages), joined({r.shown}));
            // The count separates the two endings: a refusal is told by its message and the false
            // result, and the callback belongs to edits that went on to the send.
            EXPECT_EQ(answered, 0) << "a refused edit reached the send";
        }
    }
}

// The changed order as the edit makes it: sizes in lots to 14 decimals and the quantity to the
// symbol's size decimals, the bounds by side, a stop priced as the server kind wants it, the
// time in force by its first digit, and a slippage that makes a limit order on the market page
// only.
TEST_F(OrderModifyModelsTest, BuildsTheChangedOrderAsTheEditSaysAndNothingElse)
{
    // An order, the page contents typed over it and a function that checks the built order. The
    // server kind is passed along as an argument, so the application's setting is left alone.
    struct Row {
        const char *name;
        int serverKind;
        mds::Order order;
        OT page;
        PlaceOrdersItemList items;
        std::function<void(const mds::Order &)> check;
    };
    const auto B = mds::OrderSide::buy;
    const auto S = mds::OrderSide::sell;
    // The order carries a slippage of its own, so the rows can show that it has no say: the market
    // page goes by its slippage item, and the limit and threshold pages by their typed prices.
    mds::Order slipped = orderOf(symbol, OT::market, B, 100000);
    slipped.slpg = 3;
    // The stop price 1.12 and the price 1.125 differ from each other and from the typed 1.1300, so
    // each check can tell which field was changed and which was kept.
    mds::Order stop = orderOf(symbol, OT::stop, B, 100000);
    stop.stopPx = 1.12;
    stop.px = 1.125;
    const std::vector<Row> rows = {
        {"buy threshold: price upper, second price lower", 0, orderOf(symbol, OT::threshold, B, 100000), OT::threshold,
         page({{T::quantity, "1"}, {T::upperBound, "1.2050"}, {T::lowerBound, "1.2000"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::threshold);
             EXPECT_DOUBLE_EQ(o.px, 1.2050);
             EXPECT_DOUBLE_EQ(o.px2, 1.2000);
             EXPECT_EQ(o.stopPx, 0);
         }},
        {"sell threshold: price lower, second price upper", 0, orderOf(symbol, OT::threshold, S, 100000), OT::threshold,
         page({{T::orderSide, "2"}, {T::quantity, "1"}, {T::upperBound, "1.2050"}, {T::lowerBound, "1.2000"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.side, mds::OrderSide::sell);
             EXPECT_DOUBLE_EQ(o.px, 1.2000);
             EXPECT_DOUBLE_EQ(o.px2, 1.2050);
         }},
        {"stop on a bridge: only the price moves", 4, stop, OT::stop, page({{T::quantity, "1"}, {T::stopPrice, "1.1300"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::stop);
             // On this server kind the typed 1.1300 goes into px and stopPx keeps its old 1.12; on
             // the own server the next row expects stopPx to change and px to stay.
             EXPECT_DOUBLE_EQ(o.px, 1.13);
             EXPECT_DOUBLE_EQ(o.stopPx, 1.12);
         }},
        {"stop on the own server: stop price the item, price the limit value", 0, stop, OT::stop,
         page({{T::quantity, "1"}, {T::stopPrice, "1.1300"}}),
         [](const mds::Order &o) {
             EXPECT_DOUBLE_EQ(o.stopPx, 1.13);
             EXPECT_DOUBLE_EQ(o.px, 1.125);
         }},
        {"limit on a bridge: the price is the limit", 5, orderOf(symbol, OT::limit, B, 100000), OT::limit,
         page({{T::quantity, "1"}, {T::limitPrice, "1.0900"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::limit);
             EXPECT_DOUBLE_EQ(o.px, 1.09);
         }},
        {"market page with slippage 3: a limit at the ask plus 3 pips", 0, slipped, OT::market,
         page({{T::quantity, "1"}, {T::slippage, "3"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::limit);
             // The ask 1.10010 plus 3 pips of 0.0001 gives 1.10040. The limit caps how far from
             // the quote the order may fill, which a plain market order cannot do.
             EXPECT_DOUBLE_EQ(o.px, 1.10040);
             EXPECT_DOUBLE_EQ(o.slpg, 3) << "the slippage is not written into the order";
         }},
        {"market page without slippage: a market order", 0, slipped, OT::market,
         page({{T::quantity, "1"}, {T::slippage, "0"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::market);
             // Both prices are cleared, so nothing from an earlier type or a slippage limit stays
             // on an order that is to run at the market.
             EXPECT_EQ(o.px, 0);
             EXPECT_EQ(o.stopPx, 0);
         }},
        {"an order with a slippage edited on the limit page stays a limit at the typed price", 0, slipped, OT::limit,
         page({{T::quantity, "1"}, {T::limitPrice, "1.09500"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::limit);
             EXPECT_DOUBLE_EQ(o.px, 1.095);
         }},
        {"... and on the threshold page keeps its bounds", 0, slipped, OT::threshold,
         page({{T::quantity, "1"}, {T::upperBound, "1.2"}, {T::lowerBound, "1.1"}}),
         [](const mds::Order &o) {
             EXPECT_EQ(o.type, OT::threshold);
             EXPECT_DOUBLE_EQ(o.px, 1.2);
             EXPECT_DOUBLE_EQ(o.px2, 1.1);
         }},
        {"tif '10' is good till cancelled", 0, orderOf(symbol, OT::limit, B, 100000), OT::limit,
         page({{T::quantity, "1"}, {T::limitPrice, "1.09"}, {T::tif, "10"}, {T::partialFills, "1"}}),
         [](const mds::Order &o) {
             // The first digit decides, so "10" is read as 1.
             EXPECT_EQ(o.tif, mds::TimeInForce::GTC);
             EXPECT_EQ(o.execInst, mds::ExecInst::PartialFill);
         }},
        {"tif '9' is none, partial fills '2' all or none", 0, orderOf(symbol, OT::limit, B, 100000), OT::limit,
         page({{T::quantity, "1"}, {T::limitPrice, "1.09"}, {T::tif, "9"}, {T::partialFills, "2"}}),
         [](const mds::Order &o) {
             // A digit with no meaning gives none and does not fall back to the order's former
             // good till cancelled. The "2" for partial fills ends in the same all or none that
             // the prefill writes as "0".
             EXPECT_EQ(o.tif, mds::TimeInForce::na);
             EXPECT_EQ(o.execInst, mds::ExecInst::AllOrNone);
         }},
        {"tif '3' immediate or cancel, empty tif none", 0, orderOf(symbol, OT::limit, B, 100000), OT::limit,
         page({{T::quantity, "1"}, {T::limitPrice, "1.09"}, {T::tif, "3"}}),
         [](const mds::Order &o) { EXPECT_EQ(o.tif, mds::TimeInForce::IOC); }},
        {"'1,000' is a thousand lots", 0, orderOf(symbol, OT::limit, B, 100000), OT::limit,
         page({{T::quantity, "1,000"}, {T::limitPrice, "1.09"}}),
         [](const mds::Order &o) { EXPECT_DOUBLE_EQ(o.ordQty, 100000000); }},
        {"stop loss and take profit and the rest of the order kept", 0, orderOf(symbol, OT::limit, B, 100000), OT::limit,
         page({{T::quantity, "2"}, {T::limitPrice, "1.09"}, {T::sl, "1.08"}, {T::tp, "1.2"}}),
         [](const mds::Order &o) {
             EXPECT_DOUBLE_EQ(o.sl, 1.08);
             EXPECT_DOUBLE_EQ(o.tp, 1.2);
             // The identifiers must survive the edit, since the changed order is a copy with new
             // values and still has to name the order it changes.
             EXPECT_EQ(o.clOrdId, QStringLiteral("C1"));
             EXPECT_EQ(o.account, QStringLiteral("1001"));
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Calls the building step alone, without confirmation or sending. It returns nothing when
        // a check refuses the page, so the assertion must come before the result is used; its
        // failure text prints the message that was shown.
        const std::optional<mds::Order> changed =
            OrderOperateDataManager::buildModifiedOrder(r.order, r.page, r.items, *row, true, r.serverKind);
        ASSERT_TRUE(changed) << joined(shown());
        r.check(*changed);
    }
}

// The quantity is the lots, rounded to 14 decimals, times the lot size, rounded to the symbol's
// largest size decimals: the binary noise of the product never reaches the order.
TEST_F(OrderModifyModelsTest, QuantityIsTheLotsTimesTheLotSizeToTheSymbolsSizeDecimals)
{
    // In each row the minimum quantity is the lot size times the minimum lot, for example 100 ×
    // 0.005 = 0.5, so the limits in lots and in units agree.
    struct Row {
        const char *name;
        double lotSize, minimumLot, minQty;
        const char *lots;
        double quantity;
    };
    // The half-unit rows need one decimal in the quantity: 0.125 × 100 is 12.5 units, 25 steps of
    // 0.5, and rounding to whole units would change the order. The last rows have a lot of 1,
    // where the quantity needs as many decimals as the lots.
    const std::vector<Row> rows = {
        {"lot 100,000: 0.29 lots (28,999.999... in binary)", 100000, 0.01, 1000, "0.29", 29000},
        {"lot 100,000: 1.13 lots", 100000, 0.01, 1000, "1.13", 113000},
        {"lot 100,000: 0.57 lots", 100000, 0.01, 1000, "0.57", 57000},
        {"lot 100: 0.07 lots (7.000...01 in binary)", 100, 0.01, 1, "0.07", 7},
        {"lot 100: 0.125 lots on a half-unit step", 100, 0.005, 0.5, "0.125", 12.5},
        {"lot 100: 2.675 lots on a half-unit step", 100, 0.005, 0.5, "2.675", 267.5},
        {"lot 1: 10.05 lots", 1, 0.01, 0.01, "10.05", 10.05},
        {"lot 1: 2.675 lots on a 0.005 step", 1, 0.005, 0.005, "2.675", 2.675},
        {"lot 1: 0.3 lots (0.1 x 3 in binary)", 1, 0.1, 0.1, "0.3", 0.3},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const mds::SymbolPtr sized = pairSymbol(QStringLiteral("SIZE/USD"), r.lotSize, r.minimumLot, r.minQty);
        // This row is handed over directly and is not put into symbolMap(), so there is nothing to
        // take out again after the test.
        auto sizedRow = SymbolModel::fromSym(sized);
        sizedRow->setAsk(1.1001);
        sizedRow->setBid(1.1);
        const std::optional<mds::Order> changed = OrderOperateDataManager::buildModifiedOrder(
            orderOf(sized, OT::limit, mds::OrderSide::buy, r.lotSize), OT::limit,
            page({{T::quantity, r.lots}, {T::limitPrice, "1.09"}}), *sizedRow, true, 0);
        ASSERT_TRUE(changed) << joined(shown());
        // Compared exactly on purpose. EXPECT_DOUBLE_EQ accepts neighbouring values, and 0.29 ×
        // 100000 unrounded lies so close to 29000 that it would pass.
        EXPECT_EQ(changed->ordQty, r.quantity);
    }
}

// The edit names a symbol the market watch does not hold: nothing is sent, and the edit counts as
// not refused. Without items (a dragged line) the order goes as the caller changed it.
TEST_F(OrderModifyModelsTest, WithoutARowNothingIsSentAndWithoutItemsTheOrderGoesAsItIs)
{
    // The order has a valid symbol of its own; what is missing is the market watch row, and
    // without it there is no quote to check against.
    const mds::SymbolPtr unknown = pairSymbol(QStringLiteral("NONE/USD"));
    int answered = 0;
    // True here means not refused, although nothing goes out and no callback comes. The page holds
    // a size and no limit price, yet the symbol message is the one shown, so the row is looked up
    // before the page is checked.
    EXPECT_TRUE(OrderOperateDataManager::modifyOrder(orderOf(unknown, OT::limit, mds::OrderSide::buy, 100000),
                                                     [&](const PlaceOrdersCallBackModel &) { ++answered; }, OT::limit,
                                                     page({{T::quantity, "1"}}), &session));
    EXPECT_EQ(joined(shown()), joined({UIUtils::_toastMsgDeal(QStringLiteral("symbol is null."))}));
    EXPECT_EQ(answered, 0);

    // A dragged line is not checked again: a limit price of 0 would have been refused on a page.
    mds::Order dragged = orderOf(symbol, OT::limit, mds::OrderSide::buy, 100000);
    dragged.px = 0;
    // No page type and no items: the prices already on the order are used as they are. The
    // confirmation is off by default in this session, so the edit goes straight on to the send.
    EXPECT_TRUE(OrderOperateDataManager::modifyOrder(dragged, [&](const PlaceOrdersCallBackModel &) { ++answered; },
                                                     std::nullopt, {}, &session));
    EXPECT_EQ(joined(shown()), joined({notSent()}));
    EXPECT_EQ(answered, 1);
}

// With the confirmation on, the edit waits for a "yes" and goes under the session of its check; a
// "yes" given after the account changed sends nothing and says so.
TEST_F(OrderModifyModelsTest, AYesAfterTheAccountChangedSendsNothing)
{
    session.confirm = true;
    // The account in force when the edit is checked; the later answer is compared with this
    // session.
    session.captured.account = QStringLiteral("1001");
    int answered = 0;
    EXPECT_TRUE(OrderOperateDataManager::modifyOrder(
        orderOf(symbol, OT::limit, mds::OrderSide::buy, 100000), [&](const PlaceOrdersCallBackModel &) { ++answered; },
        OT::limit, page({{T::quantity, "1"}, {T::limitPrice, "1.09"}}), &session));
    // Uses alerts() and not shown(), because shown() would close the question that the test is
    // about to answer.
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(answered, 0);
    // Changed after the question appeared and before the click, the moment at which a yes would
    // otherwise apply to another account than the one checked.
    session.captured.account = QStringLiteral("2002");
    QPushButton *yes = window.findChild<QPushButton *>(QStringLiteral("alertOk"));
    ASSERT_TRUE(yes);
    yes->click();
    EXPECT_EQ(joined(shown()), joined({tr("order_session_changed")}));
    // Unlike an edit refused by the checks, this one does reach its callback, so a caller waiting
    // for the end of the confirmed edit is told.
    EXPECT_EQ(answered, 1);
}

// A quote that may be stale asks before an edit on the market page goes, also with the
// confirmation off; the pending pages do not execute at the quote and are not asked.
TEST_F(OrderModifyModelsTest, APossiblyStaleQuoteAsksBeforeAMarketPageEdit)
{
    // Declared before the tracker, which keeps a pointer to it. Time moves only by advance(), so
    // the quote can age without the test waiting.
    mds::ManualClock clock;
    mds::QuoteFreshnessTracker freshness{&clock, [] { return true; }};
    mds::MarketData quote;
    quote.symbol = symbol;
    quote.asks.push_back(mds::MDEntry{1.1001, 1, {}});
    quote.bids.push_back(mds::MDEntry{1.1, 1, {}});
    freshness.onMarketData(quote);
    clock.advance(301000);
    // Makes sure the quote really counts as stale at this point; otherwise a missing question
    // below could not be told from a quote that is simply fresh.
    ASSERT_TRUE(freshness.isPossiblyStale(symbol->code));
    const mds::Order order = orderOf(symbol, OT::limit, mds::OrderSide::buy, 100000);
    int answered = 0;
    const auto count = [&](const PlaceOrdersCallBackModel &) { ++answered; };
    // The session's confirmation is off, so the one alert that follows can only be the question
    // about the quote.
    EXPECT_TRUE(OrderOperateDataManager::modifyOrder(order, count, OT::market, page({{T::quantity, "1"}}), &session,
                                                     &freshness));
    EXPECT_EQ(alerts().size(), 1);
    EXPECT_EQ(answered, 0) << "sent without the trader's answer";
    // Leaves the question without a yes, so the market edit ends here and the next call starts
    // with no dialog open.
    closeAlerts();
    // The same tracker and the same old quote, but on the limit page: the edit has to go straight
    // through to the send.
    EXPECT_TRUE(OrderOperateDataManager::modifyOrder(order, count, OT::limit,
                                                     page({{T::quantity, "1"}, {T::limitPrice, "1.09"}}), &session,
                                                     &freshness));
    EXPECT_EQ(joined(shown()), joined({notSent()}));
    // Still 1 after both calls, which also shows that the closed question did not call back.
    EXPECT_EQ(answered, 1);
}

// The ticket's modify page starts from the ticket: its levels (the summary's where it has one),
// the open price grouped, the size in lots or units by the size setting.
TEST_F(OrderModifyModelsTest, PrefillsTheTicketPage)
{
    mds::Ticket ticket;
    ticket.tktId = QStringLiteral("T1");
    ticket.symbol = symbol;
    ticket.symbolCode = symbol->code;
    ticket.side = mds::OrderSide::sell;
    ticket.openQty = 150000;
    // A price above a thousand, so the page has a grouping comma to show: "1,234.50000" with the
    // symbol's five decimals.
    ticket.openPrice = 1234.5;
    ticket.sl = 1.5;
    ticket.tp = 0.9;
    // Pairs the size setting with the source of the levels. The summary sets a stop loss only, and
    // the take profit then reads "0.00" and not the ticket's 0.9: a summary replaces both levels,
    // not just the one it has.
    struct Case {
        const char *name;
        bool byLots;
        bool summary;
        QString size, sl, tp;
    };
    const std::vector<Case> cases = {
        {"lots, the ticket's own levels", true, false, QStringLiteral("1.5"), QStringLiteral("1.50000"), QStringLiteral("0.90000")},
        {"units, the summary's levels", false, true, QStringLiteral("150000"), QStringLiteral("1.25000"), QStringLiteral("0.00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session.byLots = c.byLots;
        // A copy for each case, so a summary added for one does not stay on the ticket for the
        // next.
        mds::Ticket t = ticket;
        if (c.summary) {
            mds::TicketSummary summary;
            summary.sl = 1.25;
            t.summary = summary;
        }
        TicketOperateDataManager model(nullptr, t, TicketOperateDataManager::kModule, symbol->code,
                                       BehaviorType::ticketModify, &session);
        ASSERT_TRUE(model.operateModel());
        EXPECT_TRUE(model.panelEnabled.value());
        // A ticket page has no order type, so its items are looked up with none.
        const PlaceOrdersItemList items =
            model.operateModel()->dataModel.getItemsByBehaviorAndOrderType(BehaviorType::ticketModify, std::nullopt);
        EXPECT_EQ(contentOf(items, T::orderSide), QStringLiteral("2"));
        EXPECT_EQ(itemOf(items, T::orderSide)->side, TradingType::sell);
        EXPECT_EQ(contentOf(items, T::quantity), c.size);
        EXPECT_FALSE(itemOf(items, T::quantity)->editable);
        EXPECT_EQ(contentOf(items, T::openPrice), QStringLiteral("1,234.50000"));
        EXPECT_EQ(contentOf(items, T::sl), c.sl);
        EXPECT_EQ(contentOf(items, T::tp), c.tp);
        // A quote of the ticket's symbol redraws the page; one of another symbol does not.
        QSignalSpy redraws(model.operateModel(), &PlaceOrdersObserver::changed);
        // The spy is connected after the page was filled, so it counts just the redraws that the
        // two quotes below cause.
        mds::MarketData quote;
        quote.symbol = symbol;
        quote.asks.push_back(mds::MDEntry{1.1002, 1, {}});
        quote.bids.push_back(mds::MDEntry{1.1001, 1, {}});
        model.operateModel()->onMarketDataUpdated(quote);
        // The same quote under another symbol: the prices are unchanged, so the symbol alone
        // decides whether the page redraws. Two quotes, one redraw.
        quote.symbol = pairSymbol(QStringLiteral("OTHER/USD"));
        model.operateModel()->onMarketDataUpdated(quote);
        EXPECT_EQ(redraws.count(), 1);
        const QString tag = model.observerTag();
        model.clear();
        EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
    }
}

// The ticket's new levels against the live bid (buy) or ask (sell); nothing to change is refused;
// both set to 0 remove the levels a ticket has.
TEST_F(OrderModifyModelsTest, TicketLevelsAreCheckedAgainstTheLivePrice)
{
    // An edit of a ticket's levels, by page or by a dragged line. With items the page's texts are
    // used and sL and tP are passed as 0; with an empty list sL and tP are the new levels.
    struct Row {
        const char *name;
        mds::OrderSide side;
        double currentSl;
        bool summary;  // the current levels in the ticket's summary
        PlaceOrdersItemList items;
        double sL, tP;
        QString shown;  // empty: passes
    };
    const auto B = mds::OrderSide::buy;
    const auto S = mds::OrderSide::sell;
    // A buy is compared with the bid 1.1000, so 1.1050 is too high for a stop loss and 1.0999 too
    // low for a take profit. A sell is compared with the ask 1.1001, so 1.1000 is too low for its
    // stop loss. A level of 0 means none and is not compared, and two zeros pass only when there
    // is a level to remove.
    const std::vector<Row> rows = {
        {"buy, bid 1.1000: a stop loss of 1.1050 is refused", B, 0, false, page({{T::sl, "1.1050"}}), 0, 0, tr("invalid_sl_or_tp")},
        {"buy: a stop loss of 1.0950 without take profit", B, 0, false, page({{T::sl, "1.0950"}, {T::tp, "0"}}), 0, 0, {}},
        {"buy: a take profit below the bid", B, 0, false, page({{T::tp, "1.0999"}}), 0, 0, tr("invalid_sl_or_tp")},
        {"sell, ask 1.1001: a stop loss below the ask", S, 0, false, page({{T::orderSide, "2"}, {T::sl, "1.1000"}}), 0, 0,
         tr("invalid_sl_or_tp")},
        {"sell: a stop loss above the ask", S, 0, false, page({{T::orderSide, "2"}, {T::sl, "1.1100"}}), 0, 0, {}},
        {"no levels, both left at 0", B, 0, false, page({{T::sl, "0"}, {T::tp, "0.00"}}), 0, 0, inputError("sl_or_tp")},
        {"no levels, an empty field counts 0", B, 0, false, page({{T::sl, ""}, {T::tp, nullptr}}), 0, 0, inputError("sl_or_tp")},
        {"no levels, 'nan' counts 0", B, 0, false, page({{T::sl, "nan"}}), 0, 0, inputError("sl_or_tp")},
        {"a stop loss, both set to 0: removed", B, 1.09, false, page({{T::sl, "0"}, {T::tp, "0"}}), 0, 0, {}},
        {"a stop loss in the summary, both set to 0: removed", B, 1.09, true, page({{T::sl, ""}}), 0, 0, {}},
        {"a dragged line: the values passed in", B, 0, false, {}, 1.09, 1.2, {}},
        {"a dragged line on the wrong side", B, 0, false, {}, 1.2, 0, tr("invalid_sl_or_tp")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        mds::Ticket ticket;
        ticket.tktId = QStringLiteral("T1");
        ticket.symbol = symbol;
        ticket.side = r.side;
        ticket.openQty = 100000;
        if (r.summary) {
            // Here the level is set in the summary alone and the ticket's own sl is left
            // untouched. The removal passes only if the summary is asked; otherwise the edit would
            // be refused as having nothing to change.
            mds::TicketSummary summary;
            summary.sl = r.currentSl;
            ticket.summary = summary;
        } else {
            ticket.sl = r.currentSl;
        }
        int answered = 0;
        const bool result = TicketOperateDataManager::modifyTicket(
            ticket, [&](const PlaceOrdersCallBackModel &) { ++answered; }, r.items, r.sL, r.tP, &session);
        const QStringList messages = shown();
        EXPECT_EQ(result, r.shown.isEmpty());
        EXPECT_EQ(joined(messages), joined({r.shown.isEmpty() ? notSent() : r.shown}));
        // A refused edit leaves the callback alone, and a passed one calls it once even though the
        // send fails for lack of a connection.
        EXPECT_EQ(answered, r.shown.isEmpty() ? 1 : 0);
    }
    // This ticket has a symbol code without a symbol or a row, and no callback is passed. The edit
    // must end in the message alone and, as with orders, count as not refused.
    mds::Ticket unknown;
    unknown.symbolCode = QStringLiteral("NONE/USD");
    EXPECT_TRUE(TicketOperateDataManager::modifyTicket(unknown, {}, page({{T::sl, "1"}}), 0, 0, &session));
    EXPECT_EQ(joined(shown()), joined({UIUtils::_toastMsgDeal(QStringLiteral("symbol is null."))}));
}

} // namespace
