#pragma once

#include "foundation/models/user_info.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/symbol.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The signed-in user and the state of the current sign-in: the UserInfo record kept since the
// last sign-in, the attempt under way, the account data, the server's address and execution
// mode, the login reply's feature flags and the per-user device flags. Stores the sign-in
// fields through SpUtils (secret keys go on to the secret vault). canUpdate() gates every
// refresh of the screens; clearUserInfo() is the sign-out. Lazily created singleton; UI thread.
class Session final : public QObject
{
    Q_OBJECT
public:
    using SymbolList = std::vector<mds::SymbolPtr>;

    static Session &instance();

    UserInfo &userInfo() { return _userInfo; }
    const UserInfo &userInfo() const { return _userInfo; }

    std::optional<QString> loginAttemptAccount;
    std::optional<QString> loginAttemptServer;
    std::optional<mds::AccountInfo> currentAccountInfo;
    std::optional<mds::AccountInfo> mainAccountInfo;
    bool forcedLogout = false;
    bool mainPageReady = false;
    QString mainTabTag = QStringLiteral("_mainTabTag");
    bool showBuyingPower = true;
    bool showLeverageRatio = true;
    int acctValueDecimals = 2;
    bool loginDone = false;
    bool newLoginProcess = false;
    bool retailMarginMode = false;
    bool guardMarketableOrder = false;
    bool supportBarUpdate = false;

    bool quoteServerConnected() const { return _quoteServerConnected; }
    bool tradeServerConnected() const { return _tradeServerConnected; }
    void setQuoteServerConnected(bool connected);
    void setTradeServerConnected(bool connected);

    // Fills userInfo (or a fresh record) from the preference store.
    UserInfo _getUserInfo(bool reloadAll = false, UserInfo *userInfo = nullptr);
    void _loadUserInfo(UserInfo &info);
    void reloadUserInfo();
    // Reads the record and the log setting again as at construction; start-up calls it once the
    // preference store is open, in case something touched the session before.
    void reload();

    struct SaveParts {
        bool all = false;
        bool chgPwd = false;
        bool newBOTok = false;
        bool newTok = false;
    };
    // Starts the writes of the chosen parts; does not wait for them.
    void saveUserInfo(SaveParts parts);

    QString storageDisplayHost() const;
    void setStorageDisplayHost(const QString &host);

    QCoro::Task<bool> saveUsesLoginInfo(QStringList list);
    std::optional<QStringList> getUsersLoginInfo();

    void beginLoginAttempt(const QString &account, const QString &server);
    QString logIdentity() const;

    // A service client exists, has not been stopped, and the user is signed in.
    bool canUpdate() const;
    bool canUpdateAtBackground() const;
    bool canUpdateAtForeground() const;

    const std::optional<QString> &svrAddress() const { return _svrAddress; }
    void setSvrAddress(const std::optional<QString> &address);
    mds::ExecutionMode executionMode();
    void setExecutionMode(mds::ExecutionMode mode);

    bool isViewOnly() const;
    void setIsViewOnly(bool viewOnly);
    bool isEnabledTrading() const { return _userInfo.enableTrading; }
    void setIsEnabledTrading(bool enabled);
    void setIfEnableLotTrading(bool enabled);
    bool isOneClickTradingInBigChart() const;
    void setIsOneClickTradingInBigChart(bool enabled);

    const std::shared_ptr<SymbolList> &allSymbolInfos() const { return _allSymbolInfos; }
    void setAllSymbolInfos(std::shared_ptr<SymbolList> list);

    double currentAccountMinQty() const;

    bool enableSaveLog();
    void setEnableSaveLog(bool enabled);

    // The areas above that keep something of the user are told through UserClearSteps.
    void clearUserInfo();
    void resetWlWebCaData();

    // The preference keys of the session.
    static inline const QString kIsSaveUserInfo = QStringLiteral("LOGIN_IS_SAVE_USERINFO");
    static inline const QString kHostUrl = QStringLiteral("LOGIN_HOST_URL");
    static inline const QString kDisplayHost = QStringLiteral("LOGIN_DISPLAY_HOST_TYPE");
    static inline const QString kHostType = QStringLiteral("LOGIN_HOST_TYPE");
    static inline const QString kAccount = QStringLiteral("LOGIN_FIELD1");
    static inline const QString kDefaultAccount = QStringLiteral("LOGIN_DEFAULT_FIELD1");
    static inline const QString kLegacyLoginList = QStringLiteral("LOGIN_SAVE_USERINFO");
    static inline const QString kOneClickBigChart = QStringLiteral("SHOW_TRADE_IN_BIG_CHART");
    static inline const QString kViewOnly = QStringLiteral("VIEW_ONLY_MY_ACCOUNTS");
    static inline const QString kEnableTrading = QStringLiteral("ENABLE_TRADING");
    static inline const QString kEnableLotTrading = QStringLiteral("ENABLE_LOT_TRADING");
    static inline const QString kSaveLogs = QStringLiteral("STRING_APP_SAVE_LOGS");

signals:
    // Trading was switched on or off for the signed-in user (the title bar's lock, the
    // confirmation that switches it back on).
    void enabledTradingChanged(bool enabled);
    void quoteServerConnectedChanged(bool connected);
    void tradeServerConnectedChanged(bool connected);

private:
    Session();

    QString suffixed(const QString &key) const { return key + _userInfo.distinguish(); }
    QString ownerTag() const;
    QString _storedSecretOf(const QString &key, const QString &tag) const;
    void _updateSavedAccount(const QString &username, const QString &host,
                             const std::optional<QString> &password = std::nullopt);
    QCoro::Task<> _migrateLoginList(QStringList list);

    void _resetUserInfoAuthFields();
    void _resetSelectedAccount();
    void _resetServerMode();
    void _resetTransientLoginFlags();
    void _resetUiPrefDefaults();
    void _persistAuthCleared();
    const std::vector<std::function<void()>> &logoutResetters();

    UserInfo _userInfo;
    std::vector<std::function<void()>> _logoutResetters;
    std::optional<QString> _svrAddress;
    std::optional<mds::ExecutionMode> _executionMode;
    std::shared_ptr<SymbolList> _allSymbolInfos;
    std::optional<bool> _enableSaveLog;
    bool _quoteServerConnected = true;
    bool _tradeServerConnected = true;
};
