#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QPointer>
#include <QString>

// The signed-in session an order goes under, as the place-order command captures it at its
// check: a "yes" given later sends under this account or not at all.
struct OrderSessionSnapshot {
    QPointer<mds::RavlenClientBiz> client;  // null: no service client
    QString account;
    QString token;  // the platform session token: a new sign-in changes it

    // Whether now is still the session captured here: the same service client, not stopped,
    // the same account and token.
    bool sameAs(const OrderSessionSnapshot &now) const;
};

// What the place-order command needs of the signed-in session and the account's preferences;
// the composition (app/) reads them from the session it owns. UI thread.
class PlaceOrdersSession : public ContextSlot<PlaceOrdersSession>
{
public:
    virtual ~PlaceOrdersSession() = default;
    // The service client, the signed-in account and its token as they stand now.
    virtual OrderSessionSnapshot current() const = 0;
    // The account wants orders confirmed and this device does not suppress it.
    virtual bool isOrderConfirm() = 0;
    // Sizes are entered in lots (else in quantity).
    virtual bool isTradeByLots() = 0;
};
