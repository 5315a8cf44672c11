#pragma once

#include "foundation/generated/json/base/json_convert.h"

// A sign-up request. The invitation code is read from "invitationcode" and
// written as "invitation", only when present.
struct SignUpReqEntity {
    static constexpr const char *kTypeName = "SignUpReqEntity";

    std::optional<QString> username;  // "username"
    std::optional<QString> password;  // "password"
    std::optional<QString> phone;  // "phone"
    std::optional<QString> email;  // "email"
    std::optional<QString> country;  // "country"
    std::optional<QString> invitation;  // "invitation"

    static std::optional<SignUpReqEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const SignUpReqEntity &, const SignUpReqEntity &) = default;
};

std::optional<SignUpReqEntity> SignUpReqEntityFromJson(const Json &json, QString *error = nullptr);
Json SignUpReqEntityToJson(const SignUpReqEntity &entity);
