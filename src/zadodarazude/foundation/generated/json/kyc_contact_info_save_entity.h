/*
 * Groups contact details with two parallel sets of address fields, the second marked by the "pre"
 * prefix. Each member is optional on its own, so either address may be partly or wholly unset.
 * Parsing and writing go through the free functions declared at the end, which the member
 * functions call.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// Contact information and current and previous address of the know-your-customer forms.
struct KycContactInfoSaveEntity {
    static constexpr const char *kTypeName = "KycContactInfoSaveEntity";

    std::optional<QString> id;  // "id"
    std::optional<QString> country;  // "country"
    std::optional<QString> city;  // "city"
    std::optional<QString> state;  // "state"
    std::optional<QString> countryCode;  // "country_code"
    std::optional<QString> cityCode;  // "city_code"
    std::optional<QString> stateCode;  // "state_code"
    // A type-correct mix-up between this set and the unprefixed one compiles without complaint,
    // since both consist of the same optional strings.
    std::optional<QString> preCountry;  // "pre_country"
    std::optional<QString> preCity;  // "pre_city"
    std::optional<QString> preState;  // "pre_state"
    std::optional<QString> preCountryCode;  // "pre_country_code"
    std::optional<QString> preCityCode;  // "pre_city_code"
    std::optional<QString> preStateCode;  // "pre_state_code"
    std::optional<QString> postcode;  // "postcode"
    std::optional<QString> prePostcode;  // "pre_postcode"
    // Being text, "5" and "05" count as different values in the comparison below.
    std::optional<QString> yearCurrentAddress;  // "year_current_address"
    std::optional<QString> monthCurrentAddress;  // "month_current_address"
    std::optional<QString> telphoneCode;  // "telphone_code"
    std::optional<QString> telphoneNum;  // "telphone_num"
    std::optional<QString> email;  // "email"
    std::optional<QString> addressCertUploadId;  // "address_cert_upload_id"
    std::optional<QString> account;  // "account"
    std::optional<QString> address;  // "address"
    std::optional<QString> preAddress;  // "pre_address"

    static std::optional<KycContactInfoSaveEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // Compares both address sets and the contact fields, so a change in any one of them makes two
    // records unequal.
    friend bool operator==(const KycContactInfoSaveEntity &, const KycContactInfoSaveEntity &) = default;
};

std::optional<KycContactInfoSaveEntity> KycContactInfoSaveEntityFromJson(const Json &json, QString *error = nullptr);
Json KycContactInfoSaveEntityToJson(const KycContactInfoSaveEntity &entity);
