/*
 * Ties one document type to the images uploaded for it, each image being a full record of its own.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"
#include "foundation/generated/json/kyc_image_history_entity.h"

// The uploaded images of one identity document type.
struct KycImageHistoryDataEntity {
    static constexpr const char *kTypeName = "KycImageHistoryDataEntity";

    std::optional<QString> certType;  // "certType"
    std::optional<QString> certTypeCn;  // "certType_cn"
    std::optional<QString> certTypeHk;  // "certType_hk"
    std::optional<QString> certCode;  // "certCode"
    std::optional<QString> language;  // "language"
    std::optional<QString> id;  // "id"
    // An unset list and a set but empty list are different states, so test the optional before
    // looping over it.
    std::optional<QList<KycImageHistoryEntity>> photos;  // "photos"

    static std::optional<KycImageHistoryDataEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // Comparing the lists compares their elements in order, so the same images in another order
    // are unequal.
    friend bool operator==(const KycImageHistoryDataEntity &, const KycImageHistoryDataEntity &) = default;
};

std::optional<KycImageHistoryDataEntity> KycImageHistoryDataEntityFromJson(const Json &json, QString *error = nullptr);
Json KycImageHistoryDataEntityToJson(const KycImageHistoryDataEntity &entity);
