/*
 * Reads asset definitions from JSON and holds the current list for lookup and broadcast. fromJson
 * turns one object into a definition, falling back to defaults; a list goes in through
 * setAssetDefinitions, which stores it and then fires it to the listeners, until dispose stops the
 * firing.
 */
#include "ravlen_ams/amsInf/asset_definition.h"

#include <ravlen_mds/util/util.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ams {

namespace {

// An integer as it is, another number cut towards zero, anything else by its text.
int integerOr(const Json &map, const char *key, int fallback)
{
    const auto it = map.find(key);
    if (it == map.end())
        return fallback;
    const Json &value = *it;
    // Clamped while still a double, since converting an out-of-range double to int is undefined:
    // 3,000,000,000 becomes 2,147,483,647.
    const auto clamp = [](double number) {
        return int(std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    };
    if (value.is_number_integer())
        return clamp(double(value.get<qint64>()));
    if (value.is_number())
        return clamp(std::trunc(value.get<double>()));
    const auto parsed = mds::Util::parseIntText(mds::Util::textForm(value));
    return parsed ? clamp(double(*parsed)) : fallback;
}

}  // namespace

AssetDefinition AssetDefinition::fromJson(const Json &map)
{
    AssetDefinition definition;
    if (!map.is_object())
        return definition;
    // "id", "description", "isFiat", "isAllowed" and "collateralRatio" are not kept.
    if (const auto asset = map.find("asset"); asset != map.end() && !asset->is_null())
        definition.asset = mds::Util::textForm(*asset);
    definition.qtyDecimal = integerOr(map, "qtyDecimal", 2);
    return definition;
}

void AssetDefinitionManager::setAssetDefinitions(AssetDefinitionList definitions)
{
    _definitions = std::move(definitions);
    if (!_disposed)
        _stream.fire(_definitions);
}

mds::EventBus::Subscription AssetDefinitionManager::subscribeAssetDefinitions(
    QObject *context, std::function<void(const AssetDefinitionList &)> listener)
{
    return _stream.subscribe<AssetDefinitionList>(context, std::move(listener));
}

const AssetDefinition *AssetDefinitionManager::getAssetDefinitionByCCY(const QString &ccy) const
{
    // The result points into the held list, so it must not be kept past the next
    // setAssetDefinitions or dispose.
    for (const AssetDefinition &definition : _definitions)
        if (definition.asset.compare(ccy, Qt::CaseInsensitive) == 0)
            return &definition;
    return nullptr;
}

void AssetDefinitionManager::dispose()
{
    // Nothing sets the flag back, so a disposed manager never broadcasts again.
    _definitions.clear();
    _disposed = true;
}

} // namespace ams
