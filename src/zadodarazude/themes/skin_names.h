#pragma once

#include <QList>
#include <QString>

#include <optional>

// The skins in catalogue order. Only the ids and the catalogue's membership live here for now;
// the skin service with its palettes and themes grows this file when theming lands.
enum class SkinNames { ravlen, electric, neon };

QString skinId(SkinNames skin);
// The skin whose id equals the trimmed, lower-cased text; none otherwise.
std::optional<SkinNames> skinNamesById(const QString &text);

class SkinCatalog final
{
public:
    SkinCatalog() = delete;

    // The catalogue's skins in order; the first is the default of every edition.
    static QList<SkinNames> skins();
    static SkinNames first() { return skins().constFirst(); }
    static bool isRegistered(const QString &id);
};
