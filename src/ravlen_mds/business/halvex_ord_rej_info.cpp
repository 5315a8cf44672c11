/*
 * Collects the details of a cancel or replace reject and writes them out as JSON. The from reader
 * takes the fields from one flat map, while fromMT gets just the account and the reason, from a
 * nested request and the error info. Fields not found keep their defaults.
 */
#include "ravlen_mds/business/halvex_ord_rej_info.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/value_readers.h"

namespace mds {

namespace {

// An absent text becomes null, while an empty one stays an empty string.
Json toJsonValue(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

} // namespace

HalvexOrdRejInfo HalvexOrdRejInfo::from(const Json &map)
{
    HalvexOrdRejInfo info;
    info.cxlRejRespTo = records::optionalText(map, "cxlRejRespTo");
    info.clOrdId = records::text(map, "clOrdId");
    info.origClOrdId = records::optionalText(map, "origClOrdId");
    info.txTime = records::text(map, "txTime");
    info.ordId = records::optionalText(map, "ordId");
    info.acct = records::text(map, "acct");
    info.cxlRejRsn = records::optionalText(map, "cxlRejRsn");
    return info;
}

HalvexOrdRejInfo HalvexOrdRejInfo::fromMT(const Json &reject, const HalvexErrInfo &errInfo)
{
    HalvexOrdRejInfo info;
    const Json *reference = records::valueAt(reject, "ReferenceMsg");
    // The account is taken only from a referenced message whose "MT" is "OrdReq"; for other
    // messages it stays empty.
    if (reference && reference->is_object() && getStr(*reference, "MT", {}) == QLatin1String("OrdReq")) {
        const Json *request = records::valueAt(*reference, "RequestInfo");
        if (request)
            info.acct = getStr(*request, "login", {});
    }
    info.cxlRejRsn = errInfo.desc;
    return info;
}

// All eight keys are written each time, so a reader can rely on their presence.
Json HalvexOrdRejInfo::toJson() const
{
    return Json{{"cxlRejRespTo", toJsonValue(cxlRejRespTo)}, {"ordStatus", toJsonValue(ordStatus)},
                {"clOrdId", clOrdId.toStdString()},          {"origClOrdId", toJsonValue(origClOrdId)},
                {"txTime", txTime.toStdString()},            {"ordId", toJsonValue(ordId)},
                {"acct", acct.toStdString()},                {"cxlRejRsn", toJsonValue(cxlRejRsn)}};
}

} // namespace mds
