#include "business/chart/chart_panel_books.h"

#include "foundation/utils/number_util.h"

namespace {

// The enum value's own name, as the page reads it ("buy", "limit").
QString valueName(const QString &textForm)
{
    return textForm.mid(textForm.indexOf(QLatin1Char('.')) + 1);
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
