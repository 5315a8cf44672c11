/*
 * Keeps the active skin, the skins the edition allows and the user's palette overrides, and turns
 * them into the themes and tokens the screens draw with. Palettes are nested by platform, then
 * skin, then brightness; the editing methods work on the entry of kPlatform and the active skin.
 * An edit takes a copy of that entry, changes it, puts it back with setActivePalette and calls
 * announce. The theme and token caches compare _stamp, so each change of _palettes has to raise
 * it. initFromWhiteLabel must run first, as it fills the allowed list and sets the active skin.
 */
#include "themes/skin_service.h"

#include "themes/editable_tokens.h"
#include "themes/theme_settings.h"

#include "foundation/utils/log.h"

#include <ravlen_mds/util/outside_json.h>

#include <QColor>

namespace {

QString normalized(const QString &id)
{
    return id.trimmed().toLower();
}

// A JSON object from a stored text; none for anything else (a parse error included).
std::optional<Json> parseObject(const QString &text)
{
    // The string view below does not own its characters, so the UTF-8 bytes need a named local
    // that outlives the parse.
    const QByteArray bytes = text.toUtf8();
    Json parsed = mds::parseOutsideJson(std::string_view(bytes.constData(), size_t(bytes.size())), "a skin file");
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// The colour's own alpha byte is dropped in favour of the given text: 0xFF3B66FF with "0.25" gives
// rgba(59,102,255,0.25).
QString rgbaText(Argb color, const char *alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(QString::number(qRed(color)), QString::number(qGreen(color)), QString::number(qBlue(color)),
             QLatin1String(alpha));
}

std::string hex6(Argb color)
{
    return colorToHex6(color).toStdString();
}

} // namespace

SkinService &SkinService::instance()
{
    static SkinService service;
    return service;
}

SkinService::SkinService() = default;

void SkinService::initFromWhiteLabel(const EditionSkins &edition, const SavedSkin &saved)
{
    _allowed.clear();
    // Unregistered names and repeats are dropped and the edition's order is kept, since the first
    // entry can become the active skin further down.
    for (const QString &raw : edition.allowedSkinNames) {
        const QString id = normalized(raw);
        if (SkinCatalog::isRegistered(id) && !_allowed.contains(id))
            _allowed << id;
    }
    // The list must not stay empty: constFirst below needs an entry.
    if (_allowed.isEmpty())
        _allowed << skinId(SkinCatalog::first());
    _palettes = isPaletteEditingAllowed() ? decodeSavedPalette(saved.palette) : PlatformPalettes();
    // The caches may hold themes built with the former palettes; the new stamp makes them rebuild
    // even if the skin stays the same.
    ++_stamp;

    // The saved skin wins if it is allowed, then the edition's default if the catalogue knows it,
    // then the first allowed skin.
    QString candidate = normalized(saved.skinName);
    if (candidate.isEmpty() || !_allowed.contains(candidate))
        candidate = normalized(edition.defaultSkinName);
    if (!SkinCatalog::isRegistered(candidate))
        candidate = _allowed.constFirst();
    activeSkinName.set(candidate);
}

// Empty text, "{}" and text that is not a JSON object leave the current palettes in place. A JSON
// object replaces them, even when nothing in it decodes to an override.
PlatformPalettes SkinService::decodeSavedPalette(const QString &saved) const
{
    const QString text = saved.trimmed();
    if (text.isEmpty() || text == QLatin1String("{}"))
        return _palettes;
    const std::optional<Json> map = parseObject(text);
    if (!map) {
        Log::w(QStringLiteral("SkinService: the saved palette is not a JSON object; ignored"));
        return _palettes;
    }
    PlatformPalettes decoded = decodePalettesByPlatform(*map);
    if (decoded.isEmpty())
        Log::w(QStringLiteral("SkinService: the saved palette holds no overrides (older form or empty); ignored"));
    return decoded;
}

// ---- skin selection

bool SkinService::canSelectSkin(const QString &id) const
{
    return _allowed.contains(normalized(id));
}

void SkinService::selectSkin(const QString &id)
{
    const QString skin = normalized(id);
    // Selecting the active skin again returns early, so it causes neither a write to the settings
    // nor a property update.
    if (skin == activeSkinName() || !_allowed.contains(skin))
        return;
    ThemeSettings::storeSkinName(skin);
    // No new stamp is needed here, because both caches also compare the skin id.
    activeSkinName.set(skin);
}

const Skin &SkinService::activeSkin() const
{
    return SkinCatalog::family(activeSkinName());
}

Brightness SkinService::brightness() const
{
    return ThemeSettings::isDarkMode() ? Brightness::dark : Brightness::light;
}

// ---- themes and tokens

PaletteOverrides SkinService::activePalette() const
{
    // A missing platform or skin entry means no overrides. The result is a copy, so changing it
    // has no effect until it goes through setActivePalette.
    if (const SkinPalettes *desktop = _palettes.find(kPlatform))
        if (const PaletteOverrides *palette = desktop->find(activeSkinName()))
            return *palette;
    return {};
}

bool SkinService::isPaletteActive() const
{
    return isPaletteEditingAllowed() && !activePalette().isEmpty();
}

// The overrides go on the skin's raw tokens, not on paletteBaseTokens, so an unset depthBase stays
// unset and the depth levels are re-based only when the palette asks for it.
RavlenTheme SkinService::tokensWithPalette(Brightness b) const
{
    const RavlenTheme &own = activeSkin().tokensFor(b);
    if (!isPaletteActive())
        return own;
    return applyOverrides(own, activePalette().tokensFor(b));
}

const DesktopTheme &SkinService::themeFor(Brightness b) const
{
    // Light and dark have a slot each, so asking for both in turn does not rebuild either. The
    // returned reference shows new content after a later rebuild of the same slot; copy the theme
    // to keep an old one.
    ThemeCache &cache = _themeCache[b == Brightness::dark ? 1 : 0];
    const SkinNames skin = activeSkin().id;
    const QString family = SkinThemeFactory::desktopDefaultFontFamily();
    // The font family is compared too, because it can change without a palette edit or a skin
    // switch.
    if (cache.stamp != _stamp || cache.skin != skin || cache.fontFamily != family) {
        if (isPaletteActive()) {
            const RavlenTheme tokens = tokensWithPalette(b);
            cache.theme = activeSkin().themeFor(b, &tokens);
        } else {
            cache.theme = activeSkin().themeFor(b);
        }
        cache.stamp = _stamp;
        cache.skin = skin;
        cache.fontFamily = family;
    }
    return cache.theme;
}

const RavlenTheme &SkinService::desktopTokens() const
{
    const Brightness b = brightness();
    const SkinNames skin = activeSkin().id;
    // There is a single slot here, so the brightness is part of the key and a switch between light
    // and dark overwrites the tokens behind references handed out before.
    if (_tokenCache.stamp != _stamp || _tokenCache.skin != skin || _tokenCache.brightness != b) {
        _tokenCache.tokens = tokensWithPalette(b);
        _tokenCache.stamp = _stamp;
        _tokenCache.skin = skin;
        _tokenCache.brightness = b;
    }
    return _tokenCache.tokens;
}

RavlenTheme SkinService::baseDesktopTokens() const
{
    return activeSkin().tokensFor(brightness());
}

RavlenTheme SkinService::tokens() const
{
    const Brightness b = brightness();
    // Starts from paletteBaseTokens, so the editor sees the first depth level as depthBase even
    // where the skin leaves that token unset.
    RavlenTheme base = activeSkin().paletteBaseTokens(b);
    if (!isPaletteActive())
        return base;
    return applyOverrides(std::move(base), activePalette().tokensFor(b));
}

// ---- palette editing

void SkinService::announce()
{
    // The stamp goes up before the revision is published, so code that reacts to paletteRevision
    // and asks for a theme gets a rebuilt one.
    ++_stamp;
    paletteRevision.set(paletteRevision() + 1);
}

void SkinService::setActivePalette(const PaletteOverrides &palette)
{
    // Creates the platform entry if needed, so that the find below cannot return null.
    if (!_palettes.contains(kPlatform))
        _palettes.set(kPlatform, {});
    SkinPalettes *desktop = _palettes.find(kPlatform);
    // An empty palette is removed together with a platform entry it leaves empty. Adding one
    // override and removing it again thus leaves no empty shell that would make the set differ
    // from the baseline.
    if (palette.isEmpty()) {
        desktop->remove(activeSkinName());
        if (desktop->isEmpty())
            _palettes.remove(kPlatform);
    } else {
        desktop->set(activeSkinName(), palette);
    }
    ++_stamp;
}

void SkinService::setPaletteToken(const QString &key, Argb color, Brightness b)
{
    // A key outside the editable tokens is refused here, so it never reaches the stored palette.
    if (!isPaletteEditingAllowed() || !editableTokenByKey(key))
        return;
    setActivePalette(activePalette().withToken(key, color, b));
    announce();
}

void SkinService::removePaletteToken(const QString &key, Brightness b)
{
    if (!isPaletteEditingAllowed())
        return;
    setActivePalette(activePalette().withoutToken(key, b));
    announce();
}

void SkinService::resetPalette(Brightness b)
{
    if (!isPaletteEditingAllowed())
        return;
    // Clears one brightness of the active skin; its other brightness and the other skins keep
    // their overrides.
    setActivePalette(activePalette().clearedFor(b));
    announce();
}

OptArgb SkinService::paletteTokenOverride(const QString &key, Brightness b) const
{
    const PaletteOverrides palette = activePalette();
    if (const Argb *color = palette.tokensFor(b).find(key))
        return *color;
    return std::nullopt;
}

// ---- storage and baseline

QString SkinService::storedPaletteJson() const
{
    return QString::fromStdString(encodePalettesByPlatform(_palettes).dump());
}

void SkinService::importPaletteJson(const Json &map)
{
    if (!isPaletteEditingAllowed())
        return;
    // Replaces the palettes of all platforms and skins at once, unlike the import of an export,
    // which merges into the active skin.
    _palettes = decodePalettesByPlatform(map);
    announce();
}

void SkinService::applyStoredPaletteJson(const QString &text, bool preserveBaseline)
{
    // Must be read before the reset on the next line, which would otherwise make it false every
    // time.
    const bool keep = preserveBaseline && _baseline.has_value();
    _baseline.reset();
    // The former palettes go before the new text is looked at, so empty or unreadable text ends
    // with no overrides rather than with the previous ones.
    if (!_palettes.isEmpty()) {
        _palettes = {};
        announce();
    }
    if (!text.isEmpty() && isPaletteEditingAllowed()) {
        if (const std::optional<Json> map = parseObject(text)) {
            if (isLegacyPaletteJson(*map))
                Log::w(QStringLiteral("SkinService: the account's palette is in the older form; dropped"));
            importPaletteJson(*map);
        } else
            Log::w(QStringLiteral("SkinService: the account's palette is not a JSON object; ignored"));
    }
    // Captured last, so the new baseline is the palette just loaded and isPaletteDirty starts out
    // false. If no baseline is kept, isPaletteDirty also answers false, until the next capture.
    if (keep)
        capturePaletteBaseline();
}

QString SkinService::capturePaletteBaseline()
{
    _baseline = storedPaletteJson();
    return *_baseline;
}

const PlatformPalettes &SkinService::decodedBaseline() const
{
    // The caller must have checked that _baseline is set. The decoded form is kept with the text
    // it came from and is decoded again when that text changes, so repeated dirty checks do not
    // parse JSON each time.
    if (!_baselineCache || _baselineCache->first != *_baseline) {
        const std::optional<Json> map = parseObject(*_baseline);
        _baselineCache.emplace(*_baseline, map ? decodePalettesByPlatform(*map) : PlatformPalettes());
    }
    return _baselineCache->second;
}

bool SkinService::isPaletteDirty() const
{
    if (!_baseline)
        return false;
    // OrderedMap equality is the entry-by-entry comparison of platforms, skins and the light
    // and dark maps, order aside.
    return !(_palettes == decodedBaseline());
}

void SkinService::revertPaletteToBaseline(std::optional<Brightness> b)
{
    if (!_baseline)
        return;
    // Without a brightness the whole set goes back, all platforms and skins included; with one,
    // just that side of the active skin does. If nothing differs, nothing is announced.
    const PlatformPalettes decoded = decodedBaseline();
    if (!b) {
        if (!(_palettes == decoded)) {
            _palettes = decoded;
            announce();
        }
        return;
    }
    // A baseline without an entry for the active skin leaves this empty, so reverting then removes
    // the overrides of that brightness.
    PaletteOverrides saved;
    if (const SkinPalettes *desktop = decoded.find(kPlatform))
        if (const PaletteOverrides *palette = desktop->find(activeSkinName()))
            saved = *palette;
    const PaletteOverrides current = activePalette();
    if (saved.tokensFor(*b) == current.tokensFor(*b))
        return;
    setActivePalette(current.withBrightness(saved.tokensFor(*b), *b));
    announce();
}

// ---- exchange

Json SkinService::exportPaletteJson() const
{
    const PaletteOverrides palette = activePalette();
    Json out = Json::object();
    out["baseSkin"] = activeSkinName().toStdString();
    out["platform"] = kPlatform.toStdString();
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        // The file holds the resulting colour of each editable token, overridden or not, so it
        // describes the full look and not just the edits. The import sorts the unchanged ones out
        // again.
        const RavlenTheme theme = applyOverrides(activeSkin().paletteBaseTokens(b), palette.tokensFor(b));
        Json map = Json::object();
        for (const EditableToken &token : editableTokens())
            map[token.key.toStdString()] = colorToHex8(token.read(theme)).toStdString();
        out[b == Brightness::light ? "light" : "dark"] = std::move(map);
    }
    return out;
}

// Returns the reason for a refusal, or nothing if the file may be imported. Preview and import
// share it so that both refuse the same files.
std::optional<PaletteImportStatus> SkinService::checkExport(const Json &map) const
{
    if (!isPaletteEditingAllowed())
        return PaletteImportStatus::notAllowed;
    if (!map.is_object())
        return PaletteImportStatus::invalidFormat;
    const auto base = map.find("baseSkin");
    if (base == map.end() || !base->is_string() || base->get<std::string>().empty())
        return PaletteImportStatus::invalidFormat;
    const auto platform = map.find("platform");
    // A platform that is missing or not a string is accepted; a string that names another platform
    // is refused.
    if (platform != map.end() && platform->is_string() && platform->get<std::string>() != kPlatform.toStdString())
        return PaletteImportStatus::invalidFormat;
    if (normalized(QString::fromStdString(base->get<std::string>())) != activeSkinName())
        return PaletteImportStatus::wrongSkin;
    return std::nullopt;
}

PalettePreview SkinService::previewImportFromExport(const Json &map) const
{
    if (const auto refused = checkExport(map))
        return {0, {}, *refused};
    std::vector<PaletteImportRow> rows = buildImportPreviewRows(map);
    int count = 0;
    // Light and dark count separately: a row with both adds 2, a row with just one adds 1.
    for (const PaletteImportRow &row : rows)
        count += int(row.light.has_value()) + int(row.dark.has_value());
    if (count == 0)
        return {0, {}, PaletteImportStatus::invalidFormat};
    return {count, std::move(rows), PaletteImportStatus::applied};
}

PaletteImportResult SkinService::importPaletteFromExport(const Json &map)
{
    if (const auto refused = checkExport(map))
        return {0, *refused};
    // The changes collect in a copy that is stored after the loop, so a file without a usable
    // entry changes nothing. Tokens the file does not name keep their present overrides.
    PaletteOverrides palette = activePalette();
    int count = 0;
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        const auto side = map.find(b == Brightness::light ? "light" : "dark");
        if (side == map.end() || !side->is_object())
            continue;
        // This is the same base the export writes from, so an untouched depthBase compares equal
        // to the first depth level and does not turn into an override.
        const RavlenTheme base = activeSkin().paletteBaseTokens(b);
        for (const auto &[key, value] : side->items()) {
            const QString tokenKey = QString::fromStdString(key);
            const EditableToken *token = editableTokenByKey(tokenKey);
            const OptArgb color = hexToColor(value);
            if (!token || !color)
                continue;
            // Counts accepted entries, not resulting overrides: with three valid entries of which
            // two equal the skin's own colour, the count is 3 and one override is set.
            ++count;
            palette = *color == token->read(base) ? palette.withoutToken(tokenKey, b)
                                                  : palette.withToken(tokenKey, *color, b);
        }
    }
    if (count == 0)
        return {0, PaletteImportStatus::invalidFormat};
    setActivePalette(palette);
    announce();
    return {count, PaletteImportStatus::applied};
}

// ---- others

Json SkinService::chartThemePayload(const QString &mode) const
{
    // A mode other than "dark" gets light colours, while the payload below repeats the mode text
    // as it came in.
    const Brightness b = mode == QLatin1String("dark") ? Brightness::dark : Brightness::light;
    const RavlenTheme tokens = tokensWithPalette(b);
    // Unless the setting is "follow", candle colours come from the skin's own tokens, so palette
    // edits do not reach them; the other colours include the palette either way.
    const RavlenTheme price = ThemeSettings::chartPriceColorMode() == QLatin1String("follow")
                                  ? tokens
                                  : activeSkin().tokensFor(b);
    using C = ThemeColor;
    const Argb brand = tokens[C::brandPrimary];
    Json t = Json::object();
    // A skin without its own candle colours uses its general price colours.
    t["priceUp"] = hex6(price.get(C::candleUp).value_or(price[C::priceUp]));
    t["priceDown"] = hex6(price.get(C::candleDown).value_or(price[C::priceDown]));
    t["surface"] = hex6(tokens[C::scaffoldBg]);
    t["onSurface"] = hex6(tokens[C::primaryText]);
    t["primary"] = hex6(brand);
    t["onPrimary"] = hex6(tokens[C::textOnBrand]);
    t["error"] = hex6(tokens[C::error]);
    t["chartGrid"] = hex6(tokens[C::chartGrid]);
    t["dividerSubtle"] = hex6(tokens[C::borderSubtle]);
    t["chartCrosshair"] = hex6(tokens[C::auxiliaryText]);
    t["chartAxisText"] = hex6(tokens[C::secondaryText]);
    t["chartLine"] = hex6(brand);
    t["chartAreaTop"] = rgbaText(brand, "0.25").toStdString();
    t["chartAreaBottom"] = rgbaText(brand, "0.0").toStdString();
    Json payload = Json::object();
    // Skin and mode are joined into one name, such as neon_dark.
    payload["skinName"] = (activeSkinName() + QLatin1Char('_') + mode).toStdString();
    payload["baseTheme"] = mode.toStdString();
    payload["tokens"] = std::move(t);
    return payload;
}

const LoadingStyle &SkinService::configLoadingByTheme()
{
    // Rebuilt from the current tokens on each call; the returned reference points at the member,
    // which the next call overwrites.
    _loading = SkinThemeFactory::configLoading(desktopTokens(), brightness());
    return _loading;
}
