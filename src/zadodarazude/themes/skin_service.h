#pragma once

#include "themes/palette.h"
#include "themes/skin.h"
#include "themes/skin_theme_factory.h"

#include "foundation/utils/observable.h"

#include <ravlen_mds/util/json.h>

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class PaletteImportStatus { applied, invalidFormat, wrongSkin, notAllowed };

struct PalettePreview
{
    int count = 0;
    std::vector<PaletteImportRow> rows;
    PaletteImportStatus status = PaletteImportStatus::invalidFormat;
};

struct PaletteImportResult
{
    int count = 0;
    PaletteImportStatus status = PaletteImportStatus::invalidFormat;
};

// The one owner of the terminal's look: the skins the edition allows, the active skin, the
// user's colour overrides per skin and brightness, and the light and dark themes built from
// them. Changes are announced through two observables (the active skin id and the palette
// revision); QtTheme listens and re-themes the open windows. The device-local settings it reads
// come in through ThemeSettings and initFromWhiteLabel. Lazily created singleton; UI thread.
class SkinService final
{
public:
    static inline const QString kPlatform = QStringLiteral("desktop");

    // The edition's skin options, as the white-label configuration resolves them.
    struct EditionSkins
    {
        QStringList allowedSkinNames;  // registered ids in configuration order
        QString defaultSkinName;
    };
    // What this device saved: the skin id (empty: none) and the palette text.
    struct SavedSkin
    {
        QString skinName;
        QString palette = QStringLiteral("{}");
    };

    static SkinService &instance();
    // Tests build their own; the terminal uses instance().
    SkinService();
    SkinService(const SkinService &) = delete;
    SkinService &operator=(const SkinService &) = delete;

    void initFromWhiteLabel(const EditionSkins &edition, const SavedSkin &saved);

    Observable<QString> activeSkinName{QStringLiteral("ravlen")};
    Observable<int> paletteRevision{0};

    // ---- skin selection
    QStringList allowedSkinNames() const { return _allowed; }
    bool canSelectSkin(const QString &id) const;
    void selectSkin(const QString &id);
    const Skin &activeSkin() const;
    Brightness brightness() const;

    // ---- themes and tokens
    bool isPaletteActive() const;
    bool isPaletteEditingAllowed() const { return _allowed.size() >= 2; }
    PaletteOverrides activePalette() const;
    const DesktopTheme &lightTheme() const { return themeFor(Brightness::light); }
    const DesktopTheme &darkTheme() const { return themeFor(Brightness::dark); }
    const DesktopTheme &themeFor(Brightness brightness) const;
    const DesktopTheme &currentTheme() const { return themeFor(brightness()); }
    // Cached per skin, brightness and palette revision: cheap enough for per-cell colouring.
    const RavlenTheme &desktopTokens() const;
    RavlenTheme baseDesktopTokens() const;
    // The palette editor's values: palette base tokens with the overrides.
    RavlenTheme tokens() const;

    // ---- palette editing
    void setPaletteToken(const QString &key, Argb color, Brightness brightness);
    void removePaletteToken(const QString &key, Brightness brightness);
    void resetPalette(Brightness brightness);
    OptArgb paletteTokenOverride(const QString &key, Brightness brightness) const;

    // ---- storage and baseline
    const PlatformPalettes &palettes() const { return _palettes; }
    QString storedPaletteJson() const;
    void applyStoredPaletteJson(const QString &text, bool preserveBaseline = false);
    void importPaletteJson(const Json &map);
    QString capturePaletteBaseline();
    bool isPaletteDirty() const;
    void revertPaletteToBaseline(std::optional<Brightness> brightness = std::nullopt);

    // ---- exchange
    Json exportPaletteJson() const;
    PalettePreview previewImportFromExport(const Json &map) const;
    PaletteImportResult importPaletteFromExport(const Json &map);

    // ---- others
    Json chartThemePayload(const QString &mode) const;
    const LoadingStyle &configLoadingByTheme();
    const LoadingStyle &loadingStyle() const { return _loading; }

private:
    void announce();
    // The palettes of a saved text; what is held now when the text is empty or unreadable.
    PlatformPalettes decodeSavedPalette(const QString &saved) const;
    void setActivePalette(const PaletteOverrides &palette);
    std::optional<PaletteImportStatus> checkExport(const Json &map) const;
    RavlenTheme tokensWithPalette(Brightness brightness) const;
    const PlatformPalettes &decodedBaseline() const;

    QStringList _allowed = {QStringLiteral("ravlen")};
    PlatformPalettes _palettes;
    std::optional<QString> _baseline;
    // Bumped on every change of what the themes are built from, announced or not.
    int _stamp = 0;
    LoadingStyle _loading;

    struct TokenCache
    {
        int stamp = -1;
        SkinNames skin = SkinNames::ravlen;
        Brightness brightness = Brightness::dark;
        RavlenTheme tokens;
    };
    struct ThemeCache
    {
        int stamp = -1;
        SkinNames skin = SkinNames::ravlen;
        QString fontFamily;
        DesktopTheme theme;
    };
    mutable TokenCache _tokenCache;
    mutable std::array<ThemeCache, 2> _themeCache;
    mutable std::optional<std::pair<QString, PlatformPalettes>> _baselineCache;
};
