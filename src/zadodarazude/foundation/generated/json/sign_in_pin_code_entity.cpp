/*
 * Maps the reply to a code request to and from JSON. No read outcome is checked, so parsing
 * returns an entity for any input, with the error parameter unused.
 */
#include "sign_in_pin_code_entity.h"

std::optional<SignInPinCodeEntity> SignInPinCodeEntityFromJson(const Json &json, QString *)
{
    SignInPinCodeEntity entity;
    JsonMapper::read(json, "Result", entity.result);
    JsonMapper::read(json, "PhoneNumber", entity.phoneNumber);
    JsonMapper::read(json, "EmailAddress", entity.emailAddress);
    // The email and SMS errors are separate fields, so one can be set while the other is not, and
    // a caller has to look at both.
    JsonMapper::read(json, "EmailError", entity.emailError);
    JsonMapper::read(json, "SmsError", entity.smsError);
    return entity;
}

Json SignInPinCodeEntityToJson(const SignInPinCodeEntity &entity)
{
    Json json = Json::object();
    json["Result"] = JsonMapper::write(entity.result);
    json["PhoneNumber"] = JsonMapper::write(entity.phoneNumber);
    json["EmailAddress"] = JsonMapper::write(entity.emailAddress);
    json["EmailError"] = JsonMapper::write(entity.emailError);
    json["SmsError"] = JsonMapper::write(entity.smsError);
    return json;
}

std::optional<SignInPinCodeEntity> SignInPinCodeEntity::fromJson(const Json &json, QString *error)
{
    return SignInPinCodeEntityFromJson(json, error);
}

Json SignInPinCodeEntity::toJson() const
{
    return SignInPinCodeEntityToJson(*this);
}
