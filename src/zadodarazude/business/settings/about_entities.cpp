/*
 * Turns the white-label and about JSON into structs of optional values and writes them back as
 * JSON. The readers are lenient about company texts and logos, where an unusable value becomes
 * none, but strict about the settings block, where one value of the wrong type throws WlReadError.
 * That error passes through both AboutEntity::fromJson and AboutNewEntity::fromJson, so callers of
 * either must expect it. Writers keep absent values as null rather than leaving their keys out.
 */
#include "business/settings/about_entities.h"

#include <ravlen_mds/util/outside_json.h>

namespace {

// A text, or the text form of a number or flag; none for null, objects and lists.
std::optional<QString> textOf(const Json &json, const char *key)
{
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null() || it->is_object() || it->is_array())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // The JSON form serves as the text, so 12 becomes "12" and true becomes "true".
    return QString::fromStdString(it->dump());
}

// None becomes an explicit null, so the key stays in the written object.
Json write(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json();
}

// The JSON type a settings key must have; fits() does the check. A number may have a fraction, an
// integer may not.
enum class Kind { text, boolean, number, integer, list };

struct WlKey {
    const char *key;
    Kind kind;
};

// The settings block's keys in the order they are written.
constexpr WlKey kWlKeys[] = {
    {"ChartSettingsDNS", Kind::text},
    {"ShowBuyingPower", Kind::boolean},
    {"ShowLeverageRatio", Kind::boolean},
    {"ServerVersion", Kind::text},
    {"QuoteThrottleMS", Kind::number},
    {"version", Kind::integer},
    {"EnableDemoStatus", Kind::boolean},
    {"ShowAcctValueInDecimalNumber", Kind::integer},
    {"EnableL2", Kind::boolean},
    {"PowerBy", Kind::boolean},
    {"GetMsgHistoryFromBO", Kind::boolean},
    {"Region", Kind::text},
    {"ChartOHLCPriceMode", Kind::text},
    {"WlUseWebCa", Kind::text},
    {"WlUseWebCaEnv", Kind::text},
    {"WlUseWebCaHost", Kind::text},
    {"SHOWASSETS", Kind::boolean},
    {"ShowServerTime", Kind::boolean},
    {"AllowToUseRavlenApps", Kind::boolean},
    {"DisabledPlatforms", Kind::list},
};

bool fits(const Json &value, Kind kind)
{
    switch (kind) {
    case Kind::text:
        return value.is_string();
    case Kind::boolean:
        return value.is_boolean();
    case Kind::number:
        return value.is_number();
    case Kind::integer:
        // A whole value written with a fraction part still counts: 3.0 passes and 3.5 does not.
        return value.is_number_integer() || (value.is_number_float() && value.get<double>() == qint64(value.get<double>()));
    case Kind::list:
        return value.is_array();
    }
    return false;
}

} // namespace

AboutInfoEntity AboutInfoEntity::fromJson(const Json &json)
{
    AboutInfoEntity entity;
    entity.company = textOf(json, "Company");
    entity.website = textOf(json, "Website");
    entity.email = textOf(json, "Contact_Email");
    entity.phone = textOf(json, "PhoneNumber");
    entity.address = textOf(json, "Address");
    entity.desc = textOf(json, "Copyright");
    return entity;
}

Json AboutInfoEntity::toJson() const
{
    // Braced pairs whose first element is a text make a JSON object; an element of another shape
    // would turn the whole value into an array.
    return Json{{"company", write(company)}, {"website", write(website)}, {"email", write(email)},
                {"phone", write(phone)},     {"address", write(address)}, {"desc", write(desc)}};
}

AboutThemeEntity AboutThemeEntity::fromJson(const Json &json)
{
    return AboutThemeEntity{textOf(json, "Logo"), textOf(json, "PowerByLogo")};
}

Json AboutThemeEntity::toJson() const
{
    return Json{{"Logo", write(logo)}, {"PowerByLogo", write(powerByLogo)}};
}

// Goes through the known keys rather than the input, so a key missing from kWlKeys is dropped
// silently. A new setting therefore needs a row there before a getter can find it.
WlSettings WlSettings::fromJson(const Json &json)
{
    WlSettings settings;
    if (!json.is_object())
        return settings;
    for (const WlKey &entry : kWlKeys) {
        const auto it = json.find(entry.key);
        // A null counts as absent and is not checked against the type, so it cannot make the
        // record unreadable.
        if (it == json.end() || it->is_null())
            continue;
        // The throw leaves the function before anything is returned, so no half-read settings
        // reach the caller. The key in the message tells which setting was refused.
        if (!fits(*it, entry.kind))
            throw WlReadError(std::string("white-label setting of the wrong type: ") + entry.key);
        settings._values[entry.key] = *it;
    }
    return settings;
}

Json WlSettings::toJson() const
{
    Json json = Json::object();
    // The contains check has to come first: on a const JSON object, operator[] must not be used
    // with a key that is not there.
    for (const WlKey &entry : kWlKeys)
        json[entry.key] = _values.contains(entry.key) ? _values[entry.key] : Json();
    return json;
}

// The getters check the stored type again because a caller can ask for any key:
// text("ShowBuyingPower") gives none instead of a JSON type exception. None thus means either an
// absent key or one of another type.
std::optional<QString> WlSettings::text(const char *key) const
{
    const auto it = _values.find(key);
    if (it == _values.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> WlSettings::flag(const char *key) const
{
    const auto it = _values.find(key);
    if (it == _values.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<double> WlSettings::number(const char *key) const
{
    const auto it = _values.find(key);
    if (it == _values.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<qint64> WlSettings::integer(const char *key) const
{
    const auto it = _values.find(key);
    if (it == _values.end() || !it->is_number())
        return std::nullopt;
    // A value held as a floating number is converted, dropping any fraction: 3.0 gives 3, and a
    // "QuoteThrottleMS" of 2.5 would give 2.
    return it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>());
}

// Three answers: none when the key is absent, false for a list without the code (an empty one
// included), true when it is found.
std::optional<bool> WlSettings::disabledPlatform() const
{
    const auto it = _values.find("DisabledPlatforms");
    if (it == _values.end() || !it->is_array())
        return std::nullopt;
    for (const Json &code : *it) {
        // Compared as a double, so 9 and 9.0 both match; a text "9" in the list is passed over.
        if (code.is_number() && code.get<double>() == 9)
            return true;
    }
    return false;
}

AboutEntity AboutEntity::fromJson(const Json &json)
{
    AboutEntity entity;
    if (!json.is_object())
        return entity;
    // A missing or non-object "info" leaves infoEntity as none, which differs from an entity whose
    // fields are all none.
    if (const auto it = json.find("info"); it != json.end() && it->is_object())
        entity.infoEntity = AboutInfoEntity::fromJson(*it);
    entity.logo = textOf(json, "logo");
    entity.powerByLogo = textOf(json, "powerByLogo");
    if (const auto it = json.find("Settings"); it != json.end() && it->is_object())
        entity.wlSettings = WlSettings::fromJson(*it);
    return entity;
}

Json AboutEntity::toJson() const
{
    // The details read under "info" are written under "infoEntity", so this output is not input
    // for fromJson.
    return Json{{"logo", write(logo)},
                {"infoEntity", infoEntity ? infoEntity->toJson() : Json()},
                {"powerByLogo", write(powerByLogo)},
                {"Settings", wlSettings ? wlSettings->toJson() : Json()}};
}

AboutNewEntity AboutNewEntity::fromJson(const Json &json)
{
    AboutNewEntity entity;
    if (!json.is_object())
        return entity;
    if (const auto it = json.find("language"); it != json.end() && it->is_object()) {
        // The map is created before the loop, so an empty "language" object gives an empty map
        // while a missing one stays none. A code whose value is not an object keeps its place in
        // the map with none as its details.
        entity.language.emplace();
        for (const auto &[code, value] : it->items())
            (*entity.language)[QString::fromStdString(code)] =
                value.is_object() ? std::optional(AboutInfoEntity::fromJson(value)) : std::nullopt;
    }
    if (const auto it = json.find("theme"); it != json.end() && it->is_object()) {
        entity.theme.emplace();
        for (const auto &[name, value] : it->items())
            (*entity.theme)[QString::fromStdString(name)] =
                value.is_object() ? std::optional(AboutThemeEntity::fromJson(value)) : std::nullopt;
    }
    if (const auto it = json.find("Settings"); it != json.end() && it->is_object())
        entity.settings = WlSettings::fromJson(*it);
    return entity;
}

// The order of the checks decides the result: an empty text is none before any parsing, "[]"
// throws because it is not an object, and "{}" passes that check and is then none.
std::optional<AboutNewEntity> AboutNewEntity::fromJsonStr(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const Json json = mds::parseOutsideJson(text.toStdString(), "the white-label information");
    if (json.is_discarded() || !json.is_object())
        throw WlReadError("white-label information is not a JSON object");
    if (json.empty())
        return std::nullopt;
    return fromJson(json);
}

Json AboutNewEntity::toJson() const
{
    Json json = Json::object();
    if (language) {
        Json map = Json::object();
        for (const auto &[code, info] : *language)
            map[code.toStdString()] = info ? info->toJson() : Json();
        json["language"] = map;
    } else {
        json["language"] = Json();
    }
    // Unlike the language map, an absent theme map is written as an empty object, not as null.
    Json themes = Json::object();
    if (theme) {
        for (const auto &[name, logos] : *theme)
            themes[name.toStdString()] = logos ? logos->toJson() : Json();
    }
    json["theme"] = themes;
    json["Settings"] = settings ? settings->toJson() : Json();
    return json;
}

// The checks run from the outside in, each guarding the next access: no theme map, no such theme,
// a theme without details, no logo, an empty logo.
std::optional<QString> AboutNewEntity::logoOf(const QString &themeName) const
{
    if (!theme)
        return std::nullopt;
    const auto it = theme->find(themeName);
    if (it == theme->end() || !it->second || !it->second->logo || it->second->logo->isEmpty())
        return std::nullopt;
    return it->second->logo;
}
