/*
 * Converts a request confirmation between JSON and its struct. The nested trade is required and
 * read by Trade itself; the other keys are optional. Integer and text keys are read strictly
 * through the record readers, while the reals go through the lenient _toDouble. Missing values are
 * written as null, which reads back as missing.
 */
#include "ravlen_mds/business/req_confirm_info.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

// valueAt has already folded null into missing, so _toDouble sees real values here.
std::optional<double> real(const Json &map, const char *key)
{
    const Json *value = records::valueAt(map, key);
    return value ? ReqConfirmInfo::_toDouble(*value) : std::nullopt;
}

Json orNull(const std::optional<double> &value) { return value ? Json(*value) : Json(); }
Json orNull(const std::optional<qint64> &value) { return value ? Json(*value) : Json(); }
Json orNull(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(); }

} // namespace

std::optional<double> ReqConfirmInfo::_toDouble(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return value.get<double>();
    // A text such as "12.5" is accepted as 12.5, so a real sent as text does not fail the message.
    return Util::parseDoubleText(Util::textForm(value));
}

ReqConfirmInfo ReqConfirmInfo::fromJson(const Json &map)
{
    // The one key that must be there: missing, null and a value of another kind all throw, before
    // anything else is read.
    const Json *trade = records::valueAt(map, "trade");
    if (!trade || !trade->is_object())
        throw ReadError("\"trade\" of a request confirmation is not a map");
    ReqConfirmInfo info;
    info.trade = Trade::fromJson(*trade);
    info.balance = real(map, "balance");
    info.manager = records::optionalInteger(map, "manager");
    info.id = records::optionalInteger(map, "id");
    info.time = records::optionalInteger(map, "time");
    info.credit = real(map, "credit");
    info.login = records::optionalInteger(map, "login");
    info.prices0 = real(map, "prices0");
    info.group = records::optionalText(map, "group");
    info.prices1 = real(map, "prices1");
    return info;
}

Json ReqConfirmInfo::toJson() const
{
    return Json{{"trade", trade.toJson()}, {"balance", orNull(balance)}, {"manager", orNull(manager)},
                {"id", orNull(id)},        {"time", orNull(time)},       {"credit", orNull(credit)},
                {"login", orNull(login)},  {"prices0", orNull(prices0)}, {"group", orNull(group)},
                {"prices1", orNull(prices1)}};
}

} // namespace mds
