/*
 * Reads a symbol's margin and lot size out of a reply, taking each field only when it is a finite
 * JSON number; a number sent as text counts as absent.
 */
#include "business/place_orders/data/symbol_setting_model.h"

#include <cmath>

namespace {

std::optional<double> numberOf(const Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

SymbolSettingModel SymbolSettingModel::fromData(const Json &data)
{
    SymbolSettingModel model;
    if (!data.is_object())
        return model;
    const auto symbol = data.find("Symbol");
    const Json &record = symbol != data.end() && symbol->is_object() ? *symbol : data;
    model.initialMargin = numberOf(record, "InitialMargin");
    // The second spelling is tried whenever the first gave no number, even if it was present; a
    // margin of 0 counts as found.
    if (!model.initialMargin)
        model.initialMargin = numberOf(record, "Initial_Margin");
    if (const std::optional<double> lots = numberOf(record, "Lot_Size"))
        model.lotSize = int(std::llround(*lots));
    return model;
}
