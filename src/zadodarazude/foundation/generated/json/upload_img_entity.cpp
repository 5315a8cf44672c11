/*
 * Maps the upload reply to and from JSON; reads are not checked, so a returned entity does not
 * prove that the url or the upload id arrived, and callers must test both fields.
 */
#include "upload_img_entity.h"

std::optional<UploadImgEntity> UploadImgEntityFromJson(const Json &json, QString *)
{
    UploadImgEntity entity;
    JsonMapper::read(json, "url", entity.url);
    JsonMapper::read(json, "cert_upload_id", entity.certUploadId);
    return entity;
}

Json UploadImgEntityToJson(const UploadImgEntity &entity)
{
    Json json = Json::object();
    json["url"] = JsonMapper::write(entity.url);
    json["cert_upload_id"] = JsonMapper::write(entity.certUploadId);
    return json;
}

std::optional<UploadImgEntity> UploadImgEntity::fromJson(const Json &json, QString *error)
{
    return UploadImgEntityFromJson(json, error);
}

Json UploadImgEntity::toJson() const
{
    return UploadImgEntityToJson(*this);
}
