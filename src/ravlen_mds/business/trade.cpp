/*
 * Reads a MetaTrader trade from a JSON map and writes it back. A field the map lacks stays empty
 * in the trade, so a missing price and a price of 0 remain distinct, and toJson writes the empty
 * one as null instead of leaving its key out.
 */
#include "ravlen_mds/business/trade.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/req_confirm_info.h"

namespace mds {

namespace {

std::optional<double> real(const Json &map, const char *key)
{
    const Json *value = records::valueAt(map, key);
    return value ? ReqConfirmInfo::_toDouble(*value) : std::nullopt;
}

template <class T>
Json orNull(const std::optional<T> &value)
{
    if (!value)
        return Json();
    // Json cannot be built from a QString, so texts go through std::string; the branch is chosen
    // at compile time, as the numeric types have no toStdString.
    if constexpr (std::is_same_v<T, QString>)
        return Json(value->toStdString());
    else
        return Json(*value);
}

} // namespace

Trade Trade::fromJson(const Json &map)
{
    Trade trade;
    trade.symbol = records::optionalText(map, "symbol");
    trade.orderBy = records::optionalInteger(map, "orderby");
    trade.type = records::optionalInteger(map, "type");
    trade.volume = records::optionalInteger(map, "volume");
    trade.crc = records::optionalInteger(map, "crc");
    trade.price = real(map, "price");
    trade.sl = real(map, "sl");
    trade.comment = records::optionalText(map, "comment");
    trade.expiration = records::optionalInteger(map, "expiration");
    trade.cmd = records::optionalInteger(map, "cmd");
    trade.tp = real(map, "tp");
    trade.ieDeviation = records::optionalInteger(map, "ie_deviation");
    trade.order = records::optionalInteger(map, "order");
    // Derived from the expiration, not read from "tif": missing and 0 both give GTC, and
    // 1700000000 gives na.
    trade.tif = trade.expiration.value_or(0) == 0 ? TimeInForce::GTC : TimeInForce::na;
    return trade;
}

Json Trade::toJson() const
{
    return Json{{"symbol", orNull(symbol)},   {"orderby", orNull(orderBy)}, {"type", orNull(type)},
                {"volume", orNull(volume)},   {"crc", orNull(crc)},         {"price", orNull(price)},
                {"sl", orNull(sl)},           {"comment", orNull(comment)}, {"expiration", orNull(expiration)},
                {"cmd", orNull(cmd)},         {"tp", orNull(tp)},           {"ie_deviation", orNull(ieDeviation)},
                {"order", orNull(order)},     {"tif", position(tif)}};
}

} // namespace mds
