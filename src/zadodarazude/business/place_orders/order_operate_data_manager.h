#pragma once

#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/data/place_orders_data_model.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/place_orders_view_model.h"

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/order_enums.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class SymbolModel;

namespace mds {
class QuoteFreshnessTracker;
}

// The view model of a working order's modify pages (market, limit-stop and threshold): it fills
// the pages' items from the order for every type the trader may switch to, checks an edit, and
// sends the changed order to the pools as a cancel-replace. Its static modifyOrder is also the
// road of an order line dragged on a chart, which hands in a changed copy without items.
//
// The account an edit goes under is captured at its check: a confirmation answered after the
// session changed sends nothing. UI thread.
class OrderOperateDataManager : public PlaceOrdersViewModel
{
public:
    // The state object of a modify page: the order ticket's observer for the symbol, the
    // behaviour orderModify and the page's order type.
    class OrdersOperateModel final : public PlaceOrdersObserver
    {
    public:
        OrdersOperateModel(const QString &symbolName, std::optional<mds::OrderType> orderType)
            : PlaceOrdersObserver(symbolName, BehaviorType::orderModify, orderType)
        {
        }
    };

    // The tag prefixes of the pages: limit-stop and threshold, and market.
    static inline const QString kModule = QStringLiteral("Order Operate");
    static inline const QString kMarketModule = QStringLiteral("Order Operate market");

    OrderOperateDataManager(QWidget *context, const mds::Order &order, const QString &tagPrefix,
                            const QString &symbolCode, std::optional<mds::OrderType> orderType,
                            PlaceOrdersSession *session = PlaceOrdersSession::filled());
    ~OrderOperateDataManager() override;

    QPointer<QWidget> context;
    mds::Order order;
    // The types offered and their behaviours: market, limit, stop, and threshold where the
    // account trades net positions.
    std::vector<mds::OrderType> orderTypes;
    std::vector<BehaviorType> behaviors;

    // The registered state object; null once cleared.
    OrdersOperateModel *operateModel() const;

    // Checks and sends the edit on the items of the state object's order type.
    bool modifyAction(PlaceOrdersCallBack callback = {});

    // False when a check refused the edit (its reason shown); true otherwise, also when the
    // symbol has no market watch row and nothing was sent. Without items the order goes as it
    // is (a dragged line). The session and tracker are the composition's unless given.
    static bool modifyOrder(const mds::Order &order, PlaceOrdersCallBack callback,
                            std::optional<mds::OrderType> orderType, const PlaceOrdersItemList &items,
                            PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                            mds::QuoteFreshnessTracker *tracker = nullptr);
    // Sends a changed order under the session of this moment.
    static void commitModifyOrder(const mds::Order &order, PlaceOrdersCallBack callback = {},
                                  PlaceOrdersSession *session = PlaceOrdersSession::filled());
    // Sends a changed order under a captured session.
    static void commitModifyOrder(const mds::Order &order, PlaceOrdersCallBack callback,
                                  const OrderSessionSnapshot &captured);

    // The order the items make of it, or none when a check refused it (its reason shown). The
    // row is the symbol's market watch row; serverKind 0 is the platform's own server.
    static std::optional<mds::Order> buildModifiedOrder(const mds::Order &order,
                                                        std::optional<mds::OrderType> orderType,
                                                        const PlaceOrdersItemList &items, const SymbolModel &row,
                                                        bool tradeByLots, int serverKind);

    void clear() override;

protected:
    PlaceOrdersObserver *addStateInstance(const QString &symbolName, std::optional<BehaviorType> behavior,
                                          std::optional<mds::OrderType> orderType) override;
    void removeStateInstance() override;

private:
    void prefill();

    PlaceOrdersSession *_session;
};
