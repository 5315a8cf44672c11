/*
 * Converts a document type and its photo slots between JSON and a struct. Reading can fail at one
 * point only, the slot list; writing has no failure path of its own.
 */
#include "kyc_personal_cert_type_entity.h"

std::optional<KycPersonalCertTypeEntity> KycPersonalCertTypeEntityFromJson(const Json &json, QString *error)
{
    KycPersonalCertTypeEntity entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "certType", entity.certType);
    JsonMapper::read(json, "certType_cn", entity.certTypeCn);
    JsonMapper::read(json, "certType_hk", entity.certTypeHk);
    JsonMapper::read(json, "isShowCertNo", entity.isShowCertNo);
    JsonMapper::read(json, "inputType", entity.inputType);
    JsonMapper::read(json, "certCode", entity.certCode);
    // Stops with nullopt when readList returns false, dropping the seven fields read above, so a
    // caller never sees a document type whose slot list was refused. This is also the one place
    // that uses the error pointer.
    if (!JsonMapper::readList(json, "photos", entity.photos, error))
        return std::nullopt;
    return entity;
}

Json KycPersonalCertTypeEntityToJson(const KycPersonalCertTypeEntity &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["certType"] = JsonMapper::write(entity.certType);
    json["certType_cn"] = JsonMapper::write(entity.certTypeCn);
    json["certType_hk"] = JsonMapper::write(entity.certTypeHk);
    json["isShowCertNo"] = JsonMapper::write(entity.isShowCertNo);
    json["inputType"] = JsonMapper::write(entity.inputType);
    json["certCode"] = JsonMapper::write(entity.certCode);
    json["photos"] = JsonMapper::write(entity.photos);
    return json;
}

// Passes the pointer through unchanged, so a caller that leaves out the argument hands nullptr
// down to the list reading.
std::optional<KycPersonalCertTypeEntity> KycPersonalCertTypeEntity::fromJson(const Json &json, QString *error)
{
    return KycPersonalCertTypeEntityFromJson(json, error);
}

Json KycPersonalCertTypeEntity::toJson() const
{
    return KycPersonalCertTypeEntityToJson(*this);
}
