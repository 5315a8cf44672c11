#pragma once

#include <QString>

// Binds a saved secret to the saved login it was entered for. Stateless.
class TabSession final
{
public:
    TabSession() = delete;

    // SHA-256 hex of lower-case account, "|" and the host as given: the account is
    // case-insensitive on the server, the host text is kept as the user typed it.
    static QString acctTag(const QString &account, const QString &host);
};
