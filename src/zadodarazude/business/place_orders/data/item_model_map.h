#pragma once

#include "business/place_orders/data/place_orders_data_model.h"

#include <map>
#include <memory>
#include <set>

class PlaceOrdersItemModel;

// The items of a list whose type is among types, by type; a later item of a type replaces an
// earlier one. The items stay the list's: a form writes into them in place.
std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>>
itemModelMap(const PlaceOrdersItemList &items, const std::set<PlaceOrdersItemType> &types);
