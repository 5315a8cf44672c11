/*
 * Maps one address or region entry from JSON to a struct and back. Reading fills a fresh entity
 * key by key, and writing builds a new object under the same twenty keys. The member functions
 * only forward to the free functions, so a change to the mapping belongs in the free pair, and a
 * new field needs a line in both halves.
 */
#include "kyc_address_entity.h"

// No read result is examined and there is no failing return, so the caller gets an engaged
// optional even if no field was filled.
std::optional<KycAddressEntity> KycAddressEntityFromJson(const Json &json, QString *)
{
    KycAddressEntity entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "pid", entity.pid);
    JsonMapper::read(json, "short_name", entity.shortName);
    JsonMapper::read(json, "name", entity.name);
    // Fields declared as optional Json go through readAny, while the QString fields go through
    // read; the call must suit the declared type of the member.
    JsonMapper::readAny(json, "merger_name", entity.mergerName);
    JsonMapper::read(json, "level", entity.level);
    JsonMapper::read(json, "en_name", entity.enName);
    JsonMapper::read(json, "tw_name", entity.twName);
    JsonMapper::read(json, "ja_name", entity.jaName);
    JsonMapper::read(json, "es_name", entity.esName);
    JsonMapper::read(json, "pt_name", entity.ptName);
    JsonMapper::read(json, "ar_name", entity.arName);
    JsonMapper::readAny(json, "phone_code", entity.phoneCode);
    JsonMapper::readAny(json, "zip_code", entity.zipCode);
    JsonMapper::readAny(json, "first", entity.first);
    JsonMapper::readAny(json, "lng", entity.lng);
    JsonMapper::readAny(json, "lat", entity.lat);
    JsonMapper::readAny(json, "area_code", entity.areaCode);
    JsonMapper::read(json, "code", entity.code);
    JsonMapper::read(json, "d_code", entity.dCode);
    return entity;
}

// Every key is assigned, set or not, so the form an unset field takes in the output is decided by
// JsonMapper::write.
Json KycAddressEntityToJson(const KycAddressEntity &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["pid"] = JsonMapper::write(entity.pid);
    json["short_name"] = JsonMapper::write(entity.shortName);
    json["name"] = JsonMapper::write(entity.name);
    json["merger_name"] = JsonMapper::write(entity.mergerName);
    json["level"] = JsonMapper::write(entity.level);
    json["en_name"] = JsonMapper::write(entity.enName);
    json["tw_name"] = JsonMapper::write(entity.twName);
    json["ja_name"] = JsonMapper::write(entity.jaName);
    json["es_name"] = JsonMapper::write(entity.esName);
    json["pt_name"] = JsonMapper::write(entity.ptName);
    json["ar_name"] = JsonMapper::write(entity.arName);
    json["phone_code"] = JsonMapper::write(entity.phoneCode);
    json["zip_code"] = JsonMapper::write(entity.zipCode);
    json["first"] = JsonMapper::write(entity.first);
    json["lng"] = JsonMapper::write(entity.lng);
    json["lat"] = JsonMapper::write(entity.lat);
    json["area_code"] = JsonMapper::write(entity.areaCode);
    json["code"] = JsonMapper::write(entity.code);
    json["d_code"] = JsonMapper::write(entity.dCode);
    return json;
}

std::optional<KycAddressEntity> KycAddressEntity::fromJson(const Json &json, QString *error)
{
    return KycAddressEntityFromJson(json, error);
}

Json KycAddressEntity::toJson() const
{
    return KycAddressEntityToJson(*this);
}
