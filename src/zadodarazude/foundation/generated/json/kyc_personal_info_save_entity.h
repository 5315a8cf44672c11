/*
 * Declares a plain value record that passes between Json and the code as optional texts. An unset
 * field means no value was stored, which stays distinct from a stored empty text. The type itself
 * checks no format, so a holder must test a field before dereferencing it.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// Personal information of the know-your-customer forms.
struct KycPersonalInfoSaveEntity {
    static constexpr const char *kTypeName = "KycPersonalInfoSaveEntity";

    std::optional<QString> id;  // "id"
    std::optional<QString> firstName;  // "first_name"
    std::optional<QString> middleName;  // "middle_name"
    std::optional<QString> lastName;  // "last_name"
    // Held as text like the other fields, so the type neither parses the date nor enforces a
    // layout for it.
    std::optional<QString> dateOfBirth;  // "date_of_birth"
    std::optional<QString> gender;  // "gender"
    std::optional<QString> citizenship;  // "citizenship"
    std::optional<QString> citizenshipCode;  // "citizenship_code"
    std::optional<QString> idInformationCode;  // "id_information_code"
    std::optional<QString> idNumber;  // "id_number"
    std::optional<QString> countryOfResidence;  // "country_of_residence"
    std::optional<QString> employmentStatus;  // "employment_status"
    std::optional<QString> employmentIndustry;  // "employment_industry"
    std::optional<QString> occupation;  // "occupation"
    std::optional<QString> previousEmploymentIndustry;  // "previous_employment_industry"
    std::optional<QString> previousOccupation;  // "previous_occupation"
    std::optional<QString> taxCountry;  // "tax_country"
    std::optional<QString> taxCountryCode;  // "tax_country_code"
    std::optional<QString> taxInformation;  // "tax_information"
    std::optional<QString> account;  // "account"

    // The error pointer defaults to null, so a caller that needs no message can leave it out.
    static std::optional<KycPersonalInfoSaveEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // Compares member by member, so a field added later takes part without further work. An unset
    // field equals another unset one but not a set empty text.
    friend bool operator==(const KycPersonalInfoSaveEntity &, const KycPersonalInfoSaveEntity &) = default;
};

std::optional<KycPersonalInfoSaveEntity> KycPersonalInfoSaveEntityFromJson(const Json &json, QString *error = nullptr);
Json KycPersonalInfoSaveEntityToJson(const KycPersonalInfoSaveEntity &entity);
