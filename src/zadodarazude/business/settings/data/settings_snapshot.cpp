/*
 * Keeps an account's preference object and turns it into a typed record, and back into the full
 * object a save sends. mergeServerData takes in what was read, toEntity lays the result over a
 * base record, and buildSavePayload starts from that record. The work is done on copies, so a
 * throw leaves the snapshot as it was.
 */
#include "business/settings/data/settings_snapshot.h"

#include "business/settings/data/settings_pre_record.h"

SettingsSnapshot SettingsSnapshot::fromJson(const Json &map)
{
    if (!map.is_object())
        throw std::invalid_argument("A preference snapshot must be a JSON object");
    return SettingsSnapshot(map);
}

SettingsSnapshot SettingsSnapshot::mergeServerData(const Json &map) const
{
    Json merged = _object;
    if (!map.is_object())
        return SettingsSnapshot(std::move(merged));
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().is_null())
            merged[it.key()] = it.value();
        else if (!merged.contains(it.key()))
            merged[it.key()] = nullptr;
    }
    return SettingsSnapshot(std::move(merged));
}

SettingsPreEntity SettingsSnapshot::toEntity(const SettingsPreEntity &base) const
{
    Json json = base.toJson();
    for (auto it = _object.begin(); it != _object.end(); ++it)
        if (!it.value().is_null())
            json[it.key()] = it.value();
    // A map of buttons that holds something other than texts cannot be read; the rest of the
    // record still counts, without that map.
    if (std::optional<SettingsPreEntity> entity = SettingsPreEntity::fromJson(json))
        return *entity;
    // If the record stays unreadable even without this map, the caller gets an empty record and no
    // error.
    json.erase("expand_buy_sell_buttons");
    return SettingsPreEntity::fromJson(json).value_or(SettingsPreEntity{});
}

Json SettingsSnapshot::buildSavePayload(const Json &changes, const SettingsPreEntity &base) const
{
    Json full = toEntity(base).toJson();
    if (!full.contains("palette"))
        full["palette"] = nullptr;
    // Starting from _object carries along keys the record does not know. Later layers win: with
    // "skin" stored as "a" and changed to "b", the payload holds "b".
    Json payload = _object;
    for (auto it = full.begin(); it != full.end(); ++it)
        payload[it.key()] = it.value();
    if (changes.is_object()) {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!SettingsPreRecord::isKey(key))
                throw std::invalid_argument("Unknown preference change: " + it.key());
            if (it.value().is_null())
                throw std::invalid_argument("Preference changes require a non-null wire value: " + it.key());
            payload[it.key()] = it.value();
        }
    }
    return payload;
}
