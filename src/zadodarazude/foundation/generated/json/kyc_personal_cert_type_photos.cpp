/*
 * Converts one photo slot between JSON and a struct, using the same twelve keys in both
 * directions. Title, prompt and detail each come in a plain, a "_cn" and a "_hk" form, and the
 * three forms are read separately. The member functions add no logic and only call the free ones.
 */
#include "kyc_personal_cert_type_photos.h"

// Returns an engaged optional in every case and leaves the error pointer unused, so a slot with no
// title is not refused here.
std::optional<KycPersonalCertTypePhotos> KycPersonalCertTypePhotosFromJson(const Json &json, QString *)
{
    KycPersonalCertTypePhotos entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "title", entity.title);
    // No form stands in for another: if only "title" is filled, titleCn stays unset, and choosing
    // a substitute is left to the code that shows the text.
    JsonMapper::read(json, "title_cn", entity.titleCn);
    JsonMapper::read(json, "title_hk", entity.titleHk);
    JsonMapper::read(json, "prompt", entity.prompt);
    JsonMapper::read(json, "prompt_cn", entity.promptCn);
    JsonMapper::read(json, "prompt_hk", entity.promptHk);
    JsonMapper::read(json, "selectType", entity.selectType);
    JsonMapper::read(json, "detail", entity.detail);
    JsonMapper::read(json, "detail_cn", entity.detailCn);
    JsonMapper::read(json, "detail_hk", entity.detailHk);
    JsonMapper::read(json, "imageUrl", entity.imageUrl);
    return entity;
}

Json KycPersonalCertTypePhotosToJson(const KycPersonalCertTypePhotos &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["title"] = JsonMapper::write(entity.title);
    json["title_cn"] = JsonMapper::write(entity.titleCn);
    json["title_hk"] = JsonMapper::write(entity.titleHk);
    json["prompt"] = JsonMapper::write(entity.prompt);
    json["prompt_cn"] = JsonMapper::write(entity.promptCn);
    json["prompt_hk"] = JsonMapper::write(entity.promptHk);
    json["selectType"] = JsonMapper::write(entity.selectType);
    json["detail"] = JsonMapper::write(entity.detail);
    json["detail_cn"] = JsonMapper::write(entity.detailCn);
    json["detail_hk"] = JsonMapper::write(entity.detailHk);
    json["imageUrl"] = JsonMapper::write(entity.imageUrl);
    return json;
}

std::optional<KycPersonalCertTypePhotos> KycPersonalCertTypePhotos::fromJson(const Json &json, QString *error)
{
    return KycPersonalCertTypePhotosFromJson(json, error);
}

Json KycPersonalCertTypePhotos::toJson() const
{
    return KycPersonalCertTypePhotosToJson(*this);
}
