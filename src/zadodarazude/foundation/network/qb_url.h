#pragma once

#include <QString>

// The table of back-office addresses under "/BOAPI". Members without a host (or given an
// empty one) use the signed-in host at the moment they are called. Values placed into a path
// or query (accounts, user names, captcha fields, callback addresses) are percent-encoded
// here, so callers pass them as they are. UI thread.
class QBUrl final
{
public:
    QBUrl() = delete;

    static QString boHost();
    static QString boDefaultLogin();
    static QString boCurrentLogin();
    // The chart settings storage address handed to the chart page; the sign-in replaces it.
    static inline QString chartStorageApi = QStringLiteral("https://charts-storage.invalid/settings");
    static const QString kDefaultChartStorageApi;

    static QString loginBO(const QString &host = {});
    static QString loginBySigned(const QString &host = {});
    static QString logOutBO();
    static QString getIsDemoOrLive(const QString &host = {});
    static QString verifyUser(const QString &host = {});
    static QString getEnable2FA(const QString &host = {});
    static QString sendPinCode2(const QString &host = {});
    static QString check2FA(const QString &host = {});
    static QString captchaImage(const QString &host = {});
    static QString sendResetLink(const QString &user, const QString &host, const QString &captcha,
                                 const QString &captchaId, const QString &callbackUrl);
    static QString getAbout(const QString &host = {});
    static QString displayNamesList();
    static QString j7AnnouncementsCurrent(const QString &host = {});
    static QString j7AnnouncementEvents(const QString &host = {});
    static QString getAllCCYInfo(const QString &host = {});
    static QString getMsgHistory();
    static QString getClosedTickets();
    static QString getOldClosedTickets();
    static QString closedTicketsExcel();
    static QString oldClosedTicketsExcel();
    static QString getLoginAssets();
    static QString accountPreference();
    static QString setAccountPreference();
    static QString getSymbolList();
    static QString getSymbolSetting2();
    static QString getRTSRQSInfo();
    static QString getCurrentUserInfo();
    static QString symbolCommissionSetting();
    static QString changePwd();
    static QString accountStatementUrl();

private:
    static QString _getBoPath(const QString &host = {});
};
