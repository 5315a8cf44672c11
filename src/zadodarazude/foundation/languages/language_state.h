#pragma once

#include "foundation/languages/multi_language.h"
#include "foundation/utils/session_access.h"

#include <QStringList>

// What the language helpers read and write of the application state (the language in use, the
// edition's own language, the text direction), through SessionAccess; while nothing is composed
// they work in English, left to right, and remember nothing.
struct LanguageState final
{
    LanguageState() = delete;

    static MultiLanguage current()
    {
        const SessionAccess *session = SessionAccess::filled();
        return session ? session->languageUsed() : MultiLanguage();
    }
    static void setLanguageUsed(MultiLanguage language)
    {
        if (SessionAccess *session = SessionAccess::filled())
            session->setLanguageUsed(language);
    }
    // The edition's [language code, country code]; may be shorter when the edition names none.
    static QStringList editionLanguage()
    {
        const SessionAccess *session = SessionAccess::filled();
        return session ? session->editionLanguage() : QStringList();
    }
    static void setRightToLeft(bool rtl)
    {
        if (SessionAccess *session = SessionAccess::filled())
            session->setRightToLeft(rtl);
    }
};
