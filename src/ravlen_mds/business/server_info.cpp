/*
 * Derives the server settings from the different messages that carry them. The platform's own
 * server uses the Json constructor; the MetaTrader kinds share fromMT, which fixes ticket mode and
 * takes the zone from "ConCommon", and then adjust the offset. Zones end up in minutes, with
 * daylight saving added as one more hour.
 */
#include "server_info.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/util.h"

namespace mds {

ExecutionMode executionModeFrom(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return ExecutionMode::na;
    if (text->compare(QLatin1String("ticket"), Qt::CaseInsensitive) == 0) return ExecutionMode::ticket;
    if (text->compare(QLatin1String("position"), Qt::CaseInsensitive) == 0) return ExecutionMode::position;
    return ExecutionMode::na;
}

ServerInfo::ServerInfo(const Json &map)
{
    // An empty or non-map value leaves the member defaults in place.
    if (!map.is_object() || map.empty()) return;
    // Accepts a flag or an integer, where 1 alone means on. A value of another kind is ignored, so
    // lot trading stays on.
    if (const Json *lot = records::valueAt(map, "EnableLotTrading")) {
        if (lot->is_boolean()) lotTrading = lot->get<bool>();
        else if (lot->is_number_integer()) lotTrading = lot->get<qint64>() == 1;
    }
    // A text of an unknown name gives na, but a value that is no text throws.
    executionMode = executionModeFrom(records::optionalText(map, "srvExecMode"));
    offsetMinutes = int(getInt(map, "srvTz"));
}

ServerInfo ServerInfo::fromMT(const Json &message)
{
    ServerInfo info;
    info.executionMode = ExecutionMode::ticket;
    const Json *common = records::valueAt(message, "ConCommon");
    if (common && common->is_object()) info.offsetMinutes = int(getInt(*common, "timezone"));
    return info;
}

ServerInfo ServerInfo::fromMT4(const Json &message)
{
    ServerInfo info = fromMT(message);
    const Json *common = records::valueAt(message, "ConCommon");
    if (common && common->is_object() && common->contains("daylightcorrection") && common->contains("timezone")) {
        // MT4 sends the zone in hours.
        info.offsetMinutes = int(getInt(*common, "timezone") * 60);
        // Must follow the assignment above, which would otherwise overwrite the added hour: a zone
        // of 2 gives 120, then 180 with daylight saving.
        info._applyMtDaylightCorrection(message);
    }
    return info;
}

ServerInfo ServerInfo::fromMT5(const Json &message)
{
    ServerInfo info = fromMT(message);
    info._applyMtDaylightCorrection(message);
    return info;
}

// Adds to the current offset, so it has to run once, after the zone has been stored. Without a
// "timezone" key there is nothing to correct.
void ServerInfo::_applyMtDaylightCorrection(const Json &message)
{
    const Json *common = records::valueAt(message, "ConCommon");
    if (!common || !common->is_object() || !common->contains("timezone")) return;
    const auto it = common->find("daylightcorrection");
    if (it != common->end() && Util::evalBool(*it)) offsetMinutes += 60;
}

} // namespace mds
