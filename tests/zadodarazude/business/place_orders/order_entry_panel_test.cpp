// The order ticket's panel and market tab without a server: the tab heights, the pieces the
// pages are made of, the tabs' data model and the height flags the rows report.
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/place_orders/data/item_model_map.h"
#include "business/place_orders/data/place_order_view_height_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/data/symbol_setting_model.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/symbol_settings_data_manager.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/place_orders/widgets/place_order_market_widget.h"
#include "business/place_orders/widgets/place_orders_positioned_container.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "business/place_orders/widgets/tap_line.h"
#include "state/app_configs.h"
#include "ui/classic_style_shadow_border_widget.h"

#include "support/spin.h"
#include "zadodarazude/business/place_orders/ticket_controls_support.h"

#include <ravlen_mds/business/event_buses.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Type = mds::OrderType;

// Sums are written out so that the parts can be followed: 147 is the open value section and 35 the
// closed one, the options block takes 35 closed and 185 open, and an entered stop loss or take
// profit adds 20. The last term is what remains for the order type, 254 for market, 320 for limit
// and stop, 375 for threshold.
TEST(PlaceOrderViewHeightModel, HeightByTheFlags)
{
    struct Case {
        const char *name;
        Type type;
        int serverKind;
        bool section, options, margin, sl, tp;
        int height;
    };
    // The bridge rows (server kinds 4 and 5) show that flags can be overruled: the stop row has
    // options and margin both true, yet its height is 147 + 20 + 320 with neither part in it. The
    // closed-section row likewise drops the 40 of its two entered values, because those rows lie
    // inside the section.
    const Case cases[] = {
        {"market at start, own", Type::market, 0, true, false, true, false, false, 147 + 35 + 25 + 254},
        {"market at start, bridge", Type::market, 4, true, false, true, false, false, 147 + 204},
        {"market, all open with both values", Type::market, 0, true, true, true, true, true, 147 + 185 + 25 + 40 + 254},
        {"market, section closed keeps no value rows", Type::market, 0, false, false, true, true, true, 35 + 35 + 25 + 254},
        {"market, no margin row", Type::market, 0, true, false, false, false, false, 147 + 35 + 254},
        {"limit at start, own", Type::limit, 0, true, false, true, false, false, 147 + 35 + 50 + 320},
        {"stop with stop loss, bridge", Type::stop, 5, true, true, true, true, false, 147 + 20 + 320},
        {"threshold at start, own", Type::threshold, 0, true, false, false, false, false, 147 + 35 + 375},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Order type and margin row are fixed at construction, the other flags change afterwards,
        // and the server kind is passed with the height call, so one model can answer for
        // different servers.
        PlaceOrderViewHeightModel model(c.type, c.margin);
        model.slTpOpen = c.section;
        model.optionsOpen = c.options;
        model.stopLossEntered = c.sl;
        model.takeProfitEntered = c.tp;
        EXPECT_EQ(model.height(c.serverKind), c.height);
    }
}

TEST(ItemModelMap, KeepsTheTypesAskedAndTheLaterItemOfAType)
{
    const auto item = [](PlaceOrdersItemType type, const char *content) {
        auto made = std::make_shared<PlaceOrdersItemModel>(type);
        made->content = QString::fromLatin1(content);
        return made;
    };
    // The list mixes the awkward inputs: two quantity items, a null entry that has to be skipped,
    // and an sl item that nobody asks for.
    const PlaceOrdersItemList items = {item(PlaceOrdersItemType::quantity, "1"), item(PlaceOrdersItemType::sl, "2"),
                                       item(PlaceOrdersItemType::quantity, "3"), nullptr,
                                       item(PlaceOrdersItemType::tif, "1")};
    const auto map = itemModelMap(items, {PlaceOrdersItemType::quantity, PlaceOrdersItemType::tif,
                                          PlaceOrdersItemType::slippage});
    // Slippage is asked for but not in the list, and it gets no entry at all, so a lookup with
    // at() would throw instead of giving a null item.
    ASSERT_EQ(map.size(), 2u);
    // These compare shared pointers, not contents, so a copy with the same text would fail. The
    // map and the list have to share the items for an edit made through one to be seen through the
    // other.
    EXPECT_EQ(map.at(PlaceOrdersItemType::quantity), items[2]) << "the item itself, the later one";
    EXPECT_EQ(map.at(PlaceOrdersItemType::tif), items[4]);
}

TEST(SymbolSettingModel, ReadsEitherMarginKeyAndOnlyNumbers)
{
    struct Case {
        const char *name;
        Json data;
        std::optional<double> margin;
        std::optional<int> lotSize;
    };
    // A numeric text such as "100" is dropped instead of being converted, while 10.0 is accepted
    // as the whole number 10. An array instead of an object leaves both values unset and must not
    // throw.
    const Case cases[] = {
        {"the record under Symbol", Json{{"Symbol", {{"InitialMargin", 0.5}, {"Lot_Size", 100000}}}}, 0.5, 100000},
        {"the other key", Json{{"Symbol", {{"Initial_Margin", 2}, {"Lot_Size", 10.0}}}}, 2.0, 10},
        {"the record itself", Json{{"InitialMargin", 1}, {"Lot_Size", 1}}, 1.0, 1},
        {"texts are no numbers", Json{{"Symbol", {{"InitialMargin", "1"}, {"Lot_Size", "100"}}}}, std::nullopt,
         std::nullopt},
        {"no object", Json::array({1, 2}), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SymbolSettingModel model = SymbolSettingModel::fromData(c.data);
        EXPECT_EQ(model.initialMargin, c.margin);
        EXPECT_EQ(model.lotSize, c.lotSize);
    }
}

// Holds one panel in a real window. Tests set up the desk first and then call make(), which picks
// the server kind and shows the panel, since layout and painting are checked on live widgets.
class OrderEntryPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server kind lives in a process-wide singleton, so the old value is kept and put
        // back, or a bridge test would change the tests that run after it.
        kindBefore = AppConfigs::instance().serverKind;
        window.resize(900, 900);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The panel works on a pointer to the desk, so it goes first, while desk and window still
        // exist. Deleting it is harmless when a test never called make(), because the pointer is
        // then null.
        delete panel;
        AppConfigs::instance().serverKind = kindBefore;
    }
    PlaceOrderEntryWidget *make(int serverKind = 0)
    {
        // Set before the panel is constructed, so that the pages built with it already see this
        // server.
        AppConfigs::instance().serverKind = serverKind;
        PlaceOrderEntryWidget::Options options;
        options.symbolName = ticketcontrols::Desk::kSymbol;
        panel = new PlaceOrderEntryWidget(std::move(options), &desk);
        window.layout()->addWidget(panel);
        window.show();
        // Heights and painted pixels mean something only once the window is exposed and the
        // pending layout events have run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        testsupport::drainEvents();
        return panel;
    }

    ticketcontrols::Desk desk;
    QWidget window;
    PlaceOrderEntryWidget *panel = nullptr;
    int kindBefore = 0;
};

TEST_F(OrderEntryPanelTest, TicketModeHasThreeTabsAndTheTabSetsTheDataModel)
{
    make();
    ASSERT_EQ(panel->tabCount(), 3);
    PlaceOrdersObserver *state = panel->viewModel()->stateObject();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->dataModel.behaviorType(), BehaviorType::marketEnter);
    EXPECT_EQ(state->dataModel.orderType, Type::market);
    // The market page holds the data model's own items of a market order.
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market);
    const PlaceOrdersItemList items =
        state->dataModel.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, Type::market);
    // The page must hold the very items of the data model, compared by pointer. With copies, edits
    // made on the page would not reach the model's items.
    for (const auto &[type, item] : market->placeOrderMap())
        EXPECT_NE(std::find(items.begin(), items.end(), item), items.end());
    EXPECT_EQ(market->placeOrderMap().size(), 6u);

    // Kept to prove further down that going to another tab and back returns the same widget, with
    // whatever the user had entered in it.
    QWidget *marketPage = panel->page(0);
    // Tab 2 is the stop order. Jumping over tab 1 also lets the last check show that pages are
    // built on first selection and not all up front.
    panel->selectTab(2);
    EXPECT_EQ(state->dataModel.behaviorType(), BehaviorType::stopEnter);
    EXPECT_EQ(state->dataModel.orderType, Type::stop);
    EXPECT_EQ(panel->container()->contentHeight(), 147 + 35 + 50 + 320);
    panel->selectTab(0);
    EXPECT_EQ(state->dataModel.behaviorType(), BehaviorType::marketEnter);
    EXPECT_EQ(state->dataModel.orderType, Type::market);
    EXPECT_EQ(panel->page(0), marketPage) << "the market page was built again";
    EXPECT_FALSE(panel->page(1)) << "a tab never shown has no page";
}

// As painted: the panel's frame ends where the selected tab's height puts it, and a taller tab
// paints a taller panel.
TEST_F(OrderEntryPanelTest, PaintedPanelTakesTheSelectedTabsHeight)
{
    make();
    // Measures the panel from the picture instead of from its geometry: it walks down the column
    // through the frame's centre and remembers the last row whose colour differs from the
    // background.
    const auto paintedBottom = [&] {
        QWidget *frame = panel->container()->frame();
        const QRect box(frame->mapTo(&window, QPoint(0, 0)), frame->size());
        const QImage shot = window.grab().toImage();
        const int x = box.center().x();
        // The background colour is taken near the window's lower edge, so the 900 pixel window has
        // to stay taller than the tallest panel tested.
        const QRgb below = shot.pixel(x, shot.height() - 2);
        int bottom = -1;
        for (int y = box.top(); y < shot.height() - 2; ++y)
            if (shot.pixel(x, y) != below)
                bottom = y;
        // The last differing row is itself part of the panel, hence the + 1: a top of 0 and a
        // bottom of 460 make 461 rows.
        return std::pair(bottom - box.top() + 1, box.height());
    };
    // The first tab comes again at the end, because shrinking from 552 back to 461 can fail even
    // where growing works.
    const struct {
        int tab;
        int content;
    } tabs[] = {{0, 147 + 35 + 25 + 254}, {1, 147 + 35 + 50 + 320}, {0, 147 + 35 + 25 + 254}};
    for (const auto &t : tabs) {
        SCOPED_TRACE(t.tab);
        panel->selectTab(t.tab);
        testsupport::drainEvents();
        const auto [painted, frame] = paintedBottom();
        EXPECT_EQ(frame, t.content + PlaceOrdersPositionedContainer::kChromeHeight);
        // One pixel of tolerance is left for the blending at the frame's edge, whereas the frame's
        // own height has to match exactly.
        EXPECT_NEAR(painted, frame, 1) << "the painted panel ends elsewhere";
    }
}

TEST_F(OrderEntryPanelTest, PositionModeAddsTheThresholdTabWithoutMarginRow)
{
    // Has to be set before make(), as the tabs are made with the panel.
    desk.mode = mds::ExecutionMode::position;
    make();
    ASSERT_EQ(panel->tabCount(), 4);
    EXPECT_EQ(panel->titles().last(), QStringLiteral("behavior_type_threshold"));
    EXPECT_FALSE(panel->heightModel(3)->showMarginRow);
    panel->selectTab(3);
    EXPECT_EQ(panel->viewModel()->stateObject()->dataModel.orderType, Type::threshold);
    // The 557 pixels contain no margin part, in line with the flag checked above.
    EXPECT_EQ(panel->container()->contentHeight(), 147 + 35 + 375);
}

// Entering only a stop loss sets only its flag and grows the panel; clearing it lowers it again.
TEST_F(OrderEntryPanelTest, StopLossFlagFollowsTheEnteredValue)
{
    make();
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market && market->slTp());
    const int start = panel->container()->contentHeight();
    StepperOperateRowWidget *row = market->slTp()->stopLossRow();
    ASSERT_TRUE(row);
    // The check box switches the row on so that it can be edited; the same tap further down
    // switches it off again and takes the value away.
    row->tapCheckBox();
    QLineEdit *field = row->stepper()->field();
    field->setFocus(Qt::MouseFocusReason);
    // Whatever price the row filled in by itself is removed first, otherwise the typed digits
    // would be added to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("1.0900"));
    // Moving the focus elsewhere ends the edit in the price field, as a user's click beside it
    // would.
    market->priceButtons()->setFocus(Qt::MouseFocusReason);
    testsupport::drainEvents();
    EXPECT_TRUE(panel->heightModel(0)->stopLossEntered);
    EXPECT_FALSE(panel->heightModel(0)->takeProfitEntered);
    // Only the difference is checked: 20 pixels for the one entered value, whatever the starting
    // height was.
    EXPECT_EQ(panel->container()->contentHeight(), start + 20);

    row->tapCheckBox();
    testsupport::drainEvents();
    EXPECT_FALSE(panel->heightModel(0)->stopLossEntered);
    EXPECT_EQ(panel->container()->contentHeight(), start);
}

TEST_F(OrderEntryPanelTest, BridgeTicketHasNoSlippageOptionsOrMarginTip)
{
    make(4);
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market && market->lotAndSlippage());
    // Half of the six items that a market order holds on the own server.
    EXPECT_EQ(market->placeOrderMap().size(), 3u);
    EXPECT_FALSE(market->lotAndSlippage()->slippageRow());
    EXPECT_FALSE(market->options());
    const OrderMarginValueTip *tip = market->lotAndSlippage()->marginTip();
    // A tip that was never created and one that is merely hidden are both accepted, since neither
    // takes up space.
    EXPECT_FALSE(tip && tip->isVisible());
    EXPECT_EQ(panel->container()->contentHeight(), 147 + 204);
}

// The symbol-change event fires once for another name; none for the same or an empty one. A
// symbol the market watch lacks gets price buttons on an empty record.
TEST_F(OrderEntryPanelTest, SymbolChangeFiresOnceAndAnUnknownSymbolShowsEmptyPrices)
{
    make();
    int fired = 0;
    QObject context;
    // The subscription ends with this object, so it has to stay a named local for the whole test.
    // The comparison adds 1 for the symbol-change event and 0 for other events on the same bus.
    mds::EventBus::Subscription events = mds::businessEventBus().subscribe<QString>(
        &context, [&](const QString &event) { fired += event == QLatin1String("kPlaceOrderSymbolChange"); });
    PlaceOrderMarketWidget *market = panel->marketPage();
    ASSERT_TRUE(market);
    EXPECT_EQ(market->priceModel(), symbolMap().find(ticketcontrols::Desk::kSymbol));
    struct Case {
        const char *name;
        QString to;
        int fired;
    };
    // The rows depend on their order, because the panel keeps its symbol between them: the second
    // NOPE/XYZ counts as unchanged only since the row before it has set that name.
    const Case cases[] = {{"same", ticketcontrols::Desk::kSymbol, 0}, {"empty", QString(), 0},
                          {"unknown", QStringLiteral("NOPE/XYZ"), 1}, {"unknown again", QStringLiteral("NOPE/XYZ"), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fired = 0;
        panel->onSymbolChanged(c.to);
        testsupport::drainEvents();
        EXPECT_EQ(fired, c.fired);
    }
    EXPECT_EQ(panel->symbol(), QStringLiteral("NOPE/XYZ"));
    // The price model is there but has no symbol inside, so code using it has to test the inner
    // pointer as well as the outer one.
    ASSERT_TRUE(market->priceModel());
    EXPECT_FALSE(market->priceModel()->symbol);
    // Both figures fall back to 0 instead of keeping those of the previous symbol.
    EXPECT_EQ(panel->initialMargin(), 0);
    EXPECT_EQ(panel->lotSize(), 0);
}

} // namespace
