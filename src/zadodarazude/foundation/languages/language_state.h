#pragma once

#include "foundation/languages/multi_language.h"

#include <QStringList>

#include <functional>

// What the language helpers read and write of the application state: the language in use (a
// local setting), the edition's own language and the text direction the edition configuration
// keeps. The state sits above this folder, so start-up installs these; unset, the helpers work
// in English, left to right, and remember nothing.
struct LanguageState final
{
    LanguageState() = delete;

    static inline std::function<MultiLanguage()> languageUsed;
    static inline std::function<void(MultiLanguage)> setLanguageUsed;
    // The edition's [language code, country code]; may be shorter when the edition names none.
    static inline std::function<QStringList()> editionLanguage;
    static inline std::function<void(bool rtl)> setRightToLeft;

    static MultiLanguage current() { return languageUsed ? languageUsed() : MultiLanguage(); }
};
