#pragma once

#include "themes/ravlen_theme.h"

#include <ravlen_mds/util/json.h>

#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

// A small map that keeps insertion order (the order palette texts are written and imports are
// visited in); setting an existing key keeps its place. Equality ignores order.
template <class V>
class OrderedMap
{
public:
    using Entry = std::pair<QString, V>;

    const V *find(const QString &key) const
    {
        for (const Entry &e : _entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    V *find(const QString &key) { return const_cast<V *>(std::as_const(*this).find(key)); }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    void set(const QString &key, V value)
    {
        if (V *existing = find(key))
            *existing = std::move(value);
        else
            _entries.emplace_back(key, std::move(value));
    }
    void remove(const QString &key)
    {
        std::erase_if(_entries, [&](const Entry &e) { return e.first == key; });
    }
    bool isEmpty() const { return _entries.empty(); }
    int size() const { return int(_entries.size()); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b)
    {
        if (a.size() != b.size())
            return false;
        for (const Entry &e : a._entries) {
            const V *other = b.find(e.first);
            if (!other || !(*other == e.second))
                return false;
        }
        return true;
    }

private:
    std::vector<Entry> _entries;
};

using TokenMap = OrderedMap<Argb>;

// The user's colour changes for one skin on one platform. Values: every change makes a copy.
struct PaletteOverrides
{
    TokenMap lightTokens;
    TokenMap darkTokens;

    const TokenMap &tokensFor(Brightness brightness) const
    {
        return brightness == Brightness::dark ? darkTokens : lightTokens;
    }
    PaletteOverrides withToken(const QString &key, Argb color, Brightness brightness) const;
    PaletteOverrides withoutToken(const QString &key, Brightness brightness) const;
    PaletteOverrides withBrightness(const TokenMap &map, Brightness brightness) const;
    PaletteOverrides clearedFor(Brightness brightness) const;
    bool isEmpty() const { return lightTokens.isEmpty() && darkTokens.isEmpty(); }

    // {"light": {...}, "dark": {...}}, each only when not empty, colours as "#AARRGGBB".
    Json toJson() const;
    // Keeps every text key whose value reads as a colour; anything else is dropped.
    static PaletteOverrides fromJson(const Json &map);

    friend bool operator==(const PaletteOverrides &, const PaletteOverrides &) = default;
};

using SkinPalettes = OrderedMap<PaletteOverrides>;       // skin id -> overrides
using PlatformPalettes = OrderedMap<SkinPalettes>;        // "desktop" / "mobile" -> skins

// Each entry whose key names an editable token replaces that token; other keys are ignored.
RavlenTheme applyOverrides(RavlenTheme theme, const TokenMap &map);

// "#RRGGBB" or "#AARRGGBB" (the "#" optional, blanks around, either case); none otherwise,
// also for a value that is not text.
OptArgb hexToColor(const Json &value);
OptArgb hexToColor(const QString &text);
// "#AARRGGBB" and "#RRGGBB", upper case, zero-padded.
QString colorToHex8(Argb color);
QString colorToHex6(Argb color);

bool isLegacyPaletteJson(const Json &map);
SkinPalettes decodePalettesBySkin(const Json &map);
PlatformPalettes decodePalettesByPlatform(const Json &map);
Json encodePalettesBySkin(const SkinPalettes &map);
Json encodePalettesByPlatform(const PlatformPalettes &map);

// One row of an import preview: the token's label and the colours the export gives it.
struct PaletteImportRow
{
    QString labelKey;
    OptArgb light;
    OptArgb dark;
    friend bool operator==(const PaletteImportRow &, const PaletteImportRow &) = default;
};
// 30 rows in token order, from the "light" and "dark" maps of an export.
std::vector<PaletteImportRow> buildImportPreviewRows(const Json &map);
