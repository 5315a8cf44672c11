#pragma once

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <functional>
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
    // The size text of a quantity by the trader's lot setting, given the symbol's lot size
    // (none without a symbol); the order entry's rule, handed in by whoever builds the lines.
    using QuantityText = std::function<QString(std::optional<double> lotSize, double quantity)>;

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

    ChartPanelTicket() = default;
    // A request from the page: {"ticketId" (text, required), "price" (number), "type" (text)}.
    // Throws std::invalid_argument when value is no object, the id is missing or a field has
    // the wrong type.
    explicit ChartPanelTicket(const Json &value);

    // An open ticket's line: at its open price, with the summary's levels when it has a summary,
    // all rounded to the symbol's price decimals; the size text empty without quantityText.
    static ChartPanelTicket from(const mds::Ticket &ticket, const QuantityText &quantityText = {});

    Json toJson() const override;  // adds "ticketId", "sl", "tp"
};

struct ChartPanelOrder final : ChartPanelBooks
{
    mds::OrderType orderType = mds::OrderType::na;

    ChartPanelOrder() = default;
    // A request from the page: {"orderId" (text, required), "price" (number)}. Throws
    // std::invalid_argument when value is no object, the id is missing or a field has the wrong
    // type.
    explicit ChartPanelOrder(const Json &value);

    // A pending order's line: a stop order at its stop price, any other at its order price,
    // rounded to the symbol's price decimals; the size text empty without quantityText.
    static ChartPanelOrder from(const mds::Order &order, const QuantityText &quantityText = {});

    Json toJson() const override;  // adds "orderId", "type"
};
