/*
 * Defines the country record and both ways to convert it: member functions, and free functions
 * that do the work.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// A country or region with its flag image and dialling code.
struct CountryAndRegionsEntity {
    static constexpr const char *kTypeName = "CountryAndRegionsEntity";

    std::optional<QString> name;  // "name"
    std::optional<QString> img;  // "img"
    std::optional<QString> dCode;  // "d_code"

    static std::optional<CountryAndRegionsEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // Two unset fields compare equal, but an unset field differs from one that holds an empty
    // string.
    friend bool operator==(const CountryAndRegionsEntity &, const CountryAndRegionsEntity &) = default;
};

std::optional<CountryAndRegionsEntity> CountryAndRegionsEntityFromJson(const Json &json, QString *error = nullptr);
Json CountryAndRegionsEntityToJson(const CountryAndRegionsEntity &entity);
