#include "business/chart/chart_panel_books.h"

#include "foundation/utils/number_util.h"

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/ticket.h>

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

// The quantity text stays empty until the books' size text (lots or quantity, as the trader
// chose) is there to fill it.
ChartPanelTicket ChartPanelTicket::from(const mds::Ticket &ticket)
{
    ChartPanelTicket line;
    line.id = ticket.tktId;
    line.side = ticket.side;
    line.setPriceWithPx(decimalsOf(ticket.symbol), ticket.openPrice);
    const int decimals = line.digit.value_or(6);
    line.sl = DoubleFit::precision(ticket.summary ? ticket.summary->sl : ticket.sl, decimals);
    line.tp = DoubleFit::precision(ticket.summary ? ticket.summary->tp : ticket.tp, decimals);
    return line;
}

ChartPanelOrder ChartPanelOrder::from(const mds::Order &order)
{
    ChartPanelOrder line;
    line.id = order.clOrdId;
    line.side = order.side;
    line.orderType = order.type;
    line.setPriceWithPx(decimalsOf(order.symbol), order.type == mds::OrderType::stop ? order.stopPx : order.px);
    return line;
}
