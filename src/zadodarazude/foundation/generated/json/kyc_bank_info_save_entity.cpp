/*
 * Carries the bank details of a form between JSON and a struct. The read half and the write half
 * use the same fourteen keys, so an object that is read and then written has the same key set
 * again. The keys are plain strings that the compiler cannot compare, so a spelling changed in one
 * half must be changed in the other.
 */
#include "kyc_bank_info_save_entity.h"

// The fields start unset and each is filled only by its own read call; nothing here rejects a
// record that lacks an account number or a bank name.
std::optional<KycBankInfoSaveEntity> KycBankInfoSaveEntityFromJson(const Json &json, QString *)
{
    KycBankInfoSaveEntity entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "bank_name", entity.bankName);
    JsonMapper::read(json, "swift_code", entity.swiftCode);
    JsonMapper::read(json, "bank_account_number", entity.bankAccountNumber);
    JsonMapper::read(json, "bank_account_name", entity.bankAccountName);
    // Country, city and state each have a separate code, and no step ties the two together: a
    // country can be set while its code is unset.
    JsonMapper::read(json, "country", entity.country);
    JsonMapper::read(json, "country_code", entity.countryCode);
    JsonMapper::read(json, "city", entity.city);
    JsonMapper::read(json, "city_code", entity.cityCode);
    JsonMapper::read(json, "state", entity.state);
    JsonMapper::read(json, "state_code", entity.stateCode);
    JsonMapper::read(json, "bank_address", entity.bankAddress);
    JsonMapper::read(json, "bank_cert_upload_id", entity.bankCertUploadId);
    JsonMapper::read(json, "account", entity.account);
    return entity;
}

Json KycBankInfoSaveEntityToJson(const KycBankInfoSaveEntity &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["bank_name"] = JsonMapper::write(entity.bankName);
    json["swift_code"] = JsonMapper::write(entity.swiftCode);
    json["bank_account_number"] = JsonMapper::write(entity.bankAccountNumber);
    json["bank_account_name"] = JsonMapper::write(entity.bankAccountName);
    json["country"] = JsonMapper::write(entity.country);
    json["country_code"] = JsonMapper::write(entity.countryCode);
    json["city"] = JsonMapper::write(entity.city);
    json["city_code"] = JsonMapper::write(entity.cityCode);
    json["state"] = JsonMapper::write(entity.state);
    json["state_code"] = JsonMapper::write(entity.stateCode);
    json["bank_address"] = JsonMapper::write(entity.bankAddress);
    json["bank_cert_upload_id"] = JsonMapper::write(entity.bankCertUploadId);
    json["account"] = JsonMapper::write(entity.account);
    return json;
}

std::optional<KycBankInfoSaveEntity> KycBankInfoSaveEntity::fromJson(const Json &json, QString *error)
{
    return KycBankInfoSaveEntityFromJson(json, error);
}

Json KycBankInfoSaveEntity::toJson() const
{
    return KycBankInfoSaveEntityToJson(*this);
}
