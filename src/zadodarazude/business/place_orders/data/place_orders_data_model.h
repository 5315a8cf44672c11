#pragma once

#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/data/place_orders_item_model.h"

#include <ravlen_mds/business/order_enums.h>

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using PlaceOrdersItemList = std::vector<std::shared_ptr<PlaceOrdersItemModel>>;

// The inputs of one order form: a list of items per key, built once from the server kind of the
// moment it is made (the own server's forms add slippage, time in force and partial fills). The
// form sets its behaviour and order type before it builds a page, and the page reads the list of
// its key. Every item is an object of its own: no two keys and no two data models share one.
// UI thread.
class PlaceOrdersDataModel final
{
public:
    // Builds the lists for AppConfigs' server kind now.
    PlaceOrdersDataModel();
    explicit PlaceOrdersDataModel(int serverKind);

    std::optional<BehaviorType> behaviorType() const { return _behaviorType; }
    void setBehaviorType(std::optional<BehaviorType> type);
    std::optional<mds::OrderType> orderType;

    const std::map<QString, PlaceOrdersItemList> &itemsMap() const { return _itemsMap; }

    // The key of a behaviour and order type: the empty key (no list) for an order modify of
    // any order type other than market, limit, stop and threshold.
    static QString _getKeyByBehaviorAndOrderType(BehaviorType behavior, std::optional<mds::OrderType> type);
    // The stored items of the pair (the forms change them in place); empty when it has none.
    PlaceOrdersItemList getItemsByBehaviorAndOrderType(BehaviorType behavior,
                                                        std::optional<mds::OrderType> type) const;
    // Empties every list, then the map.
    void clear();

private:
    std::optional<BehaviorType> _behaviorType;
    std::map<QString, PlaceOrdersItemList> _itemsMap;
};
