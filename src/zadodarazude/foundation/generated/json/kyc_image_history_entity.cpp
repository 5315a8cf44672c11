/*
 * Reads and writes one uploaded image record. The two directions are not symmetric: thirteen keys
 * are read and twelve are written, so converting to JSON and back does not preserve every member.
 * The key styles are mixed, with "upload_id" beside "certType" and "certType_cn", and must be kept
 * exactly as spelled.
 */
#include "kyc_image_history_entity.h"

// Parsing has no failing return, so an image record without a url still comes back as an engaged
// optional.
std::optional<KycImageHistoryEntity> KycImageHistoryEntityFromJson(const Json &json, QString *)
{
    KycImageHistoryEntity entity;
    JsonMapper::read(json, "upload_id", entity.uploadId);
    JsonMapper::read(json, "url", entity.url);
    JsonMapper::read(json, "create_time", entity.createTime);
    JsonMapper::read(json, "status", entity.status);
    JsonMapper::read(json, "certType", entity.certType);
    JsonMapper::read(json, "certType_cn", entity.certTypeCn);
    JsonMapper::read(json, "certType_hk", entity.certTypeHk);
    JsonMapper::read(json, "certCode", entity.certCode);
    JsonMapper::read(json, "language", entity.language);
    JsonMapper::read(json, "title", entity.title);
    JsonMapper::read(json, "title_cn", entity.titleCn);
    JsonMapper::read(json, "title_hk", entity.titleHk);
    // The value lives only in the parsed struct; code that needs it must take it from there, not
    // from the output of toJson.
    JsonMapper::read(json, "parent_cert_id", entity.parentCertId);
    return entity;
}

Json KycImageHistoryEntityToJson(const KycImageHistoryEntity &entity)
{
    Json json = Json::object();
    json["upload_id"] = JsonMapper::write(entity.uploadId);
    json["url"] = JsonMapper::write(entity.url);
    json["create_time"] = JsonMapper::write(entity.createTime);
    json["status"] = JsonMapper::write(entity.status);
    json["certType"] = JsonMapper::write(entity.certType);
    json["certType_cn"] = JsonMapper::write(entity.certTypeCn);
    json["certType_hk"] = JsonMapper::write(entity.certTypeHk);
    json["certCode"] = JsonMapper::write(entity.certCode);
    json["language"] = JsonMapper::write(entity.language);
    json["title"] = JsonMapper::write(entity.title);
    json["title_cn"] = JsonMapper::write(entity.titleCn);
    json["title_hk"] = JsonMapper::write(entity.titleHk);
    return json;
}

std::optional<KycImageHistoryEntity> KycImageHistoryEntity::fromJson(const Json &json, QString *error)
{
    return KycImageHistoryEntityFromJson(json, error);
}

Json KycImageHistoryEntity::toJson() const
{
    return KycImageHistoryEntityToJson(*this);
}
