/*
 * Reads, writes and applies the user's colour overrides, which nest as platform, skin, brightness
 * and token key. Decoding is lenient: entries of the wrong shape are dropped one by one and levels
 * left empty are not stored, so damaged JSON yields a smaller result instead of an error. Keys are
 * not checked while decoding; unknown ones survive a load and save, and are passed over when a
 * theme is built or an import is previewed.
 */
#include "themes/palette.h"

#include "themes/editable_tokens.h"

#include <cctype>

namespace {

// Token keys are kept even when no editable token has that name; applyOverrides and the preview do
// the filtering.
TokenMap decodeTokenMap(const Json &value)
{
    TokenMap map;
    if (!value.is_object())
        return map;
    for (const auto &[key, colour] : value.items())
        if (const OptArgb parsed = hexToColor(colour))
            map.set(QString::fromStdString(key), *parsed);
    return map;
}

Json encodeTokenMap(const TokenMap &map)
{
    Json out = Json::object();
    for (const auto &[key, colour] : map)
        out[key.toStdString()] = colorToHex8(colour).toStdString();
    return out;
}

SkinPalettes decodeSkinEntries(const Json &map)
{
    SkinPalettes skins;
    for (const auto &[skin, value] : map.items()) {
        if (!value.is_object())
            continue;
        // A skin whose overrides all fail to decode is left out, so a skin found in the result has
        // at least one colour.
        PaletteOverrides overrides = PaletteOverrides::fromJson(value);
        if (!overrides.isEmpty())
            skins.set(QString::fromStdString(skin), std::move(overrides));
    }
    return skins;
}

} // namespace

// The key is stored as given; one that names no editable token has no effect in applyOverrides.
PaletteOverrides PaletteOverrides::withToken(const QString &key, Argb color, Brightness brightness) const
{
    PaletteOverrides copy = *this;
    (brightness == Brightness::dark ? copy.darkTokens : copy.lightTokens).set(key, color);
    return copy;
}

PaletteOverrides PaletteOverrides::withoutToken(const QString &key, Brightness brightness) const
{
    PaletteOverrides copy = *this;
    (brightness == Brightness::dark ? copy.darkTokens : copy.lightTokens).remove(key);
    return copy;
}

// Replaces the whole map of one brightness, so tokens missing from the new map lose their
// override; the other brightness is untouched.
PaletteOverrides PaletteOverrides::withBrightness(const TokenMap &map, Brightness brightness) const
{
    PaletteOverrides copy = *this;
    (brightness == Brightness::dark ? copy.darkTokens : copy.lightTokens) = map;
    return copy;
}

PaletteOverrides PaletteOverrides::clearedFor(Brightness brightness) const
{
    return withBrightness(TokenMap(), brightness);
}

Json PaletteOverrides::toJson() const
{
    Json out = Json::object();
    // Empty sides are omitted, so overrides without colours become {} and fromJson turns that back
    // into an equal value.
    if (!lightTokens.isEmpty())
        out["light"] = encodeTokenMap(lightTokens);
    if (!darkTokens.isEmpty())
        out["dark"] = encodeTokenMap(darkTokens);
    return out;
}

PaletteOverrides PaletteOverrides::fromJson(const Json &map)
{
    PaletteOverrides overrides;
    if (!map.is_object())
        return overrides;
    if (const auto it = map.find("light"); it != map.end())
        overrides.lightTokens = decodeTokenMap(*it);
    if (const auto it = map.find("dark"); it != map.end())
        overrides.darkTokens = decodeTokenMap(*it);
    return overrides;
}

RavlenTheme applyOverrides(RavlenTheme theme, const TokenMap &map)
{
    // Each apply returns a changed copy of the theme, which becomes the input of the next. Keys
    // are unique in the map and stand for different fields, so the order of entries does not
    // affect the result.
    for (const auto &[key, colour] : map)
        if (const EditableToken *token = editableTokenByKey(key))
            theme = token->apply(theme, colour);
    return theme;
}

OptArgb hexToColor(const QString &text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // Six digits carry no alpha and are taken as opaque: "#1E6FD9" becomes "FF1E6FD9" and reads as
    // 0xFF1E6FD9.
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return std::nullopt;
    // Length alone is not enough: "+1234567" has eight characters too. Each one must be an ASCII
    // hex digit, and the cast to unsigned char keeps the isxdigit argument in its valid range.
    for (const QChar c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
            return std::nullopt;
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    return ok ? OptArgb(Argb(value)) : std::nullopt;
}

OptArgb hexToColor(const Json &value)
{
    // The type is checked first because get<std::string>() throws on a number, null or object.
    if (!value.is_string())
        return std::nullopt;
    return hexToColor(QString::fromStdString(value.get<std::string>()));
}

QString colorToHex8(Argb color)
{
    // Padding to eight digits keeps a low alpha in place: 0x0012ABFF gives "#0012ABFF", which
    // hexToColor reads back as the same value.
    return QStringLiteral("#%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

QString colorToHex6(Argb color)
{
    // Alpha is dropped, so 0x80FF0000 gives "#FF0000", and reading that text back yields the
    // opaque colour.
    return QStringLiteral("#%1").arg(color & 0x00FFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// Recognises a bare override object, with "light" or "dark" at the top where skin ids would be. A
// skin can therefore not use either word as its id, or its whole map is taken for this form and
// ignored by the decoders.
bool isLegacyPaletteJson(const Json &map)
{
    return map.is_object() && (map.contains("light") || map.contains("dark"));
}

SkinPalettes decodePalettesBySkin(const Json &map)
{
    if (!map.is_object() || isLegacyPaletteJson(map))
        return {};
    return decodeSkinEntries(map);
}

PlatformPalettes decodePalettesByPlatform(const Json &map)
{
    PlatformPalettes platforms;
    if (!map.is_object())
        return platforms;
    // With neither platform key the object is read as a plain skin map and filed under "desktop".
    // A bare light/dark object gives no skins here and leaves the result empty.
    if (!map.contains("desktop") && !map.contains("mobile")) {
        SkinPalettes skins = decodePalettesBySkin(map);
        if (!skins.isEmpty())
            platforms.set(QStringLiteral("desktop"), std::move(skins));
        return platforms;
    }
    // Walks a fixed list, so "desktop" comes first whatever the order in the JSON, and other
    // top-level keys are ignored.
    for (const char *platform : {"desktop", "mobile"}) {
        const auto it = map.find(platform);
        if (it == map.end() || !it->is_object() || isLegacyPaletteJson(*it))
            continue;
        SkinPalettes skins = decodeSkinEntries(*it);
        if (!skins.isEmpty())
            platforms.set(QString::fromLatin1(platform), std::move(skins));
    }
    return platforms;
}

Json encodePalettesBySkin(const SkinPalettes &map)
{
    Json out = Json::object();
    for (const auto &[skin, overrides] : map)
        if (!overrides.isEmpty())
            out[skin.toStdString()] = overrides.toJson();
    return out;
}

Json encodePalettesByPlatform(const PlatformPalettes &map)
{
    Json out = Json::object();
    for (const auto &[platform, skins] : map) {
        // Entries under another platform name are not written, since decoding would not read them
        // back.
        if (platform != QLatin1String("desktop") && platform != QLatin1String("mobile"))
            continue;
        Json encoded = encodePalettesBySkin(skins);
        // Skins without colours are already left out, so a platform that holds nothing else
        // encodes to an empty object and is skipped as well.
        if (!encoded.empty())
            out[platform.toStdString()] = std::move(encoded);
    }
    return out;
}

std::vector<PaletteImportRow> buildImportPreviewRows(const Json &map)
{
    // contains() has to come first: operator[] on a const Json object requires the key to exist.
    const TokenMap light = map.is_object() && map.contains("light") ? decodeTokenMap(map["light"]) : TokenMap();
    const TokenMap dark = map.is_object() && map.contains("dark") ? decodeTokenMap(map["dark"]) : TokenMap();
    std::vector<PaletteImportRow> rows;
    rows.reserve(editableTokens().size());
    for (const EditableToken &token : editableTokens()) {
        // A token without imported colours still gets its row, with both sides unset. Row i
        // therefore belongs to editableTokens()[i], hidden tokens included.
        PaletteImportRow row{token.labelKey, std::nullopt, std::nullopt};
        if (const Argb *c = light.find(token.key))
            row.light = *c;
        if (const Argb *c = dark.find(token.key))
            row.dark = *c;
        rows.push_back(std::move(row));
    }
    return rows;
}
