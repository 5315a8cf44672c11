/*
 * Holds the bank details as independently optional text fields, so a partly completed form can be
 * represented. Parsing creates the struct, toJson reads it without changing it, and equality
 * covers all the data fields.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// Bank information of the know-your-customer forms.
struct KycBankInfoSaveEntity {
    static constexpr const char *kTypeName = "KycBankInfoSaveEntity";

    std::optional<QString> id;  // "id"
    std::optional<QString> bankName;  // "bank_name"
    std::optional<QString> swiftCode;  // "swift_code"
    // Kept as text, so leading zeros survive: "0012" stays four characters, where a number would
    // become 12.
    std::optional<QString> bankAccountNumber;  // "bank_account_number"
    std::optional<QString> bankAccountName;  // "bank_account_name"
    std::optional<QString> country;  // "country"
    std::optional<QString> countryCode;  // "country_code"
    std::optional<QString> city;  // "city"
    std::optional<QString> cityCode;  // "city_code"
    std::optional<QString> state;  // "state"
    std::optional<QString> stateCode;  // "state_code"
    std::optional<QString> bankAddress;  // "bank_address"
    std::optional<QString> bankCertUploadId;  // "bank_cert_upload_id"
    std::optional<QString> account;  // "account"

    static std::optional<KycBankInfoSaveEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // The defaulted comparison picks up new members by itself, unlike the JSON functions, which
    // need a line added by hand.
    friend bool operator==(const KycBankInfoSaveEntity &, const KycBankInfoSaveEntity &) = default;
};

std::optional<KycBankInfoSaveEntity> KycBankInfoSaveEntityFromJson(const Json &json, QString *error = nullptr);
Json KycBankInfoSaveEntityToJson(const KycBankInfoSaveEntity &entity);
