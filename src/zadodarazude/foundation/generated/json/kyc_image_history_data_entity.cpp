/*
 * Converts a document type and its list of uploaded images between JSON and a struct. Only the
 * image list can make parsing fail; the plain fields are read without a check.
 */
#include "kyc_image_history_data_entity.h"

std::optional<KycImageHistoryDataEntity> KycImageHistoryDataEntityFromJson(const Json &json, QString *error)
{
    KycImageHistoryDataEntity entity;
    JsonMapper::read(json, "certType", entity.certType);
    JsonMapper::read(json, "certType_cn", entity.certTypeCn);
    JsonMapper::read(json, "certType_hk", entity.certTypeHk);
    JsonMapper::read(json, "certCode", entity.certCode);
    JsonMapper::read(json, "language", entity.language);
    JsonMapper::read(json, "id", entity.id);
    // The list is read last, and a failure discards the whole entity: even with certType and id
    // already filled, the caller gets nullopt and no partial record. The error pointer is passed
    // on so that readList can use it.
    if (!JsonMapper::readList(json, "photos", entity.photos, error))
        return std::nullopt;
    return entity;
}

Json KycImageHistoryDataEntityToJson(const KycImageHistoryDataEntity &entity)
{
    Json json = Json::object();
    json["certType"] = JsonMapper::write(entity.certType);
    json["certType_cn"] = JsonMapper::write(entity.certTypeCn);
    json["certType_hk"] = JsonMapper::write(entity.certTypeHk);
    json["certCode"] = JsonMapper::write(entity.certCode);
    json["language"] = JsonMapper::write(entity.language);
    json["id"] = JsonMapper::write(entity.id);
    json["photos"] = JsonMapper::write(entity.photos);
    return json;
}

std::optional<KycImageHistoryDataEntity> KycImageHistoryDataEntity::fromJson(const Json &json, QString *error)
{
    return KycImageHistoryDataEntityFromJson(json, error);
}

Json KycImageHistoryDataEntity::toJson() const
{
    return KycImageHistoryDataEntityToJson(*this);
}
