/*
 * Converts a country or region between JSON and its struct, with the member functions forwarding
 * to the free functions.
 */
#include "country_and_regions_entity.h"

// The error pointer is unnamed because nothing is reported through it; the sole return gives an
// engaged optional, so callers must test the individual fields.
std::optional<CountryAndRegionsEntity> CountryAndRegionsEntityFromJson(const Json &json, QString *)
{
    CountryAndRegionsEntity entity;
    JsonMapper::read(json, "name", entity.name);
    JsonMapper::read(json, "img", entity.img);
    JsonMapper::read(json, "d_code", entity.dCode);
    return entity;
}

Json CountryAndRegionsEntityToJson(const CountryAndRegionsEntity &entity)
{
    Json json = Json::object();
    json["name"] = JsonMapper::write(entity.name);
    json["img"] = JsonMapper::write(entity.img);
    json["d_code"] = JsonMapper::write(entity.dCode);
    return json;
}

std::optional<CountryAndRegionsEntity> CountryAndRegionsEntity::fromJson(const Json &json, QString *error)
{
    return CountryAndRegionsEntityFromJson(json, error);
}

Json CountryAndRegionsEntity::toJson() const
{
    return CountryAndRegionsEntityToJson(*this);
}
