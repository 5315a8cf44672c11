// The built chart page and the chart page model together: an order line made from a pending
// order, drawn by the page, dragged with the pointer, and the page's request handed to the
// page model, which puts it on the chart panel's bus with the dropped price.
#include "support/chart_page_driver.h"

#include "business/chart/chart_panel_books.h"
#include "business/chart/chart_panel_event_bus.h"
#include "business/chart/multi_chart_data_model.h"

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using testsupport::ChartPageDriver;

constexpr qint64 kMonday = 1772409600000LL;
// Milliseconds, like the start time above: bar times go to the page in this unit.
constexpr qint64 kMinute = 60000LL;

class ChartPageLinesBusTest : public testsupport::ChartPageFixture
{
};

// Follows one order the whole way: terminal order, JSON, line on the page, pointer drag, page
// message, page model, event bus. The price in the message and the price on the bus must be the
// same number.
TEST_F(ChartPageLinesBusTest, AnOrderLineDraggedOnScreenReachesTheBusWithTheDroppedPrice)
{
    open();
    // 200 bars between about 1.09 and 1.111.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 200, kMonday, kMinute, "1@1", false, 1, 5), "1@1");

    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EURUSD");
    // Three decimals round the order's 1.0951 to 1.095, the price the page's line is checked
    // against.
    symbol->priceDecimals = 3;
    mds::Order order;
    order.clOrdId = QStringLiteral("o-1");
    order.side = mds::OrderSide::buy;
    order.type = mds::OrderType::limit;
    order.px = 1.0951;
    order.symbol = symbol;
    const Json lines = Json::array({ChartPanelOrder::from(order).toJson()});
    ASSERT_TRUE(driver->paneCall(QStringLiteral("drawLineByOrders"), 0, QString::fromStdString(lines.dump())).ok);
    driver->sync();
    driver->sync();

    QJsonObject line;
    for (const QJsonValue &v : driver->pane(0).value(QStringLiteral("lines")).toArray())
        if (v.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("order"))
            line = v.toObject();
    ASSERT_FALSE(line.isEmpty());
    EXPECT_DOUBLE_EQ(line.value(QStringLiteral("price")).toDouble(), 1.095);
    const double plotTop =
        driver->pane(0).value(QStringLiteral("plotBox")).toObject().value(QStringLiteral("top")).toDouble();
    // A point 8 pixels into the label. Its top is measured from the plot, so the plot's own top is
    // added to get page coordinates.
    const QPointF at(line.value(QStringLiteral("left")).toDouble() + 8, plotTop + line.value(QStringLiteral("top")).toDouble());

    MultiChartDataModel charts;
    std::vector<ChartPanelOrder> records;
    auto subscription = chartPanelEventBus().subscribe<ChartPanelOrder>(
        nullptr, [&](const ChartPanelOrder &record) { records.push_back(record); });

    // Taken before the drag, so messages from the setup cannot satisfy the wait below.
    const std::size_t from = driver->mark();
    // Screen y grows downwards, so 40 pixels up means a higher price.
    drag(at, at + QPointF(-30, -40));
    const auto modify = driver->waitFor(QStringLiteral("ORDER_MODIFY"), -2, from);
    ASSERT_TRUE(modify);
    // The test itself hands the raw message to the page model, which parses it and puts the record
    // on the bus.
    charts.onMessageReceived(modify->raw);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !records.empty(); }));
    ASSERT_EQ(records.size(), 1u);
    const double dropped = modify->value().toObject().value(QStringLiteral("price")).toDouble();
    EXPECT_GT(dropped, 1.095);
    EXPECT_EQ(records[0].id, QStringLiteral("o-1"));
    EXPECT_EQ(records[0].action, ChartPanelBooksAction::modifyOrder);
    EXPECT_DOUBLE_EQ(records[0].price, dropped);
    charts.clear();
}

} // namespace
