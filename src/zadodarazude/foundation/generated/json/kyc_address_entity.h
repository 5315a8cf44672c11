#pragma once

#include "foundation/generated/json/base/json_convert.h"

// One address or region entry; the "any" fields keep the server's value as it came.
struct KycAddressEntity {
    static constexpr const char *kTypeName = "KycAddressEntity";

    std::optional<QString> id;  // "id"
    std::optional<QString> pid;  // "pid"
    std::optional<QString> shortName;  // "short_name"
    std::optional<QString> name;  // "name"
    std::optional<Json> mergerName;  // "merger_name"
    std::optional<QString> level;  // "level"
    std::optional<QString> enName;  // "en_name"
    std::optional<QString> twName;  // "tw_name"
    std::optional<QString> jaName;  // "ja_name"
    std::optional<QString> esName;  // "es_name"
    std::optional<QString> ptName;  // "pt_name"
    std::optional<QString> arName;  // "ar_name"
    std::optional<Json> phoneCode;  // "phone_code"
    std::optional<Json> zipCode;  // "zip_code"
    std::optional<Json> first;  // "first"
    std::optional<Json> lng;  // "lng"
    std::optional<Json> lat;  // "lat"
    std::optional<Json> areaCode;  // "area_code"
    std::optional<QString> code;  // "code"
    std::optional<QString> dCode;  // "d_code"

    static std::optional<KycAddressEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const KycAddressEntity &, const KycAddressEntity &) = default;
};

std::optional<KycAddressEntity> KycAddressEntityFromJson(const Json &json, QString *error = nullptr);
Json KycAddressEntityToJson(const KycAddressEntity &entity);
