#pragma once

#include "foundation/models/user_info.h"

#include <QString>

#include <functional>

// What the HTTP layer reads and writes of the signed-in session and the edition: the user
// record (addresses, accounts, tokens), whether the sign-in completed and refreshes may run, the
// store of a renewed back-office token and the edition's company name. The application state
// sits above this folder, so start-up installs these; unset, the layer sees nobody signed in.
struct NetworkSession final
{
    NetworkSession() = delete;

    static inline std::function<UserInfo &()> userInfo;
    static inline std::function<bool()> loginDone;
    static inline std::function<bool()> canUpdate;
    // Persists userInfo().boToken after a refresh.
    static inline std::function<void()> saveBackOfficeToken;
    static inline std::function<QString()> companyName;

    static UserInfo &user()
    {
        if (userInfo)
            return userInfo();
        static UserInfo nobody;
        return nobody;
    }
    static bool signInDone() { return loginDone && loginDone(); }
    static bool mayUpdate() { return canUpdate && canUpdate(); }
};
