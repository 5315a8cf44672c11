#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/symbol.h>

#include <QPointer>
#include <QString>

#include <optional>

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

// What order entry (the place-order command, the execution reports' notices, the request cycle)
// needs of the signed-in session and the account's preferences; the composition (app/) reads
// them from the session it owns. Where the slot is empty there is no session: nothing updates,
// no client, no symbol. UI thread.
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
    // The screens take updates now (signed in, not paused in the background).
    virtual bool canUpdate() const = 0;
    // The sign-in has run to its end (the main window is up).
    virtual bool signInComplete() const = 0;
    // Whether the account trades tickets or net positions.
    virtual mds::ExecutionMode executionMode() const = 0;
    // The signed-in client's symbol of this name (e.g. "EURUSD"), or of this full name (with the
    // server's suffix); null when the list has none.
    virtual mds::SymbolPtr symbolByName(const QString &name) const = 0;
    virtual mds::SymbolPtr symbolByFullName(const QString &fullName) const = 0;
    // The price step of the ticket forms in pips ("price_increment"): 1 until the account's
    // preferences arrive.
    virtual int priceIncrement() const = 0;
    // The signed-in user's margins are figured in retail margin mode (sign-in reply).
    virtual bool retailMarginMode() const = 0;
    // The signed-in user's server refuses orders that would execute at once at the current quote
    // (sign-in reply): the pending-order tickets hold back such orders. A session that does not
    // say guards nothing, as the sign-in reply's default.
    virtual bool guardMarketableOrder() const { return false; }
    // How the back-office sign-in went: none until it has settled.
    virtual std::optional<bool> backOfficeSignedIn() const = 0;
};
