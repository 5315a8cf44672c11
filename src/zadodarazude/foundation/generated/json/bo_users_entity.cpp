/*
 * Converts the back-office user record and its stock accounts between JSON and structs. The stock
 * account mappers name each key by hand, while the user record expands the field list from the
 * header once for reading and once for writing, so both cover the same keys. The member functions
 * forward to the free functions.
 */
#include "bo_users_entity.h"

// The error parameter is unused because this reader always gives a record: a value that is no
// object leaves all fields unset.
std::optional<BoUsersStockAccountInfos> BoUsersStockAccountInfosFromJson(const Json &json, QString *)
{
    BoUsersStockAccountInfos e;
    // Numbers are accepted too: 25 is read as the text "25" and written back as a string.
    JsonMapper::read(json, "account", e.account);
    JsonMapper::read(json, "countrycode", e.countrycode);
    JsonMapper::read(json, "initmargin", e.initmargin);
    JsonMapper::read(json, "maintmargin", e.maintmargin);
    JsonMapper::read(json, "regtmargin", e.regtmargin);
    JsonMapper::read(json, "smaenabled", e.smaenabled);
    return e;
}

Json BoUsersStockAccountInfosToJson(const BoUsersStockAccountInfos &e)
{
    using JsonMapper::write;
    Json json = Json::object();
    json["account"] = write(e.account);
    json["countrycode"] = write(e.countrycode);
    json["initmargin"] = write(e.initmargin);
    json["maintmargin"] = write(e.maintmargin);
    json["regtmargin"] = write(e.regtmargin);
    json["smaenabled"] = write(e.smaenabled);
    return json;
}

std::optional<BoUsersStockAccountInfos> BoUsersStockAccountInfos::fromJson(const Json &json,
                                                                           QString *error)
{
    return BoUsersStockAccountInfosFromJson(json, error);
}

Json BoUsersStockAccountInfos::toJson() const
{
    return BoUsersStockAccountInfosToJson(*this);
}

QString BoUsersStockAccountInfos::toString() const
{
    return QString::fromStdString(toJson().dump());
}

std::optional<BoUsersEntity> BoUsersEntityFromJson(const Json &json, QString *error)
{
    BoUsersEntity e;
    // Gives an empty record rather than a failure. The list readers below do not check for an
    // object themselves.
    if (!json.is_object())
        return e;
#define BO_USERS_READ_TEXT(name) JsonMapper::read(json, #name, e.name);
// The return leaves the enclosing function, so one bad list discards the fields already read.
#define BO_USERS_READ_STOCKS(name) \
    if (!JsonMapper::readList(json, #name, e.name, error)) \
        return std::nullopt;
#define BO_USERS_READ_RAW(name) \
    if (!JsonMapper::readRawList(json, #name, e.name, error)) \
        return std::nullopt;
// Pastes the kind onto the macro name to pick the reader, so a new kind needs its own macro here
// and in the struct. The key is the field's own spelling; renaming a field changes the JSON.
#define BO_USERS_READ(kind, name) BO_USERS_READ_##kind(name)
    BO_USERS_ENTITY_FIELDS(BO_USERS_READ)
#undef BO_USERS_READ
#undef BO_USERS_READ_RAW
#undef BO_USERS_READ_STOCKS
#undef BO_USERS_READ_TEXT
    return e;
}

Json BoUsersEntityToJson(const BoUsersEntity &e)
{
    Json json = Json::object();
// The kind is ignored because the overloads of write choose by field type.
#define BO_USERS_WRITE(kind, name) json[#name] = JsonMapper::write(e.name);
    BO_USERS_ENTITY_FIELDS(BO_USERS_WRITE)
#undef BO_USERS_WRITE
    return json;
}

std::optional<BoUsersEntity> BoUsersEntity::fromJson(const Json &json, QString *error)
{
    return BoUsersEntityFromJson(json, error);
}

Json BoUsersEntity::toJson() const
{
    return BoUsersEntityToJson(*this);
}
