#pragma once

#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <optional>

namespace mds {

// The details of an order cancel or replace reject, for the order notices.
struct HalvexOrdRejInfo
{
    std::optional<QString> cxlRejRespTo;
    std::optional<QString> ordStatus;  // the server never fills it
    QString clOrdId;
    std::optional<QString> origClOrdId;
    QString txTime;
    std::optional<QString> ordId;
    QString acct;
    std::optional<QString> cxlRejRsn;

    // From the "OrdCxlRej" map of the own server. Throws ReadError on a non-text value.
    static HalvexOrdRejInfo from(const Json &map);
    // From a MetaTrader "Reject" map and its error info.
    static HalvexOrdRejInfo fromMT(const Json &reject, const HalvexErrInfo &errInfo);

    Json toJson() const;
};

} // namespace mds
