#include "business/chart/chart_panel_books.h"

#include "foundation/utils/number_util.h"

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/ticket.h>

#include <stdexcept>

namespace {

// The enum value's own name, as the page reads it ("buy", "limit").
QString valueName(const QString &textForm)
{
    return textForm.mid(textForm.indexOf(QLatin1Char('.')) + 1);
}

// The symbol's price decimals; none without a symbol.
std::optional<int> decimalsOf(const mds::SymbolPtr &symbol)
{
    return symbol ? std::optional<int>(symbol->priceDecimals) : std::nullopt;
}

std::optional<double> lotSizeOf(const mds::SymbolPtr &symbol)
{
    return symbol ? std::optional<double>(symbol->lotSize) : std::nullopt;
}

// The request's id; the page's requests always name the line.
QString requestId(const Json &value, const char *key)
{
    if (!value.is_object())
        throw std::invalid_argument("the request's value is no object");
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string() || it->get<std::string>().empty())
        throw std::invalid_argument(std::string("the request has no text ") + key);
    return QString::fromStdString(it->get<std::string>());
}

std::optional<double> requestPrice(const Json &value)
{
    const auto it = value.find("price");
    if (it == value.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw std::invalid_argument("the request's price is no number");
    return it->get<double>();
}

} // namespace

QString toString(ChartPanelBooksAction value)
{
    static const char *const names[] = {"na", "modifyOrder", "cancelOrder", "modifyTicket", "closeTicket"};
    return QStringLiteral("ChartPanelBooksAction.") + QLatin1String(names[int(value)]);
}

void ChartPanelBooks::setPriceWithPx(std::optional<int> decimals, double value)
{
    digit = decimals;
    price = DoubleFit::precision(value, decimals.value_or(6));
}

Json ChartPanelBooks::toJson() const
{
    return Json{{"side", valueName(mds::toString(side)).toStdString()},
                {"price", price},
                {"digit", digit.value_or(6)},
                {"quantity", quantity.toStdString()}};
}

Json ChartPanelTicket::toJson() const
{
    Json json = ChartPanelBooks::toJson();
    json["ticketId"] = id.toStdString();
    json["sl"] = sl;
    json["tp"] = tp;
    return json;
}

Json ChartPanelOrder::toJson() const
{
    Json json = ChartPanelBooks::toJson();
    json["orderId"] = id.toStdString();
    json["type"] = valueName(mds::toString(orderType)).toStdString();
    return json;
}

ChartPanelTicket::ChartPanelTicket(const Json &value)
{
    id = requestId(value, "ticketId");
    price = requestPrice(value).value_or(0);
    if (const auto it = value.find("type"); it != value.end() && !it->is_null()) {
        if (!it->is_string())
            throw std::invalid_argument("the request's type is no text");
        type = QString::fromStdString(it->get<std::string>());
    }
}

ChartPanelOrder::ChartPanelOrder(const Json &value)
{
    id = requestId(value, "orderId");
    price = requestPrice(value).value_or(0);
}

ChartPanelTicket ChartPanelTicket::from(const mds::Ticket &ticket, const QuantityText &quantityText)
{
    ChartPanelTicket line;
    line.id = ticket.tktId;
    line.side = ticket.side;
    line.setPriceWithPx(decimalsOf(ticket.symbol), ticket.openPrice);
    if (quantityText)
        line.quantity = quantityText(lotSizeOf(ticket.symbol), ticket.openQty);
    const int decimals = line.digit.value_or(6);
    line.sl = DoubleFit::precision(ticket.summary ? ticket.summary->sl : ticket.sl, decimals);
    line.tp = DoubleFit::precision(ticket.summary ? ticket.summary->tp : ticket.tp, decimals);
    return line;
}

ChartPanelOrder ChartPanelOrder::from(const mds::Order &order, const QuantityText &quantityText)
{
    ChartPanelOrder line;
    line.id = order.clOrdId;
    line.side = order.side;
    if (quantityText)
        line.quantity = quantityText(lotSizeOf(order.symbol), order.ordQty);
    line.orderType = order.type;
    line.setPriceWithPx(decimalsOf(order.symbol), order.type == mds::OrderType::stop ? order.stopPx : order.px);
    return line;
}
