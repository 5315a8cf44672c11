#pragma once

#include "foundation/generated/json/base/json_convert.h"

// The account's two-factor state as the back office reports it: "true" means sign-in asks
// for a code, anything else means it does not.
struct Security2faEnableEntity {
    static constexpr const char *kTypeName = "Security2faEnableEntity";

    std::optional<QString> enabled;  // "Enabled"

    static std::optional<Security2faEnableEntity> fromJson(const Json &json,
                                                           QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const Security2faEnableEntity &, const Security2faEnableEntity &) = default;
};

std::optional<Security2faEnableEntity> Security2faEnableEntityFromJson(const Json &json,
                                                                       QString *error = nullptr);
Json Security2faEnableEntityToJson(const Security2faEnableEntity &entity);
