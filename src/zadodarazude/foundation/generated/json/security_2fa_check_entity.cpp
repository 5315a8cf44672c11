/*
 * Maps the single "Result" value to and from JSON; it stays a text and is not turned into a bool
 * here, and parsing returns an entity even when nothing was read, so callers must also handle an
 * unset result.
 */
#include "security_2fa_check_entity.h"

std::optional<Security2faCheckEntity> Security2faCheckEntityFromJson(const Json &json, QString *)
{
    Security2faCheckEntity entity;
    JsonMapper::read(json, "Result", entity.result);
    return entity;
}

Json Security2faCheckEntityToJson(const Security2faCheckEntity &entity)
{
    Json json = Json::object();
    json["Result"] = JsonMapper::write(entity.result);
    return json;
}

std::optional<Security2faCheckEntity> Security2faCheckEntity::fromJson(const Json &json,
                                                                         QString *error)
{
    return Security2faCheckEntityFromJson(json, error);
}

Json Security2faCheckEntity::toJson() const
{
    return Security2faCheckEntityToJson(*this);
}
