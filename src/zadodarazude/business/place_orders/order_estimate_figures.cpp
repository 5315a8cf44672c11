/*
 * Estimates reach the account in steps: the session gives the client, the client gives its pools,
 * and the pools give the account whose settlement currency is read. A gap at any step ends in a
 * null pointer or the fallback currency. Quantities and figure texts need no session.
 */
#include "business/place_orders/order_estimate_figures.h"

#include "business/place_orders/place_orders_session.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol.h>

#include <cmath>

double OrderEstimateFigures::quantityOf(double lots, const mds::Symbol &symbol)
{
    // A lot size of 0 counts as 1, so 2.5 lots stay 2.5 before rounding instead of becoming 0.
    const double lotSize = symbol.lotSize == 0 ? 1 : symbol.lotSize;
    return DoubleFit::precision(lots * lotSize, symbol.qtyDecimals);
}

QString OrderEstimateFigures::accountCurrency(const PlaceOrdersSession *session)
{
    static const QString fallback = QStringLiteral("USD");
    ams::RavlenAMS *ams = pools(session);
    if (!ams)
        return fallback;
    const QString account = session->current().account;
    const mds::AccountInfo *info = account.isEmpty() ? nullptr : ams->getAccountInfo(account);
    return info && !info->setting.settlCurrency.isEmpty() ? info->setting.settlCurrency : fallback;
}

QString OrderEstimateFigures::figureText(double value)
{
    return StringUtils::getDecimalPrice(std::isfinite(value) ? value : 0, 2);
}

ams::RavlenAMS *OrderEstimateFigures::pools(const PlaceOrdersSession *session)
{
    mds::RavlenClientBiz *biz = session ? session->current().client.data() : nullptr;
    // The cast gives null when the client's ams is of another type, so a caller checks for null
    // even when the session has a client.
    return biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
}
