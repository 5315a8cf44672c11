#pragma once

#include <QString>

// Regional variants of translation keys: the Taiwan client region under Hong Kong Chinese
// reads the key with "_tw" appended. byRegion takes the edition's region and the language in
// use from the caller; trRegion reads them from the application state (SessionAccess).
namespace StringFitRegion {

inline constexpr char kRegionTw[] = "tw";
// The language code of Hong Kong Chinese.
inline constexpr char kLanguageZhHK[] = "zh_HK";

QString toTwRegion(const QString &key);
bool isRegionTw(const QString &clientRegion, const QString &languageUsed);
QString byRegion(const QString &key, const QString &clientRegion, const QString &languageUsed);
// The text of byRegion(key) in the loaded language, for the edition's client region and the
// language in use.
QString trRegion(const QString &key);

} // namespace StringFitRegion
