#include "business/books/transact_message_model.h"

#include "foundation/utils/string_utils.h"

#include <ravlen_mds/util/util.h>

#include <cmath>

QString TransactMessageModel::message() const
{
    return _currency + QLatin1Char(' ') + StringUtils::getDecimalPrice(std::fabs(_amount), _decimals.value_or(6));
}

QString TransactMessageModel::time() const
{
    QDateTime parsed;
    try {
        parsed = mds::Util::parseTime(Json(QString(_txTime).remove(QLatin1Char('/')).toStdString()));
    } catch (const std::exception &) {
        // A time text the server garbled shows as the epoch of "never" rather than losing the row.
        parsed = mds::Util::dt0();
    }
    return parsed.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

TradeEventType TransactMessageModel::tradeEventType() const
{
    return tradeEventTypeFrom(_amount >= 0 ? QStringLiteral("Deposit") : QStringLiteral("Withdrawal"));
}
