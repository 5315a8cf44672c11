#pragma once

#include "foundation/languages/multi_language.h"
#include "state/local_settings.h"

#include <QString>

// The device-local settings the theme engine reads (dark mode, interface scale, language, the
// chart's price colour mode) as a test found them, put back when the guard goes; the test
// changes them through LocalSettings, as the settings screen does.
class LocalSettingsGuard final
{
public:
    LocalSettingsGuard()
        : _dark(settings().isDarkMode()), _scale(settings().scale()), _language(settings().languageUsed()),
          _priceColorMode(settings().chartPriceColorMode())
    {
    }
    ~LocalSettingsGuard()
    {
        settings().setIsDarkMode(_dark);
        settings().setScale(_scale);
        settings().setLanguageUsed(_language);
        settings().setChartPriceColorMode(_priceColorMode);
    }
    LocalSettingsGuard(const LocalSettingsGuard &) = delete;
    LocalSettingsGuard &operator=(const LocalSettingsGuard &) = delete;

    static LocalSettings &settings() { return LocalSettings::instance(); }

private:
    bool _dark;
    double _scale;
    MultiLanguage _language;
    QString _priceColorMode;
};
