#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

class MultiLanguage;

// What the theme engine reads of the device-local settings and writes back to them. The
// settings belong to the application state above this layer; the composition root fills it.
// ThemeSettings reads it, with the defaults of a fresh installation while nothing is composed.
// UI thread.
class ThemePreferences : public ContextSlot<ThemePreferences>
{
public:
    virtual ~ThemePreferences() = default;

    virtual bool isDarkMode() const = 0;
    virtual void storeDarkMode(bool dark) = 0;
    virtual double interfaceScale() const = 0;
    virtual MultiLanguage language() const = 0;
    // "follow" (the chart's price colours follow the palette) or anything else.
    virtual QString chartPriceColorMode() const = 0;
    virtual void storeSkinName(const QString &id) = 0;
};
