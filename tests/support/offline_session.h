#pragma once

#include "bridge/business_manager.h"
#include "state/session.h"

namespace testsupport {

// Account 1001 signed in as far as the session and the business manager ask, with no server
// behind it: the session's user record and a service client of its own, so the update gate opens.
inline void signInOffline()
{
    UserInfo &info = Session::instance().userInfo();
    info = UserInfo{};
    info.account = QStringLiteral("1001");
    info.hostUrl = QStringLiteral("demo.example:8443");
    info.password = QStringLiteral("pw");
    info.token = QStringLiteral("tok");
    info.boToken = QStringLiteral("bo");
    BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
}

// What signInOffline() set up, gone.
inline void signOutOffline()
{
    BusinessManager::instance().clear();
    Session::instance().userInfo() = UserInfo{};
}

} // namespace testsupport
