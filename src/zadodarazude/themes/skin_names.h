#pragma once

#include <QList>
#include <QString>

#include <optional>

struct Skin;

// The skins in catalogue order.
enum class SkinNames { ravlen, electric, neon };

QString skinId(SkinNames skin);
// "Default", "Electric", "Neon".
QString skinDisplayName(SkinNames skin);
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
    // The skin of the id, else the first skin (the constant skin data lives in skin.cpp).
    static const Skin &family(const QString &id);
    static const Skin &family(SkinNames skin);
    // The skin's display name, else the id unchanged.
    static QString displayNameFor(const QString &id);
};
