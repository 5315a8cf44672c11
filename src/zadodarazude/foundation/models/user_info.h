#pragma once

#include <QString>

#include <optional>
#include <vector>

// One access point of the platform's login reply: its name and its address.
struct AccessServer
{
    QString name;
    QString ip;
    friend bool operator==(const AccessServer &, const AccessServer &) = default;
};

// The signed-in user. Session keeps one instance, fills it from the preference store and saves
// it; the sign-in fills it from the user's input and the login reply.
struct UserInfo
{
    QString defaultAccount;
    QString account;
    QString password;
    QString hostUrl;
    QString displayHost;
    std::optional<QString> connectIp;
    bool isLiveHost = false;
    bool isSaveUserInfo = true;
    QString token;
    QString boToken;
    bool oneClickTradingInBigChart = true;
    bool viewOnly = false;
    bool viewOnlyPassword = false;
    bool enableTrading = true;
    bool enableLotTrading = true;
    QString pfxPassword;
    std::vector<AccessServer> accessServers;
    std::optional<bool> isInvestor;
    std::optional<bool> enableKYC;
    std::optional<bool> boLoggedIn;
    std::optional<QString> idCardType;
    std::optional<QString> idCardPassword;
    std::optional<bool> ticketMergeEnabled;
    int customTimezone = 0;

    // The suffix of every per-user preference key: MD5 hex of hostUrl "." account.
    QString distinguish() const;
    // Needs a back-office token unless the application state says the sign-in holds without.
    bool isLogin() const;
    bool needUseIP() const { return connectIp && !connectIp->isEmpty(); }
    bool inBlacklistLogin() const;
    static bool _inBlacklistHost(const QString &host);
    bool canViewLogs() const;
};
