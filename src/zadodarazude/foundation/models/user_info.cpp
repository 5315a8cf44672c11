/*
 * Answers questions about a user from the plain fields of UserInfo without changing them: whether
 * the sign-in is complete, which suffix the user's preference keys carry and whether logs may be
 * seen. canViewLogs() needs just one match, of the login name, the host or the displayed host,
 * against the InternalCircle lists.
 */
#include "foundation/models/user_info.h"

#include "foundation/models/internal_circle.h"
#include "foundation/utils/session_access.h"
#include "foundation/utils/string_utils.h"

QString UserInfo::distinguish() const
{
    return StringUtils::generateMD5(hostUrl + QLatin1Char('.') + account);
}

bool UserInfo::isLogin() const
{
    if (hostUrl.isEmpty() || account.isEmpty() || password.isEmpty() || token.isEmpty())
        return false;
    if (!boToken.isEmpty())
        return true;
    // Without a back-office token the answer rests on the application state; while none is filled
    // in, the user counts as not signed in.
    const SessionAccess *session = SessionAccess::filled();
    return session && session->signInWithoutBoToken();
}

// A match grants the extra diagnostics; it does not bar the user. The lists are in upper case, so
// the login is raised to match.
bool UserInfo::inBlacklistLogin() const
{
    const QString login = defaultAccount.toUpper();
    for (const char *account : InternalCircle::kAccounts)
        if (login == QLatin1String(account))
            return true;
    for (const char *marker : InternalCircle::kNameMarkers)
        if (login.contains(QLatin1String(marker)))
            return true;
    return false;
}

bool UserInfo::_inBlacklistHost(const QString &host)
{
    // Lowered to match the lower-case host list.
    const QString normalized = StringUtils::normalizeHost(host).toLower();
    for (const char *internal : InternalCircle::kHosts)
        if (normalized.contains(QLatin1String(internal)))
            return true;
    return false;
}

bool UserInfo::canViewLogs() const
{
    return inBlacklistLogin() || (!hostUrl.isEmpty() && _inBlacklistHost(hostUrl))
           || (!displayHost.isEmpty() && _inBlacklistHost(displayHost));
}
