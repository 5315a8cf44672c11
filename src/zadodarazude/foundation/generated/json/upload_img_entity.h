/*
 * Declares the upload reply as two optional texts, each of which can be unset independently.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// The reply to an image upload.
struct UploadImgEntity {
    static constexpr const char *kTypeName = "UploadImgEntity";

    std::optional<QString> url;  // "url"
    // The id is kept as text, so it is compared character by character and not as a number.
    std::optional<QString> certUploadId;  // "cert_upload_id"

    static std::optional<UploadImgEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const UploadImgEntity &, const UploadImgEntity &) = default;
};

std::optional<UploadImgEntity> UploadImgEntityFromJson(const Json &json, QString *error = nullptr);
Json UploadImgEntityToJson(const UploadImgEntity &entity);
