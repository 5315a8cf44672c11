/*
 * Maps a sign-up request to and from JSON, with parsing that returns an entity whatever was read.
 */
#include "sign_up_req_entity.h"

std::optional<SignUpReqEntity> SignUpReqEntityFromJson(const Json &json, QString *)
{
    SignUpReqEntity entity;
    JsonMapper::read(json, "username", entity.username);
    JsonMapper::read(json, "password", entity.password);
    JsonMapper::read(json, "phone", entity.phone);
    JsonMapper::read(json, "email", entity.email);
    JsonMapper::read(json, "country", entity.country);
    // The reader and the writer use different keys for this field. An entity written by toJson and
    // parsed again therefore comes back with invitation unset.
    JsonMapper::read(json, "invitationcode", entity.invitation);
    return entity;
}

Json SignUpReqEntityToJson(const SignUpReqEntity &entity)
{
    Json json = Json::object();
    json["username"] = JsonMapper::write(entity.username);
    json["password"] = JsonMapper::write(entity.password);
    json["phone"] = JsonMapper::write(entity.phone);
    json["email"] = JsonMapper::write(entity.email);
    json["country"] = JsonMapper::write(entity.country);
    // Without a code the key is left out entirely, while the five keys above are assigned in each
    // case.
    if (entity.invitation)
        json["invitation"] = JsonMapper::write(entity.invitation);
    return json;
}

std::optional<SignUpReqEntity> SignUpReqEntity::fromJson(const Json &json, QString *error)
{
    return SignUpReqEntityFromJson(json, error);
}

Json SignUpReqEntity::toJson() const
{
    return SignUpReqEntityToJson(*this);
}
