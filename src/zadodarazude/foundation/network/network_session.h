#pragma once

#include "foundation/models/user_info.h"
#include "foundation/utils/session_access.h"

#include <QString>

// What the HTTP layer reads and writes of the signed-in session and the edition, through the
// application state's SessionAccess; while nothing is composed the layer sees nobody signed in.
struct NetworkSession final
{
    NetworkSession() = delete;

    static UserInfo &user()
    {
        if (SessionAccess *session = SessionAccess::filled())
            return session->userInfo();
        static UserInfo nobody;
        return nobody;
    }
    static bool signInDone()
    {
        const SessionAccess *session = SessionAccess::filled();
        return session && session->loginDone();
    }
    static bool mayUpdate()
    {
        const SessionAccess *session = SessionAccess::filled();
        return session && session->canUpdate();
    }
    static void saveBackOfficeToken()
    {
        if (SessionAccess *session = SessionAccess::filled())
            session->saveBackOfficeToken();
    }
    static QString companyName()
    {
        const SessionAccess *session = SessionAccess::filled();
        return session ? session->companyName() : QString();
    }
};
