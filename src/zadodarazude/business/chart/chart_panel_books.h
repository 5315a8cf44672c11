#pragma once

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <optional>

namespace mds {
struct Order;
struct Ticket;
} // namespace mds

// What the trader asked of a line on the chart; carried with the line back to the book.
enum class ChartPanelBooksAction { na, modifyOrder, cancelOrder, modifyTicket, closeTicket };
// "ChartPanelBooksAction." and the value's name.
QString toString(ChartPanelBooksAction value);

// One order or ticket line drawn on the chart page: a plain value, made from an order or a
// ticket (from) and sent to the page as JSON.
struct ChartPanelBooks
{
    QString id;  // the ticket id or the order's client order id
    mds::OrderSide side = mds::OrderSide::na;
    double price = 0;
    std::optional<int> digit;  // the symbol's price decimals
    QString quantity;
    ChartPanelBooksAction action = ChartPanelBooksAction::na;

    virtual ~ChartPanelBooks() = default;

    // Keeps the decimals and the price rounded to them (6 when none).
    void setPriceWithPx(std::optional<int> decimals, double value);
    // {"side", "price", "digit", "quantity"} and the kind's own keys, in this order.
    virtual Json toJson() const;

protected:
    ChartPanelBooks() = default;
    ChartPanelBooks(const ChartPanelBooks &) = default;
    ChartPanelBooks &operator=(const ChartPanelBooks &) = default;
};

struct ChartPanelTicket final : ChartPanelBooks
{
    double sl = 0;
    double tp = 0;
    QString type = QStringLiteral("TP");  // in a request from the page, its line: "TP", "SL" or "INVALID"

    // An open ticket's line: at its open price, with the summary's levels when it has a summary,
    // all rounded to the symbol's price decimals.
    static ChartPanelTicket from(const mds::Ticket &ticket);

    Json toJson() const override;  // adds "ticketId", "sl", "tp"
};

struct ChartPanelOrder final : ChartPanelBooks
{
    mds::OrderType orderType = mds::OrderType::na;

    // A pending order's line: a stop order at its stop price, any other at its order price,
    // rounded to the symbol's price decimals.
    static ChartPanelOrder from(const mds::Order &order);

    Json toJson() const override;  // adds "orderId", "type"
};
