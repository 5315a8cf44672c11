#pragma once

#include <QString>

// The signed-in session; a lazily created singleton.
class Session final
{
public:
    static Session &instance()
    {
        static Session session;
        return session;
    }

    // The server's execution mode text kept for the server address ("ticket", "position"),
    // empty when unknown; any known mode means the account is ready at once.
    QString executionModeText;
    bool executionModeKnown() const
    {
        const QString mode = executionModeText.toLower();
        return mode == QLatin1String("ticket") || mode == QLatin1String("position");
    }

    bool signedIn = false;

private:
    Session() = default;
};
