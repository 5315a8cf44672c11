#pragma once

#include "foundation/generated/json/base/json_convert.h"

// The back office's verdict on a submitted two-factor code: "true" means accepted, anything
// else rejected.
struct Security2faCheckEntity {
    static constexpr const char *kTypeName = "Security2faCheckEntity";

    std::optional<QString> result;  // "Result"

    static std::optional<Security2faCheckEntity> fromJson(const Json &json,
                                                           QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const Security2faCheckEntity &, const Security2faCheckEntity &) = default;
};

std::optional<Security2faCheckEntity> Security2faCheckEntityFromJson(const Json &json,
                                                                       QString *error = nullptr);
Json Security2faCheckEntityToJson(const Security2faCheckEntity &entity);
