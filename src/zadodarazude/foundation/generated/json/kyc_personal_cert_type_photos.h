/*
 * Holds the texts, the selection type and the image address of one photo slot, with each text in
 * three separate forms. The struct stores what was parsed and does not choose between the forms.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// One photo slot of an identity document type.
struct KycPersonalCertTypePhotos {
    static constexpr const char *kTypeName = "KycPersonalCertTypePhotos";

    std::optional<QString> id;  // "id"
    std::optional<QString> title;  // "title"
    std::optional<QString> titleCn;  // "title_cn"
    std::optional<QString> titleHk;  // "title_hk"
    std::optional<QString> prompt;  // "prompt"
    std::optional<QString> promptCn;  // "prompt_cn"
    std::optional<QString> promptHk;  // "prompt_hk"
    // The one number in the struct. A stored 0 is a set value and differs from an unset field, so
    // test presence with has_value, not by comparing with 0.
    std::optional<qint64> selectType;  // "selectType"
    std::optional<QString> detail;  // "detail"
    std::optional<QString> detailCn;  // "detail_cn"
    std::optional<QString> detailHk;  // "detail_hk"
    std::optional<QString> imageUrl;  // "imageUrl"

    static std::optional<KycPersonalCertTypePhotos> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const KycPersonalCertTypePhotos &, const KycPersonalCertTypePhotos &) = default;
};

std::optional<KycPersonalCertTypePhotos> KycPersonalCertTypePhotosFromJson(const Json &json, QString *error = nullptr);
Json KycPersonalCertTypePhotosToJson(const KycPersonalCertTypePhotos &entity);
