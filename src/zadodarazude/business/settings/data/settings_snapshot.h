#pragma once

#include "foundation/generated/json/settings_pre_entity.h"

#include <stdexcept>

// The last preference object the back office is known to hold, as it came: keys the record
// does not know and keys whose value is null included, so a save sends them back unchanged.
// Values; every method leaves the snapshot as it was.
class SettingsSnapshot final
{
public:
    SettingsSnapshot() = default;
    // A copy of map; std::invalid_argument when map is not a JSON object.
    static SettingsSnapshot fromJson(const Json &map);

    // A copy of the object.
    Json toJson() const { return _object; }
    const Json &object() const { return _object; }

    // The snapshot with map's entries: a value replaces or adds its key; a null is added only
    // where the key is absent, never over a value.
    SettingsSnapshot mergeServerData(const Json &map) const;
    // base's JSON overwritten by every non-null entry, read back as a record.
    SettingsPreEntity toEntity(const SettingsPreEntity &base) const;
    // The full object a save sends: the snapshot, overwritten by every record key of
    // toEntity(base) (null where no value is known), then by the changes.
    // std::invalid_argument for a change key that is not a record key or a null change.
    Json buildSavePayload(const Json &changes, const SettingsPreEntity &base) const;

private:
    explicit SettingsSnapshot(Json object) : _object(std::move(object)) {}
    Json _object = Json::object();
};
