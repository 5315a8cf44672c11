#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>
#include <map>
#include <vector>

namespace simserver {

// One sign-in the simulated server knows.
struct SimAccount {
    QString login;
    QString password;
    Json userInfo = Json::object();    // extra "UserInfo" entries of the sign-in reply
    Json accountInfo = Json::object(); // the "GetAcctInfo" answer of this account
    Json loginReply = Json::object();  // extra top-level entries of this account's sign-in reply
};

// What the server says, read from the JSON files of a fixture folder:
// server.json (version, sign-in reply settings, canned answers), accounts.json,
// symbols.json (the symbol-list answer) and quotes.json (level-1 quotes per symbol).
struct Fixtures {
    QString version = QStringLiteral("20.0.2.7");
    Json loginReply = Json::object(); // entries added to every sign-in reply
    Json backOffice = Json::object(); // back-office settings ("isLive", "currencies")
    int quoteIntervalMs = 250;
    std::vector<SimAccount> accounts;
    Json symbolList = Json::object();
    std::map<QString, std::vector<Json>> quotes; // by symbol code, in file order
    std::map<QString, Json> replies;            // canned answers by "MT"

    const SimAccount *findAccount(const QString &login) const;

    // Reads the folder; a missing or broken file fails with a message naming it.
    static bool load(const QString &dir, Fixtures &out, QString *error);
};

} // namespace simserver
