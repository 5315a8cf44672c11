#pragma once

#include <QString>

// Regional variants of translation keys: the Taiwan client region under Hong Kong Chinese
// reads the key with "_tw" appended. The edition's region and the language in use are passed
// in by the caller, which reads them from the edition configuration and the local settings.
namespace StringFitRegion {

inline constexpr char kRegionTw[] = "tw";
// The language code of Hong Kong Chinese.
inline constexpr char kLanguageZhHK[] = "zh_HK";

QString toTwRegion(const QString &key);
bool isRegionTw(const QString &clientRegion, const QString &languageUsed);
QString byRegion(const QString &key, const QString &clientRegion, const QString &languageUsed);

} // namespace StringFitRegion
