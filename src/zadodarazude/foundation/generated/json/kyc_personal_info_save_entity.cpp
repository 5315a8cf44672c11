/*
 * Moves the personal details of a form between JSON and a struct. One free function reads twenty
 * keys into a new entity, the other writes the same twenty into a new object, and the member
 * functions forward to them. No value is checked against another and no state is kept between
 * calls. Adding a field means extending the struct and both free functions, since a line left out
 * of one half still compiles.
 */
#include "kyc_personal_info_save_entity.h"

// The error pointer has no name because no failure is reported; the result is engaged even for a
// record with no usable field, so completeness has to be checked by the caller.
std::optional<KycPersonalInfoSaveEntity> KycPersonalInfoSaveEntityFromJson(const Json &json, QString *)
{
    KycPersonalInfoSaveEntity entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "first_name", entity.firstName);
    JsonMapper::read(json, "middle_name", entity.middleName);
    JsonMapper::read(json, "last_name", entity.lastName);
    JsonMapper::read(json, "date_of_birth", entity.dateOfBirth);
    JsonMapper::read(json, "gender", entity.gender);
    // The citizenship and its code are read independently, as are the tax country and its code
    // further down, so one of a pair can be filled without the other.
    JsonMapper::read(json, "citizenship", entity.citizenship);
    JsonMapper::read(json, "citizenship_code", entity.citizenshipCode);
    JsonMapper::read(json, "id_information_code", entity.idInformationCode);
    JsonMapper::read(json, "id_number", entity.idNumber);
    JsonMapper::read(json, "country_of_residence", entity.countryOfResidence);
    JsonMapper::read(json, "employment_status", entity.employmentStatus);
    JsonMapper::read(json, "employment_industry", entity.employmentIndustry);
    JsonMapper::read(json, "occupation", entity.occupation);
    // The previous job has its own two keys and is not derived from the current one; an employment
    // status does not clear or require either pair.
    JsonMapper::read(json, "previous_employment_industry", entity.previousEmploymentIndustry);
    JsonMapper::read(json, "previous_occupation", entity.previousOccupation);
    JsonMapper::read(json, "tax_country", entity.taxCountry);
    JsonMapper::read(json, "tax_country_code", entity.taxCountryCode);
    JsonMapper::read(json, "tax_information", entity.taxInformation);
    JsonMapper::read(json, "account", entity.account);
    return entity;
}

// Assigns all twenty keys without skipping unset fields, so the key set of the output is the same
// for an empty entity and a full one.
Json KycPersonalInfoSaveEntityToJson(const KycPersonalInfoSaveEntity &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["first_name"] = JsonMapper::write(entity.firstName);
    json["middle_name"] = JsonMapper::write(entity.middleName);
    json["last_name"] = JsonMapper::write(entity.lastName);
    json["date_of_birth"] = JsonMapper::write(entity.dateOfBirth);
    json["gender"] = JsonMapper::write(entity.gender);
    json["citizenship"] = JsonMapper::write(entity.citizenship);
    json["citizenship_code"] = JsonMapper::write(entity.citizenshipCode);
    json["id_information_code"] = JsonMapper::write(entity.idInformationCode);
    json["id_number"] = JsonMapper::write(entity.idNumber);
    json["country_of_residence"] = JsonMapper::write(entity.countryOfResidence);
    json["employment_status"] = JsonMapper::write(entity.employmentStatus);
    json["employment_industry"] = JsonMapper::write(entity.employmentIndustry);
    json["occupation"] = JsonMapper::write(entity.occupation);
    json["previous_employment_industry"] = JsonMapper::write(entity.previousEmploymentIndustry);
    json["previous_occupation"] = JsonMapper::write(entity.previousOccupation);
    json["tax_country"] = JsonMapper::write(entity.taxCountry);
    json["tax_country_code"] = JsonMapper::write(entity.taxCountryCode);
    json["tax_information"] = JsonMapper::write(entity.taxInformation);
    json["account"] = JsonMapper::write(entity.account);
    return json;
}

// The result type matches that of the other entities' fromJson, some of which can return nullopt,
// though this one has no such path.
std::optional<KycPersonalInfoSaveEntity> KycPersonalInfoSaveEntity::fromJson(const Json &json, QString *error)
{
    return KycPersonalInfoSaveEntityFromJson(json, error);
}

Json KycPersonalInfoSaveEntity::toJson() const
{
    return KycPersonalInfoSaveEntityToJson(*this);
}
