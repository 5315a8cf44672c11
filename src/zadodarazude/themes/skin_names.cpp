/*
 * Maps the skin enumerators to their ids and display names and back, and answers the catalogue's
 * questions from those mappings. Id text is trimmed and lower-cased before it is compared, so "
 * Neon " finds neon.
 */
#include "themes/skin_names.h"

QString skinId(SkinNames skin)
{
    switch (skin) {
    case SkinNames::ravlen:
        return QStringLiteral("ravlen");
    case SkinNames::electric:
        return QStringLiteral("electric");
    case SkinNames::neon:
        return QStringLiteral("neon");
    }
    return {};
}

QString skinDisplayName(SkinNames skin)
{
    switch (skin) {
    case SkinNames::ravlen:
        return QStringLiteral("Default");
    case SkinNames::electric:
        return QStringLiteral("Electric");
    case SkinNames::neon:
        return QStringLiteral("Neon");
    }
    return {};
}

std::optional<SkinNames> skinNamesById(const QString &text)
{
    const QString id = text.trimmed().toLower();
    // A new enumerator must be added to this list as well as to skinId, or its id is not found and
    // isRegistered answers false for it.
    for (SkinNames skin : {SkinNames::ravlen, SkinNames::electric, SkinNames::neon})
        if (skinId(skin) == id)
            return skin;
    return std::nullopt;
}

QList<SkinNames> SkinCatalog::skins()
{
    return {SkinNames::ravlen, SkinNames::electric, SkinNames::neon};
}

bool SkinCatalog::isRegistered(const QString &id)
{
    const auto skin = skinNamesById(id);
    return skin && skins().contains(*skin);
}

QString SkinCatalog::displayNameFor(const QString &id)
{
    const auto skin = skinNamesById(id);
    return skin ? skinDisplayName(*skin) : id;
}
