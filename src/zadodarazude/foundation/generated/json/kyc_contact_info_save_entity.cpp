/*
 * Translates contact details and two sets of address fields between JSON and a struct. The second
 * set uses the same names with a "pre_" prefix and is handled by its own lines, with no shared
 * helper for the two. Reading and writing cover the same twenty-four keys. No step depends on an
 * earlier one, so the order of the lines does not affect which member gets which value.
 */
#include "kyc_contact_info_save_entity.h"

// Always returns an engaged optional, as no read outcome is looked at; a caller that requires an
// email or a country has to test that field itself.
std::optional<KycContactInfoSaveEntity> KycContactInfoSaveEntityFromJson(const Json &json, QString *)
{
    KycContactInfoSaveEntity entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "country", entity.country);
    JsonMapper::read(json, "city", entity.city);
    JsonMapper::read(json, "state", entity.state);
    JsonMapper::read(json, "country_code", entity.countryCode);
    JsonMapper::read(json, "city_code", entity.cityCode);
    JsonMapper::read(json, "state_code", entity.stateCode);
    // Nothing falls back from this set to the current address: if only "city" is filled, preCity
    // stays unset and city is not copied into it.
    JsonMapper::read(json, "pre_country", entity.preCountry);
    JsonMapper::read(json, "pre_city", entity.preCity);
    JsonMapper::read(json, "pre_state", entity.preState);
    JsonMapper::read(json, "pre_country_code", entity.preCountryCode);
    JsonMapper::read(json, "pre_city_code", entity.preCityCode);
    JsonMapper::read(json, "pre_state_code", entity.preStateCode);
    JsonMapper::read(json, "postcode", entity.postcode);
    JsonMapper::read(json, "pre_postcode", entity.prePostcode);
    // Year and month are two separate text fields, and this function neither converts them to
    // numbers nor checks their range.
    JsonMapper::read(json, "year_current_address", entity.yearCurrentAddress);
    JsonMapper::read(json, "month_current_address", entity.monthCurrentAddress);
    // The key is spelled "telphone" here and in the writer; correcting the spelling on one side
    // alone would make the two halves disagree.
    JsonMapper::read(json, "telphone_code", entity.telphoneCode);
    JsonMapper::read(json, "telphone_num", entity.telphoneNum);
    JsonMapper::read(json, "email", entity.email);
    JsonMapper::read(json, "address_cert_upload_id", entity.addressCertUploadId);
    JsonMapper::read(json, "account", entity.account);
    JsonMapper::read(json, "address", entity.address);
    JsonMapper::read(json, "pre_address", entity.preAddress);
    return entity;
}

// Takes the entity by const reference and fills a fresh object, so the entity is unchanged and
// repeated calls do not build on each other's output.
Json KycContactInfoSaveEntityToJson(const KycContactInfoSaveEntity &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["country"] = JsonMapper::write(entity.country);
    json["city"] = JsonMapper::write(entity.city);
    json["state"] = JsonMapper::write(entity.state);
    json["country_code"] = JsonMapper::write(entity.countryCode);
    json["city_code"] = JsonMapper::write(entity.cityCode);
    json["state_code"] = JsonMapper::write(entity.stateCode);
    json["pre_country"] = JsonMapper::write(entity.preCountry);
    json["pre_city"] = JsonMapper::write(entity.preCity);
    json["pre_state"] = JsonMapper::write(entity.preState);
    json["pre_country_code"] = JsonMapper::write(entity.preCountryCode);
    json["pre_city_code"] = JsonMapper::write(entity.preCityCode);
    json["pre_state_code"] = JsonMapper::write(entity.preStateCode);
    json["postcode"] = JsonMapper::write(entity.postcode);
    json["pre_postcode"] = JsonMapper::write(entity.prePostcode);
    json["year_current_address"] = JsonMapper::write(entity.yearCurrentAddress);
    json["month_current_address"] = JsonMapper::write(entity.monthCurrentAddress);
    json["telphone_code"] = JsonMapper::write(entity.telphoneCode);
    json["telphone_num"] = JsonMapper::write(entity.telphoneNum);
    json["email"] = JsonMapper::write(entity.email);
    json["address_cert_upload_id"] = JsonMapper::write(entity.addressCertUploadId);
    json["account"] = JsonMapper::write(entity.account);
    json["address"] = JsonMapper::write(entity.address);
    json["pre_address"] = JsonMapper::write(entity.preAddress);
    return json;
}

std::optional<KycContactInfoSaveEntity> KycContactInfoSaveEntity::fromJson(const Json &json, QString *error)
{
    return KycContactInfoSaveEntityFromJson(json, error);
}

Json KycContactInfoSaveEntity::toJson() const
{
    return KycContactInfoSaveEntityToJson(*this);
}
