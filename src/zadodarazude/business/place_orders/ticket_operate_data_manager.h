#pragma once

#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/data/place_orders_data_model.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/place_orders_view_model.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/business/ticket.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace mds {
struct MarketData;
}

// The view model of an open ticket's modify page: it fills the page's items from the ticket,
// checks a new stop loss and take profit against the live price and sends them to the pools.
// Its static modifyTicket is also the road of a stop-loss or take-profit line dragged on a
// chart, which passes the new values directly. The request goes under the account of the
// moment of the check. UI thread.
class TicketOperateDataManager : public PlaceOrdersViewModel
{
public:
    // The state object of the page: the order ticket's observer for the symbol and the
    // behaviour; every quote of the symbol tells its listeners, so the page shows live prices.
    class OrdersOperateModel final : public PlaceOrdersObserver
    {
    public:
        OrdersOperateModel(const QString &symbolName, std::optional<BehaviorType> behavior)
            : PlaceOrdersObserver(symbolName, behavior, std::nullopt)
        {
        }
        bool onMarketDataUpdated(const mds::MarketData &quote) override;
    };

    static inline const QString kModule = QStringLiteral("Ticket Modify");

    TicketOperateDataManager(QWidget *context, const mds::Ticket &ticket, const QString &tagPrefix,
                             const QString &symbolCode, BehaviorType behavior,
                             PlaceOrdersSession *session = PlaceOrdersSession::filled());
    ~TicketOperateDataManager() override;

    QPointer<QWidget> context;
    mds::Ticket ticket;
    // For the page's own use.
    Observable<bool> panelEnabled{true};

    // The registered state object; null once cleared.
    OrdersOperateModel *operateModel() const;

    bool ticketModifyAction(PlaceOrdersCallBack callback = {});

    // False when a check refused the values (the reason shown); true otherwise, also when the
    // symbol has no market watch row and nothing was sent. The items, when given, override sL
    // and tP. A stop loss and take profit both 0 remove them.
    static bool modifyTicket(const mds::Ticket &ticket, PlaceOrdersCallBack callback,
                             const PlaceOrdersItemList &items, double sL = 0, double tP = 0,
                             PlaceOrdersSession *session = PlaceOrdersSession::filled());

    void clear() override;

protected:
    PlaceOrdersObserver *addStateInstance(const QString &symbolName, std::optional<BehaviorType> behavior,
                                          std::optional<mds::OrderType> orderType) override;
    void removeStateInstance() override;

private:
    void prefill();

    PlaceOrdersSession *_session;
};
