/*
 * Chooses between a translation key and its regional variant, then translates the choice; only
 * region "tw" together with language "zh_HK" changes the key.
 */
#include "string_fit_region.h"

#include "foundation/languages/language_state.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/session_access.h"

namespace StringFitRegion {

QString toTwRegion(const QString &key)
{
    return key + QStringLiteral("_tw");
}

bool isRegionTw(const QString &clientRegion, const QString &languageUsed)
{
    return languageUsed == QLatin1String(kLanguageZhHK) && clientRegion == QLatin1String(kRegionTw);
}

QString byRegion(const QString &key, const QString &clientRegion, const QString &languageUsed)
{
    // For "tw" and "zh_HK" the key "title" becomes "title_tw"; any other pair keeps "title".
    return isRegionTw(clientRegion, languageUsed) ? toTwRegion(key) : key;
}

QString trRegion(const QString &key)
{
    const SessionAccess *session = SessionAccess::filled();
    // Without a filled session the region stays empty, so the plain key is translated.
    const QString region = session && session->clientRegionIsTw() ? QLatin1String(kRegionTw) : QString();
    return translate(byRegion(key, region, LanguageState::current().code()));
}

} // namespace StringFitRegion
