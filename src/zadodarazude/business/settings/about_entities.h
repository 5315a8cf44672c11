#pragma once

#include <ravlen_mds/util/json.h>

#include <QString>

#include <map>
#include <optional>
#include <stdexcept>

// The company details of the about information. Read from the back office's capitalised keys,
// written with lower-case ones.
struct AboutInfoEntity
{
    std::optional<QString> company;
    std::optional<QString> website;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<QString> desc;

    static AboutInfoEntity fromJson(const Json &json);
    Json toJson() const;
    friend bool operator==(const AboutInfoEntity &, const AboutInfoEntity &) = default;
};

// The logos of one theme.
struct AboutThemeEntity
{
    std::optional<QString> logo;         // "Logo"
    std::optional<QString> powerByLogo;  // "PowerByLogo"

    static AboutThemeEntity fromJson(const Json &json);
    Json toJson() const;
    friend bool operator==(const AboutThemeEntity &, const AboutThemeEntity &) = default;
};

// A white-label record whose values have the wrong JSON type.
class WlReadError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The edition's white-label switches. Every member is optional; a member of the wrong JSON
// type makes the whole record unreadable (fromJson throws WlReadError).
class WlSettings
{
public:
    static WlSettings fromJson(const Json &json);
    // Every known key in order, null for the absent ones.
    Json toJson() const;

    std::optional<QString> text(const char *key) const;
    std::optional<bool> flag(const char *key) const;
    std::optional<double> number(const char *key) const;
    std::optional<qint64> integer(const char *key) const;
    // Absent without "DisabledPlatforms"; otherwise whether the list holds this terminal's code 9.
    std::optional<bool> disabledPlatform() const;

    const Json &values() const { return _values; }
    friend bool operator==(const WlSettings &, const WlSettings &) = default;

private:
    Json _values = Json::object();  // only the keys that were present with a usable type
};

// The about information of one language and theme, as the about request answers it.
struct AboutEntity
{
    std::optional<QString> logo;
    std::optional<AboutInfoEntity> infoEntity;
    std::optional<QString> powerByLogo;
    std::optional<WlSettings> wlSettings;

    static AboutEntity fromJson(const Json &json);
    Json toJson() const;
    friend bool operator==(const AboutEntity &, const AboutEntity &) = default;
};

// The white-label information as sign-in receives it in the login reply and keeps it per host.
struct AboutNewEntity
{
    std::optional<std::map<QString, std::optional<AboutInfoEntity>>> language;
    std::optional<std::map<QString, std::optional<AboutThemeEntity>>> theme;
    std::optional<WlSettings> settings;

    // Throws WlReadError for a settings block of the wrong types.
    static AboutNewEntity fromJson(const Json &json);
    // None for an empty text or an empty object; throws WlReadError for a text that is not a
    // JSON object.
    static std::optional<AboutNewEntity> fromJsonStr(const QString &text);
    Json toJson() const;

    // The logo of a theme ("light", "dark"); none when missing or empty.
    std::optional<QString> logoOf(const QString &themeName) const;
    friend bool operator==(const AboutNewEntity &, const AboutNewEntity &) = default;
};
