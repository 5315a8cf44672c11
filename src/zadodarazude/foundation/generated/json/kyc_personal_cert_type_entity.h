/*
 * Describes a document type and the photo slots that belong to it, with the slot type included
 * because the list and its comparison use it.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"
#include "foundation/generated/json/kyc_personal_cert_type_photos.h"

// An identity document type with its photo slots.
struct KycPersonalCertTypeEntity {
    static constexpr const char *kTypeName = "KycPersonalCertTypeEntity";

    std::optional<QString> id;  // "id"
    std::optional<QString> certType;  // "certType"
    std::optional<QString> certTypeCn;  // "certType_cn"
    std::optional<QString> certTypeHk;  // "certType_hk"
    // Has three states: unset, false and true. Testing the optional itself asks whether a value is
    // present, so a stored false passes such a test; use value_or or dereference it.
    std::optional<bool> isShowCertNo;  // "isShowCertNo"
    std::optional<QString> inputType;  // "inputType"
    std::optional<QString> certCode;  // "certCode"
    std::optional<QList<KycPersonalCertTypePhotos>> photos;  // "photos"

    static std::optional<KycPersonalCertTypeEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const KycPersonalCertTypeEntity &, const KycPersonalCertTypeEntity &) = default;
};

std::optional<KycPersonalCertTypeEntity> KycPersonalCertTypeEntityFromJson(const Json &json, QString *error = nullptr);
Json KycPersonalCertTypeEntityToJson(const KycPersonalCertTypeEntity &entity);
