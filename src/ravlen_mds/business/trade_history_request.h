#pragma once

#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace mds {

// A page of the trade history of some accounts, as the books and trade messages ask for it.
struct TradeHistoryRequest
{
    QStringList acctList;
    QDateTime startTime;
    QDateTime endTime;
    qint64 fetchOffset = 0;
    qint64 fetchCnt = 0;
    QString sorting;

    // Throws ReadError when "fetchOffset", "fetchCnt" or "sorting" is missing or of another kind.
    static TradeHistoryRequest from(const Json &map);
    // The request text; every text value is a JSON string.
    QString toString() const;
};

} // namespace mds
