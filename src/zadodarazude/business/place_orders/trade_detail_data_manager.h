#pragma once

#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/data/trade_button_status_model.h"
#include "business/place_orders/place_orders_view_model.h"
#include "foundation/utils/observable.h"

#include <map>
#include <vector>

class TradeDetailDataModel;

// The view model of the order ticket: its tabs (market, limit, stop, and threshold on servers
// that trade net positions), their side buttons' state, and the starting values of every tab's
// items. The main window's order ticket view model is one. UI thread.
class TradeDetailDataManager : public PlaceOrdersViewModel
{
public:
    static inline const QString kModule = QStringLiteral("TradeDetail");

    explicit TradeDetailDataManager(const QString &symbolName, const QString &module = kModule);
    ~TradeDetailDataManager() override;

    std::vector<BehaviorType> behaviorTypes;
    Observable<std::map<BehaviorType, TradeButtonStatusModel>> buttonStatus;

    // The registered state object; null once cleared.
    TradeDetailDataModel *tradeDetailDataModel() const;

    // Starting values of every tab's items: the last traded size or 1, good till cancelled with
    // partial fills, no stop loss or take profit, the mid price for limit and stop prices and the
    // bounds a price increment outside the quote. Prices stay as they are while the symbol has
    // no market watch row or no quote.
    void initPlaceOrdersItems(const QString &symbolName);

    // The ticket trades symbol from now on: the title follows and its listeners hear of it.
    virtual void onSymbolChanged(const QString &symbol) { setTitle(symbol); }

protected:
    struct DeferredSetUp {};
    // For a subclass with a state object of its own: it runs setUp from its constructor.
    TradeDetailDataManager(const QString &symbolName, const QString &module, DeferredSetUp);
    void setUp(const QString &symbolName);

    PlaceOrdersObserver *addStateInstance(const QString &symbolName, std::optional<BehaviorType> behavior,
                                          std::optional<mds::OrderType> orderType) override;
};
