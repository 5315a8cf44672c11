#include "business/place_orders/data/place_orders_item_model.h"

#include <cmath>

double PlaceOrdersItemModel::doubleValue() const
{
    if (!content)
        return 0;
    QString text = *content;
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}
