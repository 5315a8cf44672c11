/*
 * Holds the input lists of the order forms in a map filled once by the constructor. A lookup turns
 * a behaviour and an order type into a key and hands back the list stored under it. The returned
 * list shares its items with the map, so text a form writes into an item is there at the next
 * lookup of the same key. After clear() each lookup gives an empty list, since nothing fills the
 * map again.
 */
#include "business/place_orders/data/place_orders_data_model.h"

#include "state/app_configs.h"

#include <initializer_list>

namespace {

using T = PlaceOrdersItemType;

// Creates new items on each call, which is what keeps the quantity of "marketEnter" apart from
// that of "limitEnter": text typed into one form does not show up in another.
PlaceOrdersItemList itemsOf(std::initializer_list<T> types)
{
    PlaceOrdersItemList items;
    items.reserve(types.size());
    for (T type : types)
        items.push_back(std::make_shared<PlaceOrdersItemModel>(type));
    return items;
}

} // namespace

// The server kind is read once here; a change of it afterwards leaves the lists as they are, so a
// form needs a new model to follow it.
PlaceOrdersDataModel::PlaceOrdersDataModel() : PlaceOrdersDataModel(AppConfigs::instance().serverKind) {}

PlaceOrdersDataModel::PlaceOrdersDataModel(int serverKind)
{
    if (serverKind == 0) {
        _itemsMap[QStringLiteral("marketEnter")] = itemsOf({T::quantity, T::slippage, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("limitEnter")] = itemsOf({T::quantity, T::limitPrice, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("stopEnter")] = itemsOf({T::quantity, T::stopPrice, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("orderModifyMarket")] =
            itemsOf({T::orderSide, T::quantity, T::slippage, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("orderModifyLimit")] =
            itemsOf({T::orderSide, T::quantity, T::limitPrice, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("orderModifyStop")] =
            itemsOf({T::orderSide, T::quantity, T::stopPrice, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("orderModifyThreshold")] =
            itemsOf({T::orderSide, T::quantity, T::upperBound, T::lowerBound, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("orderModifyThresholdDesktop")] =
            itemsOf({T::orderSide, T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("threshold")] =
            itemsOf({T::quantity, T::upperBound, T::lowerBound, T::tif, T::partialFills});
        _itemsMap[QStringLiteral("thresholdDesktop")] =
            itemsOf({T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp, T::tif, T::partialFills});
    } else {
        _itemsMap[QStringLiteral("marketEnter")] = itemsOf({T::quantity, T::sl, T::tp});
        _itemsMap[QStringLiteral("limitEnter")] = itemsOf({T::quantity, T::limitPrice, T::sl, T::tp});
        _itemsMap[QStringLiteral("stopEnter")] = itemsOf({T::quantity, T::stopPrice, T::sl, T::tp});
        _itemsMap[QStringLiteral("orderModifyMarket")] = itemsOf({T::orderSide, T::quantity, T::sl, T::tp});
        _itemsMap[QStringLiteral("orderModifyLimit")] = itemsOf({T::orderSide, T::quantity, T::limitPrice, T::sl, T::tp});
        _itemsMap[QStringLiteral("orderModifyStop")] = itemsOf({T::orderSide, T::quantity, T::stopPrice, T::sl, T::tp});
        _itemsMap[QStringLiteral("orderModifyThreshold")] =
            itemsOf({T::orderSide, T::quantity, T::upperBound, T::lowerBound});
        _itemsMap[QStringLiteral("orderModifyThresholdDesktop")] =
            itemsOf({T::orderSide, T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp});
        _itemsMap[QStringLiteral("threshold")] = itemsOf({T::quantity, T::upperBound, T::lowerBound});
        _itemsMap[QStringLiteral("thresholdDesktop")] =
            itemsOf({T::quantity, T::upperBound, T::lowerBound, T::sl, T::tp});
    }
    // These three lists do not depend on the server kind, so they stand outside the branch.
    _itemsMap[QStringLiteral("ticketModify")] = itemsOf({T::orderSide, T::quantity, T::openPrice, T::sl, T::tp});
    _itemsMap[QStringLiteral("ticketClose")] = itemsOf({T::orderSide, T::quantity});
    _itemsMap[QStringLiteral("positionClose")] = itemsOf({T::orderSide, T::quantity});
}

void PlaceOrdersDataModel::setBehaviorType(std::optional<BehaviorType> type)
{
    if (_behaviorType != type)
        _behaviorType = type;
}

QString PlaceOrdersDataModel::_getKeyByBehaviorAndOrderType(BehaviorType behavior, std::optional<mds::OrderType> type)
{
    switch (behavior) {
    case BehaviorType::marketEnter: return QStringLiteral("marketEnter");
    case BehaviorType::limitEnter: return QStringLiteral("limitEnter");
    case BehaviorType::stopEnter: return QStringLiteral("stopEnter");
    case BehaviorType::orderModify:
        // A missing order type is read as na and ends in the empty key. No list is stored under
        // that key, so the lookup gives no items.
        switch (type.value_or(mds::OrderType::na)) {
        case mds::OrderType::market: return QStringLiteral("orderModifyMarket");
        case mds::OrderType::limit: return QStringLiteral("orderModifyLimit");
        case mds::OrderType::stop: return QStringLiteral("orderModifyStop");
        // Both threshold behaviours resolve to the "Desktop" keys, whose lists carry sl and tp
        // beside the two bounds.
        case mds::OrderType::threshold: return QStringLiteral("orderModifyThresholdDesktop");
        case mds::OrderType::na: break;
        }
        return {};
    case BehaviorType::ticketModify: return QStringLiteral("ticketModify");
    case BehaviorType::threshold: return QStringLiteral("thresholdDesktop");
    case BehaviorType::positionClose: return QStringLiteral("positionClose");
    // These two leave the switch and share the return below it, so a marketDepth form gets the
    // side and quantity items of "ticketClose".
    case BehaviorType::ticketClose:
    case BehaviorType::marketDepth: break;
    }
    return QStringLiteral("ticketClose");
}

PlaceOrdersItemList PlaceOrdersDataModel::getItemsByBehaviorAndOrderType(BehaviorType behavior,
                                                                         std::optional<mds::OrderType> type) const
{
    // Uses find because operator[] would insert an empty list for an unknown key, and cannot be
    // called on the const map. The vector is returned by value but its shared pointers are the
    // stored ones: adding to the returned list leaves the map alone, while setting an item's
    // content changes the stored item.
    const auto it = _itemsMap.find(_getKeyByBehaviorAndOrderType(behavior, type));
    return it == _itemsMap.end() ? PlaceOrdersItemList{} : it->second;
}

void PlaceOrdersDataModel::clear()
{
    // Drops only the map's hold on the items; a list a caller got earlier keeps its own items
    // alive.
    for (auto &[key, items] : _itemsMap)
        items.clear();
    _itemsMap.clear();
}
