#include "business/place_orders/data/place_orders_item_model.h"

#include <cmath>

double PlaceOrdersItemModel::doubleValue() const
{
    return readDecimal(content).value_or(0);
}

std::optional<double> PlaceOrdersItemModel::readDecimal(const std::optional<QString> &text, bool dropSeparators)
{
    if (!text)
        return std::nullopt;
    QString value = text->trimmed();
    if (dropSeparators)
        value.remove(QLatin1Char(','));
    qsizetype i = value.startsWith(QLatin1Char('-')) ? 1 : 0;
    int digits = 0;
    int points = 0;
    for (; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('.'))
            ++points;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            return std::nullopt;
    }
    // Refuses text such as "-" or ".", which passes the character check without a digit.
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}
