#pragma once

#include "app/app_context.h"
#include "foundation/languages/multi_language.h"
#include "themes/theme_preferences.h"

#include <QString>
#include <QStringList>

// The settings the theme engine reads, held by the test, and every store it asks for, in
// order: what the engine asks of the settings is the fault these tests look for, which the real
// settings (they drop a repeated value) cannot show. In the composition's place while the
// fixture lives.
class RecordedThemePreferences final : public ThemePreferences
{
public:
    bool isDarkMode() const override { return dark; }
    void storeDarkMode(bool value) override
    {
        dark = value;
        storedDarkModes.push_back(value);
    }
    double interfaceScale() const override { return scale; }
    MultiLanguage language() const override { return languageUsed; }
    QString chartPriceColorMode() const override { return priceColorMode; }
    void storeSkinName(const QString &id) override { storedSkins << id; }

    bool dark = true;
    double scale = 1.0;
    MultiLanguage languageUsed = MultiLanguage::enUS;
    QString priceColorMode = QStringLiteral("follow");
    QList<bool> storedDarkModes;
    QStringList storedSkins;

private:
    AppContext::Replacement<ThemePreferences> _replaced = AppContext::replaceForTest<ThemePreferences>(*this);
};
