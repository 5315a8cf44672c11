/*
 * Describes a single uploaded image with its state, its document type and its titles. The record
 * also serves as the list element of the document type that owns the images, so a change here
 * affects that list as well.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// One uploaded identity image; "parent_cert_id" is read but never written.
struct KycImageHistoryEntity {
    static constexpr const char *kTypeName = "KycImageHistoryEntity";

    std::optional<QString> uploadId;  // "upload_id"
    std::optional<QString> url;  // "url"
    // Stored as text with no conversion to a date type, so any date arithmetic needs a parse
    // first.
    std::optional<QString> createTime;  // "create_time"
    std::optional<QString> status;  // "status"
    std::optional<QString> certType;  // "certType"
    std::optional<QString> certTypeCn;  // "certType_cn"
    std::optional<QString> certTypeHk;  // "certType_hk"
    std::optional<QString> certCode;  // "certCode"
    std::optional<QString> language;  // "language"
    std::optional<QString> title;  // "title"
    std::optional<QString> titleCn;  // "title_cn"
    std::optional<QString> titleHk;  // "title_hk"
    std::optional<QString> parentCertId;  // "parent_cert_id"

    static std::optional<KycImageHistoryEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // Includes parentCertId, so two records with identical JSON output can still be unequal.
    friend bool operator==(const KycImageHistoryEntity &, const KycImageHistoryEntity &) = default;
};

std::optional<KycImageHistoryEntity> KycImageHistoryEntityFromJson(const Json &json, QString *error = nullptr);
Json KycImageHistoryEntityToJson(const KycImageHistoryEntity &entity);
