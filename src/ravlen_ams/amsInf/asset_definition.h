#pragma once

#include <ravlen_mds/util/event_bus.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <functional>
#include <vector>

class QObject;

namespace ams {

// How many decimals quantities of one currency or asset are shown with.
struct AssetDefinition
{
    QString asset;
    int qtyDecimal = 2;

    // One object of the back office's currency list; malformed values give the defaults.
    static AssetDefinition fromJson(const Json &map);
    friend bool operator==(const AssetDefinition &, const AssetDefinition &) = default;
};

using AssetDefinitionList = std::vector<AssetDefinition>;

// The asset definitions of the signed-in broker, with a broadcast of every new list to the
// listeners present when it is set. UI thread.
class AssetDefinitionManager final
{
public:
    const AssetDefinitionList &assetDefinitions() const { return _definitions; }
    // Keeps a copy; while not disposed, the listeners receive a copy later, after the caller
    // has returned.
    void setAssetDefinitions(AssetDefinitionList definitions);

    // Lists set from now on reach the listener while the subscription and the context live.
    [[nodiscard]] mds::EventBus::Subscription subscribeAssetDefinitions(
        QObject *context, std::function<void(const AssetDefinitionList &)> listener);

    // The first definition of that code, ignoring letter case; null when none.
    const AssetDefinition *getAssetDefinitionByCCY(const QString &ccy) const;

    // Empties the list and stops the broadcast; later lists are only stored.
    void dispose();
    bool disposed() const { return _disposed; }

private:
    AssetDefinitionList _definitions;
    mds::EventBus _stream;
    bool _disposed = false;
};

} // namespace ams
