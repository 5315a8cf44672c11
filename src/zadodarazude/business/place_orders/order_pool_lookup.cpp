/*
 * Each lookup goes through pools(), which finds the order and position pools of whichever client
 * the session holds at that moment. Nothing is kept between calls, so a change of client takes
 * effect at the next one. A missing session, a missing client or an unsuitable ams() object all
 * read as not found.
 */
#include "business/place_orders/order_pool_lookup.h"

#include "business/place_orders/place_orders_session.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

namespace {

ams::RavlenAMS *pools()
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    mds::RavlenClientBiz *biz = session ? session->current().client.data() : nullptr;
    // The cast also gives null when ams() is of another class, so callers need to test only this
    // one pointer.
    return biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
}

} // namespace

std::optional<mds::Ticket> OrderPoolLookup::ticketOf(const QString &account, const QString &ticketId)
{
    ams::RavlenAMS *ams = pools();
    if (!ams || ticketId.isEmpty())
        return std::nullopt;
    // The pool hands out a pointer to its ticket; dereferencing it into the optional makes the
    // caller's copy.
    if (const mds::Ticket *ticket = ams->positionPool().getTicket(account, ticketId))
        return *ticket;
    return std::nullopt;
}

bool OrderPoolLookup::holdsTicket(const QString &account, const QString &ticketId)
{
    ams::RavlenAMS *ams = pools();
    return ams && !ticketId.isEmpty() && ams->positionPool().isContainedTicket(account, ticketId);
}

std::optional<mds::Order> OrderPoolLookup::orderOf(const QString &account, const QString &clOrdId)
{
    ams::RavlenAMS *ams = pools();
    if (!ams || clOrdId.isEmpty())
        return std::nullopt;
    return ams->orderPool().getOrder(account, clOrdId);
}

std::optional<mds::Order> OrderPoolLookup::replaceOrCancelOrderOf(const QString &account, const QString &clOrdId)
{
    ams::RavlenAMS *ams = pools();
    if (!ams || clOrdId.isEmpty())
        return std::nullopt;
    return ams->orderPool().getReplaceAndCancelOrder(account, clOrdId);
}
