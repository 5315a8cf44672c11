#pragma once

#include "ravlen_mds/business/brask_version.h"

#include <QString>

#include <optional>

namespace mds {

// The credentials and server version of one service session; one per request API.
struct LoginInfo
{
    QString token;
    QString login;
    QString password;
    // Base64 SHA-256 of the upper-cased password, sent by signer editions at the REST login.
    std::optional<QString> passwordHash;
    QString mtSrvId = QStringLiteral("1");
    int wlInfoVer = 0;
    BraskVersion serverVersion;

    // The line with the login and every secret of the session replaced by "***".
    QString getProtectedLog(const QString &text) const;
    // Forgets the session's identity; the MT server id and white-label version stay.
    void clear();
};

} // namespace mds
