/*
 * Chooses between a plain translation key and its regional variant. trRegion reads the region and
 * the language in use at each call, byRegion adds the suffix when both match, and the resulting
 * key goes to translate.
 */
#include "string_fit_region.h"

#include "app/app_configs.h"
#include "app/local_settings.h"
#include "common/languages/message_tables.h"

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
    // "title" becomes "title_tw" for "tw" with "zh_HK"; if either differs, it stays "title".
    return isRegionTw(clientRegion, languageUsed) ? toTwRegion(key) : key;
}

QString trRegion(const QString &key)
{
    const QString region = AppConfigs::instance().clientRegion == ClientRegion::tw ? QLatin1String(kRegionTw)
                                                                                    : QString();
    return translate(byRegion(key, region, LocalSettings::instance().languageUsed().code()));
}

} // namespace StringFitRegion
