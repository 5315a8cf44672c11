#pragma once

#include "foundation/generated/json/base/json_convert.h"

// The back office's reply to a request for a two-factor code.
struct SignInPinCodeEntity {
    static constexpr const char *kTypeName = "SignInPinCodeEntity";

    std::optional<QString> result;  // "Result"
    std::optional<QString> phoneNumber;  // "PhoneNumber"
    std::optional<QString> emailAddress;  // "EmailAddress"
    std::optional<QString> emailError;  // "EmailError"
    std::optional<QString> smsError;  // "SmsError"

    static std::optional<SignInPinCodeEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const SignInPinCodeEntity &, const SignInPinCodeEntity &) = default;
};

std::optional<SignInPinCodeEntity> SignInPinCodeEntityFromJson(const Json &json, QString *error = nullptr);
Json SignInPinCodeEntityToJson(const SignInPinCodeEntity &entity);
