// The chart's order and ticket lines as made from the account's orders and tickets: which price a
// line sits at, the decimals it keeps and which stop-loss and take-profit a ticket line shows.
#include "business/chart/chart_panel_books.h"
#include "business/place_orders/order_common_function.h"
#include "foundation/languages/message_tables.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/ticket.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Builds a symbol whose price decimals are the one thing a test varies. The lot size is left alone
// here, so the lot test sets its own.
mds::SymbolPtr symbolWithDecimals(int decimals)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    symbol->priceDecimals = decimals;
    return symbol;
}

// Covers the choice of price and its rounding together. The first two cases give px and stopPx
// different values, so reading the wrong one shows at once: the stop order takes 1.23456, which
// becomes 1.235 at three decimals, while the limit order takes 1.09876 and becomes 1.099.
TEST(ChartPanelBooksTest, AnOrderLineSitsAtTheStopPriceOfAStopOrderAndAtTheOrderPriceOfAnyOther)
{
    struct Case {
        mds::OrderType type;
        std::optional<int> decimals;  // none: the order has no symbol
        double px;
        double stopPx;
        double price;
        // Stays empty when there is no symbol, even though the price is still rounded, here to six
        // decimals.
        std::optional<int> digit;
    };
    const Case cases[] = {
        {mds::OrderType::stop, 3, 1.1, 1.23456, 1.235, 3},
        {mds::OrderType::limit, 3, 1.09876, 1.2, 1.099, 3},
        {mds::OrderType::threshold, 5, 1.098766, 0, 1.09877, 5},
        {mds::OrderType::limit, std::nullopt, 1.123456789, 0, 1.123457, std::nullopt},
    };
    for (const Case &c : cases) {
        mds::Order order;
        order.clOrdId = QStringLiteral("C-7");
        order.side = mds::OrderSide::sell;
        order.type = c.type;
        order.px = c.px;
        order.stopPx = c.stopPx;
        // Leaves the order without a symbol in the last case, so the conversion has to cope with
        // none.
        if (c.decimals)
            order.symbol = symbolWithDecimals(*c.decimals);

        const ChartPanelOrder line = ChartPanelOrder::from(order);
        SCOPED_TRACE(mds::toString(c.type).toStdString());
        EXPECT_EQ(line.id, QStringLiteral("C-7"));
        EXPECT_EQ(line.side, mds::OrderSide::sell);
        EXPECT_EQ(line.orderType, c.type);
        EXPECT_DOUBLE_EQ(line.price, c.price);
        EXPECT_EQ(line.digit, c.digit);
        EXPECT_EQ(line.action, ChartPanelBooksAction::na);
        // The JSON carries a number even where digit is empty. Its 6 agrees with the rounding used
        // without a symbol: 1.123456789 becomes 1.123457.
        EXPECT_EQ(line.toJson()["digit"], c.digit.value_or(6));
    }
}

// The ticket carries its own levels in both cases, so the second case shows that the summary's
// levels replace them rather than fill a gap.
TEST(ChartPanelBooksTest, ATicketLineShowsTheSummarysLevelsWhenTheTicketHasOne)
{
    struct Case {
        const char *name;
        std::optional<mds::TicketSummary> summary;
        double sl;
        double tp;
    };
    // A stop-loss of zero in the summary counts as a value. Falling back to the ticket on zero
    // would show 1.0501 instead of 0.
    mds::TicketSummary zeroStop;
    zeroStop.sl = 0;
    zeroStop.tp = 1.30004;
    const Case cases[] = {
        {"own levels", std::nullopt, 1.0501, 1.2504},
        {"summary's levels, a zero stop-loss included", zeroStop, 0, 1.3},
    };
    for (const Case &c : cases) {
        mds::Ticket ticket;
        ticket.tktId = QStringLiteral("T-9");
        ticket.side = mds::OrderSide::buy;
        ticket.symbol = symbolWithDecimals(4);
        ticket.openPrice = 1.123456;
        ticket.sl = 1.05011;
        ticket.tp = 1.25044;
        if (c.summary)
            ticket.summary = *c.summary;

        const ChartPanelTicket line = ChartPanelTicket::from(ticket);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line.id, QStringLiteral("T-9"));
        EXPECT_EQ(line.side, mds::OrderSide::buy);
        // Four decimals apply to the open price and to both levels: 1.123456 becomes 1.1235,
        // 1.05011 becomes 1.0501 and the summary's 1.30004 becomes 1.3.
        EXPECT_DOUBLE_EQ(line.price, 1.1235);
        EXPECT_EQ(line.digit, 4);
        EXPECT_DOUBLE_EQ(line.sl, c.sl);
        EXPECT_DOUBLE_EQ(line.tp, c.tp);
        // A line made from a ticket starts as a take-profit line, whichever levels the ticket has.
        EXPECT_EQ(line.type, QStringLiteral("TP"));
    }
}

// Six decimals hold for the levels as well as the price: 1.23456789 rounds up to 1.234568 and
// 1.11111111 rounds down to 1.111111.
TEST(ChartPanelBooksTest, ATicketWithoutASymbolKeepsSixDecimals)
{
    mds::Ticket ticket;
    ticket.openPrice = 1.23456789;
    ticket.sl = 1.11111111;
    const ChartPanelTicket line = ChartPanelTicket::from(ticket);
    EXPECT_EQ(line.digit, std::nullopt);
    EXPECT_DOUBLE_EQ(line.price, 1.234568);
    EXPECT_DOUBLE_EQ(line.sl, 1.111111);
    EXPECT_EQ(line.toJson()["digit"], 6);
}

TEST(ChartPanelBooksTest, LineSizesFollowTheLotSetting)
{
    SettingsDataManager &settings = SettingsDataManager::instance();
    // The settings object is shared by the whole process, so the old value is kept and put back at
    // the end. The checks in between are EXPECT, not ASSERT, so that a failed one still reaches
    // the restoring line.
    const bool savedLots = settings.isTradeByLots();
    settings.tradeByLot(true);
    // The conversion gets its size text from this function. The setting is looked up at each call,
    // which is why the same lambda gives lots first and the plain quantity after the switch.
    const auto quantityText = [](std::optional<double> lotSize, double quantity) {
        return OrderCommonFunction::setQuantityValueByTradeLotSet(lotSize, quantity);
    };
    auto symbol = symbolWithDecimals(5);
    symbol->lotSize = 100;
    mds::Ticket ticket;
    ticket.symbol = symbol;
    ticket.openQty = 250;
    // 250 units at 100 to the lot make 2.5, with the plural word. The unit goes through translate
    // because its text depends on the language tables.
    EXPECT_EQ(ChartPanelTicket::from(ticket, quantityText).quantity,
              QStringLiteral("2.5 ") + translate(QStringLiteral("lots")));
    mds::Order order;
    order.symbol = symbol;
    order.ordQty = 100;
    // Exactly one lot takes the singular word.
    EXPECT_EQ(ChartPanelOrder::from(order, quantityText).quantity,
              QStringLiteral("1 ") + translate(QStringLiteral("lot")));
    // Without a text function the size stays empty instead of falling back to the raw number.
    EXPECT_EQ(ChartPanelOrder::from(order).quantity, QString());
    settings.tradeByLot(false);
    EXPECT_EQ(ChartPanelOrder::from(order, quantityText).quantity, QStringLiteral("100"));
    settings.tradeByLot(savedLots);
}

// The constructors from JSON need an id and fill in the rest with defaults, but a field that is
// present with the wrong type is refused, not defaulted.
TEST(ChartPanelBooksTest, ARequestFromThePageTakesItsIdPriceAndLine)
{
    const ChartPanelTicket defaulted(Json{{"ticketId", "T-1"}});
    EXPECT_EQ(defaulted.type, QStringLiteral("TP"));
    EXPECT_DOUBLE_EQ(defaulted.price, 0);
    EXPECT_EQ(defaulted.side, mds::OrderSide::na);
    EXPECT_EQ(defaulted.digit, std::nullopt);
    const ChartPanelTicket stop(Json{{"ticketId", "T-2"}, {"price", 1.25}, {"type", "SL"}});
    EXPECT_EQ(stop.type, QStringLiteral("SL"));
    EXPECT_DOUBLE_EQ(stop.price, 1.25);
    const ChartPanelOrder order(Json{{"orderId", "C-1"}, {"price", 2}});
    EXPECT_EQ(order.id, QStringLiteral("C-1"));
    EXPECT_DOUBLE_EQ(order.price, 2);
    EXPECT_EQ(order.orderType, mds::OrderType::na);

    // In order: null, an array, no id, an id that is a number, an empty id, and a price given as
    // text.
    for (const Json &bad : {Json(), Json::array(), Json{{"price", 1}}, Json{{"orderId", 5}}, Json{{"orderId", ""}},
                            Json{{"orderId", "C"}, {"price", "1"}}}) {
        SCOPED_TRACE(bad.dump());
        // The braces matter: as a statement, ChartPanelOrder(bad) would declare a new variable
        // called bad instead of converting the JSON.
        EXPECT_THROW(ChartPanelOrder{bad}, std::invalid_argument);
    }
    EXPECT_THROW(ChartPanelTicket(Json{{"ticketId", "T"}, {"type", 1}}), std::invalid_argument);
}

} // namespace
