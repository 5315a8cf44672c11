/*
 * Compares a captured session with the present one; a captured client since deleted matches
 * nothing.
 */
#include "business/place_orders/place_orders_session.h"

#include <ravlen_mds/business/basic_biz_handler.h>

bool OrderSessionSnapshot::sameAs(const OrderSessionSnapshot &now) const
{
    return client && now.client == client && !client->basicBiz()->stopped() && now.account == account
           && now.token == token;
}
