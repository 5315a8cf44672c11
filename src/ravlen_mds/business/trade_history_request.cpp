/*
 * Reads a trade history page request from a JSON map and writes one as JSON text. The accounts and
 * times may be missing, but the paging and sorting keys must be there.
 */
#include "ravlen_mds/business/trade_history_request.h"

#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

const Json &required(const Json &map, const char *key)
{
    const Json *value = records::valueAt(map, key);
    if (!value)
        throw ReadError(std::string("trade history request lacks \"") + key + "\"");
    return *value;
}

} // namespace

TradeHistoryRequest TradeHistoryRequest::from(const Json &map)
{
    TradeHistoryRequest request;
    const Json *start = records::valueAt(map, "startTime");
    const Json *end = records::valueAt(map, "endTime");
    request.startTime = Util::parseTime(start ? *start : Json());
    request.endTime = Util::parseTime(end ? *end : Json());
    // A missing list, or a value that is no array, leaves the accounts empty. Elements need not be
    // texts: the number 12 becomes "12".
    if (const Json *accounts = records::valueAt(map, "acctList"); accounts && accounts->is_array()) {
        for (const Json &account : *accounts)
            request.acctList.append(Util::textForm(account));
    }
    // These calls only check presence, so that a missing key throws an error naming it before its
    // value is read.
    required(map, "fetchOffset");
    required(map, "fetchCnt");
    required(map, "sorting");
    request.fetchOffset = records::integer(map, "fetchOffset");
    request.fetchCnt = records::integer(map, "fetchCnt");
    request.sorting = records::text(map, "sorting");
    return request;
}

QString TradeHistoryRequest::toString() const
{
    Json accounts = Json::array();
    for (const QString &account : acctList)
        accounts.push_back(account.toStdString());
    // The text is joined by hand, which fixes the order of the keys. The account list is dumped
    // with bad UTF-8 replaced, since the default handler would throw on it.
    return QStringLiteral("{\"startTime\":") + jsonQuoted(Util::formatTime(startTime, false))
        + QStringLiteral(",\"endTime\":") + jsonQuoted(Util::formatTime(endTime, false))
        + QStringLiteral(",\"fetchOffset\":") + QString::number(fetchOffset)
        + QStringLiteral(",\"fetchCnt\":") + QString::number(fetchCnt)
        + QStringLiteral(",\"acctList\":")
        + QString::fromStdString(accounts.dump(-1, ' ', false, Json::error_handler_t::replace))
        + QStringLiteral(", \"sorting\":") + jsonQuoted(sorting) + QLatin1Char('}');
}

} // namespace mds
