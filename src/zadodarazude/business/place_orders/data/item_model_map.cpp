/*
 * Indexes the wanted items of a list by type in one pass, skipping null entries.
 */
#include "business/place_orders/data/item_model_map.h"

#include "business/place_orders/data/place_orders_item_model.h"

std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>>
itemModelMap(const PlaceOrdersItemList &items, const std::set<PlaceOrdersItemType> &types)
{
    std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>> map;
    for (const std::shared_ptr<PlaceOrdersItemModel> &item : items) {
        // Only the pointer is copied, so the map and the list share each item.
        if (item && types.count(item->type))
            map[item->type] = item;
    }
    return map;
}
