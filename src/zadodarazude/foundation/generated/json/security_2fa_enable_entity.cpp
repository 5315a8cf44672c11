/*
 * Maps the single "Enabled" value to and from JSON as text, leaving its interpretation to the
 * caller; the read outcome is not checked, so an entity comes back in each case and its field may
 * be unset.
 */
#include "security_2fa_enable_entity.h"

std::optional<Security2faEnableEntity> Security2faEnableEntityFromJson(const Json &json, QString *)
{
    Security2faEnableEntity entity;
    JsonMapper::read(json, "Enabled", entity.enabled);
    return entity;
}

Json Security2faEnableEntityToJson(const Security2faEnableEntity &entity)
{
    Json json = Json::object();
    json["Enabled"] = JsonMapper::write(entity.enabled);
    return json;
}

std::optional<Security2faEnableEntity> Security2faEnableEntity::fromJson(const Json &json,
                                                                         QString *error)
{
    return Security2faEnableEntityFromJson(json, error);
}

Json Security2faEnableEntity::toJson() const
{
    return Security2faEnableEntityToJson(*this);
}
