/*
 * Holds one in-memory user record and keeps it in step with the preference store, where secrets
 * are encrypted and per-user keys end in the suffix from distinguish(). Loading runs in two
 * stages, identity first and then the per-user values, because the suffix comes from the identity.
 * Setters change memory first and start a write without waiting, so callers see the new value at
 * once even if the write later fails. The saved sign-in list is kept apart from the record, as a
 * JSON array whose entries are JSON texts themselves. Sign-out runs a fixed sequence of resets
 * whose last step writes the emptied fields back to the store.
 */
#include "state/session.h"

#include "state/app_configs.h"
#include "state/user_clear_steps.h"
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/secret_vault/tab_session.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/storage/web_ca_store.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/outside_json.h>

namespace {

constexpr SpUtils::Options kEncrypted = SpUtils::encrypt;
constexpr SpUtils::Options kEncryptedCompressed = SpUtils::encrypt | SpUtils::compress;

// These names are a stored format: setExecutionMode() writes them and executionMode() passes the
// stored text to executionModeFrom(). Renaming one would orphan the values already saved.
QString executionModeName(mds::ExecutionMode mode)
{
    switch (mode) {
    case mds::ExecutionMode::ticket:
        return QStringLiteral("ticket");
    case mds::ExecutionMode::position:
        return QStringLiteral("position");
    case mds::ExecutionMode::na:
        break;
    }
    return QStringLiteral("na");
}

// Writes are started and not awaited: a failed write leaves the previous stored value.
void startWrite(QCoro::Task<bool> &&task)
{
    // A QCoro task starts running when it is called, and dropping the Task object does not cancel
    // it, so the write goes on after this returns.
    Q_UNUSED(task);
}

} // namespace

Session &Session::instance()
{
    // Allocated once and never deleted, so no destructor runs during static teardown at exit.
    static Session *session = new Session;
    return *session;
}

Session::Session()
{
    // With reloadAll false, the identity and password are read only if the stored save flag is on,
    // which it is by default. Otherwise those fields keep their initial values.
    _getUserInfo(false, &_userInfo);
}

void Session::setQuoteServerConnected(bool connected)
{
    // exchange() stores the new state before the comparison, so a slot that asks
    // quoteServerConnected() already gets the new value, and repeating the same state emits
    // nothing.
    if (std::exchange(_quoteServerConnected, connected) != connected)
        emit quoteServerConnectedChanged(connected);
}

void Session::setTradeServerConnected(bool connected)
{
    if (std::exchange(_tradeServerConnected, connected) != connected)
        emit tradeServerConnectedChanged(connected);
}

// ---- user record

QString Session::ownerTag() const
{
    return TabSession::acctTag(_userInfo.defaultAccount, _userInfo.displayHost);
}

// Returns the stored secret only if the vault says it belongs to this account and host, otherwise
// an empty string. This keeps one account's password from being loaded into the record of another.
QString Session::_storedSecretOf(const QString &key, const QString &tag) const
{
    const QString value = SpUtils::instance().getString(key, kEncrypted);
    return SecretVault::instance().belongsTo(key, tag) ? value : QString();
}

// Fills the given record in place and returns a copy of it. With a null pointer it fills a fresh
// record and leaves the session's own one untouched.
UserInfo Session::_getUserInfo(bool reloadAll, UserInfo *userInfo)
{
    UserInfo fresh;
    UserInfo &info = userInfo ? *userInfo : fresh;
    const SpUtils &sp = SpUtils::instance();
    info.isSaveUserInfo = sp.getBool(kIsSaveUserInfo, true);
    // When saving is off and reloadAll is false, the identity fields stay as they are in the
    // record. The per-user values are still read below, under whatever identity the record already
    // holds.
    if (info.isSaveUserInfo || reloadAll) {
        info.hostUrl = sp.getString(kHostUrl, kEncrypted);
        info.displayHost = storageDisplayHost();
        info.isLiveHost = sp.getBool(kHostType, false);
        info.account = sp.getString(kAccount, kEncrypted);
        info.defaultAccount = sp.getString(kDefaultAccount, kEncrypted);
        // The owner tag is built from the default account and display host just read, so both must
        // be loaded before the three secrets are checked against it.
        const QString tag = TabSession::acctTag(info.defaultAccount, info.displayHost);
        info.password = _storedSecretOf(SecretKeys::kPassword, tag);
        info.idCardType = _storedSecretOf(SecretKeys::kTarvikIdCardType, tag);
        info.idCardPassword = _storedSecretOf(SecretKeys::kTarvikIdCardPassword, tag);
    }
    // Must come after the identity fields are set: the key suffix is derived from the record, and
    // an earlier call would read the flags and tokens of the previous identity.
    _loadUserInfo(info);
    return info;
}

void Session::_loadUserInfo(UserInfo &info)
{
    const SpUtils &sp = SpUtils::instance();
    const QString suffix = info.distinguish();
    // The defaults apply to a user with nothing stored yet: trading, lot trading and one-click
    // trading are on, view-only is off.
    info.oneClickTradingInBigChart = sp.getBool(kOneClickBigChart + suffix, true);
    info.viewOnly = sp.getBool(kViewOnly + suffix, false);
    info.enableTrading = sp.getBool(kEnableTrading + suffix, true);
    info.enableLotTrading = sp.getBool(kEnableLotTrading + suffix, true);
    info.token = sp.getString(SecretKeys::kAccessTokenPrefix + suffix, kEncrypted);
    info.boToken = sp.getString(SecretKeys::kBoAccessTokenPrefix + suffix, kEncrypted);
    info.pfxPassword = sp.getString(SecretKeys::kPfxPasswordPrefix + suffix, kEncrypted);
}

void Session::reloadUserInfo()
{
    // Passing true reads the identity and secrets even when the save flag is off.
    _getUserInfo(true, &_userInfo);
    AppConfigs::instance().syncLogSaving();
}

void Session::reload()
{
    // Drops the cached log setting before the sync, so the next enableSaveLog() reads the store
    // again instead of answering with the value cached earlier.
    _enableSaveLog.reset();
    _getUserInfo(false, &_userInfo);
    AppConfigs::instance().syncLogSaving();
}

// The parts overlap. A changed password also writes both tokens, newTok writes just the access
// token, newBOTok just the other one, and all writes everything here. The two trading switches are
// not among them; their own setters store them.
void Session::saveUserInfo(SaveParts parts)
{
    SpUtils &sp = SpUtils::instance();
    const UserInfo &info = _userInfo;
    const bool saving = info.isSaveUserInfo;
    const QString tag = ownerTag();
    const QString suffix = info.distinguish();
    if (parts.all) {
        startWrite(sp.setBool(kIsSaveUserInfo, info.isSaveUserInfo));
        startWrite(sp.setString(kHostUrl, info.hostUrl, kEncrypted));
        startWrite(sp.setBool(kHostType, info.isLiveHost));
        startWrite(sp.setString(kAccount, info.account, kEncrypted));
        startWrite(sp.setString(kDefaultAccount, info.defaultAccount, kEncrypted));
        startWrite(sp.setBool(kOneClickBigChart + suffix, info.oneClickTradingInBigChart));
        startWrite(sp.setBool(kViewOnly + suffix, info.viewOnly));
        // With saving on, the card secrets are written together with the owner tag that
        // _storedSecretOf() checks on loading. With saving off, they are removed and the account's
        // entry is dropped from the saved sign-in list.
        if (saving) {
            startWrite(sp.setString(SecretKeys::kTarvikIdCardType, info.idCardType.value_or(QString()), kEncrypted, tag));
            startWrite(sp.setString(SecretKeys::kTarvikIdCardPassword, info.idCardPassword.value_or(QString()),
                                    kEncrypted, tag));
        } else {
            startWrite(sp.remove(SecretKeys::kTarvikIdCardType));
            startWrite(sp.remove(SecretKeys::kTarvikIdCardPassword));
            _updateSavedAccount(info.defaultAccount, info.displayHost);
        }
    }
    if (parts.all || parts.chgPwd) {
        if (saving) {
            startWrite(sp.setString(SecretKeys::kPassword, info.password, kEncrypted, tag));
            // The saved list carries its own copy of the password, so a password change has to
            // update both. A plain full save leaves the list's copy alone.
            if (parts.chgPwd)
                _updateSavedAccount(info.defaultAccount, info.displayHost, info.password);
        } else {
            startWrite(sp.remove(SecretKeys::kPassword));
        }
    }
    if (parts.all || parts.chgPwd || parts.newTok)
        startWrite(sp.setString(SecretKeys::kAccessTokenPrefix + suffix, info.token, kEncrypted));
    if (parts.all || parts.chgPwd || parts.newBOTok)
        startWrite(sp.setString(SecretKeys::kBoAccessTokenPrefix + suffix, info.boToken, kEncrypted));
    if (parts.all) {
        startWrite(sp.setString(SecretKeys::kPfxPasswordPrefix + suffix, info.pfxPassword, kEncrypted));
        setStorageDisplayHost(info.displayHost);
    }
    AppConfigs::instance().syncLogSaving();
}

QString Session::storageDisplayHost() const
{
    return SpUtils::instance().getString(kDisplayHost, kEncrypted);
}

void Session::setStorageDisplayHost(const QString &host)
{
    startWrite(SpUtils::instance().setString(kDisplayHost, host, kEncrypted));
}

// ---- saved sign-in list

QCoro::Task<bool> Session::saveUsesLoginInfo(QStringList list)
{
    // Each entry is stored as a JSON string, so an entry that is itself JSON text is encoded
    // twice; getUsersLoginInfo() undoes the outer layer only.
    Json array = Json::array();
    for (const QString &entry : list)
        array.push_back(entry.toStdString());
    co_return co_await SpUtils::instance().setString(SecretKeys::kSavedLoginList,
                                                     QString::fromStdString(array.dump()), kEncryptedCompressed);
}

// Takes the list by value because the coroutine can outlive its caller. The old key is removed
// only after the new list is saved, so a failed save leaves the old list in place for the next
// attempt.
QCoro::Task<> Session::_migrateLoginList(QStringList list)
{
    const bool saved = co_await saveUsesLoginInfo(std::move(list));
    if (saved)
        co_await SpUtils::instance().remove(kLegacyLoginList);
}

// Returns nothing when no list is stored or the stored text is not a JSON array, but an empty list
// for a stored empty array. Callers have to handle both. Reading can also start a migration or the
// removal of the old key.
std::optional<QStringList> Session::getUsersLoginInfo()
{
    SpUtils &sp = SpUtils::instance();
    const QStringList legacy = sp.getListString(kLegacyLoginList).value_or(QStringList());
    if (!legacy.isEmpty()) {
        const SecretVault &vault = SecretVault::instance();
        const auto confirmed = vault.savedLoginList();
        // The old list is discarded only if the vault is available and already confirms a
        // non-empty list. In any other case the old list is still the one to use, so it is
        // migrated again.
        if (vault.available() && confirmed && !confirmed->isEmpty()) {
            startWrite(sp.remove(kLegacyLoginList));
        } else {
            const QStringList migrated = sp.withoutDroppedAccounts(legacy);
            SecretVault::instance().markUnproven();
            _migrateLoginList(migrated);
            // Returns the migrated list directly, since the write just started may not have
            // finished and the new key could still be empty.
            return migrated;
        }
    }
    const QString stored = sp.getString(SecretKeys::kSavedLoginList, kEncryptedCompressed);
    if (stored.isEmpty())
        return std::nullopt;
    const Json decoded = mds::parseOutsideJson(stored.toStdString(), "the stored session");
    if (decoded.is_discarded() || !decoded.is_array())
        return std::nullopt;
    QStringList list;
    // An entry that is not a string is turned back into text. For example, a bare object
    // {"host":"h"} becomes the string {"host":"h"}, so callers always get texts to parse.
    for (const Json &entry : decoded)
        list << (entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                   : QString::fromStdString(entry.dump()));
    return list;
}

// Rewrites the entries that match both username and host: with a password they get the new one,
// without a password they are left out. For entries a@h1 and b@h1, a call for b and h1 with no
// password saves a list holding only a@h1.
void Session::_updateSavedAccount(const QString &username, const QString &host,
                                  const std::optional<QString> &password)
{
    const auto saved = getUsersLoginInfo();
    if (!saved || saved->isEmpty())
        return;
    QStringList updated;
    bool changed = false;
    for (const QString &entry : *saved) {
        Json object = mds::parseOutsideJson(entry.toStdString(), "a stored session entry");
        // The type checks come before get<std::string>(), which throws on a value that is not a
        // string. An entry that cannot be parsed or lacks a field counts as no match and is kept
        // unchanged.
        const bool matches = !object.is_discarded() && object.is_object() && object.contains("username")
                             && object.contains("host") && object["username"].is_string()
                             && object["host"].is_string()
                             && QString::fromStdString(object["username"].get<std::string>()) == username
                             && QString::fromStdString(object["host"].get<std::string>()) == host;
        if (!matches) {
            updated << entry;
            continue;
        }
        changed = true;
        if (password) {
            object["password"] = password->toStdString();
            updated << QString::fromStdString(object.dump());
        }
    }
    // If nothing matched, the list is not written again.
    if (changed)
        startWrite(saveUsesLoginInfo(updated));
}

// ---- sign-in state

void Session::beginLoginAttempt(const QString &account, const QString &server)
{
    loginAttemptAccount = account;
    loginAttemptServer = server;
}

QString Session::logIdentity() const
{
    // Each half falls back on its own: during an attempt the attempted account and server are
    // used, otherwise those of the record. An attempt by u2 on s2 gives u2@s2 even while the
    // record still holds u1.
    return loginAttemptAccount.value_or(_userInfo.account) + QLatin1Char('@')
           + loginAttemptServer.value_or(_userInfo.hostUrl);
}

bool Session::canUpdate() const
{
    const mds::RavlenClientBiz *biz = AppUtils::currentServiceClient();
    if (!biz || biz->basicBiz()->stopped())
        return false;
    return _userInfo.isLogin();
}

bool Session::canUpdateAtBackground() const
{
    // canUpdate() has to stay on the left: it proves the client pointer is not null before the
    // second half dereferences it.
    return canUpdate() && !AppUtils::currentServiceClient()->comm()->atForeground();
}

bool Session::canUpdateAtForeground() const
{
    return canUpdate() && AppUtils::currentServiceClient()->comm()->atForeground();
}

void Session::setSvrAddress(const std::optional<QString> &address)
{
    // The mode belongs to one address, so a different address drops the cached mode. Setting the
    // same address again keeps it.
    if (address != _svrAddress)
        _executionMode.reset();
    _svrAddress = address;
}

// Reads the mode from the store on the first call for an address and caches the result, na
// included, so the lookup and its log line happen once per address. With no address it returns na
// without caching, and a later address is still looked up.
mds::ExecutionMode Session::executionMode()
{
    if (!_executionMode && _svrAddress && !_svrAddress->isEmpty()) {
        const QString stored = SpUtils::instance().getString(StringUtils::generateMD5(*_svrAddress));
        const mds::ExecutionMode mode = mds::executionModeFrom(stored);
        _executionMode = mode;
        if (mode == mds::ExecutionMode::na)
            Log::i(QStringLiteral("====== Unknown host: %1, ExecutionMode.na.").arg(*_svrAddress));
        else
            Log::i(QStringLiteral("====== Recognized host: %1, %2 based.").arg(*_svrAddress, executionModeName(mode)));
    }
    return _executionMode.value_or(mds::ExecutionMode::na);
}

void Session::setExecutionMode(mds::ExecutionMode mode)
{
    // Without an address there is no key to store the mode under, so the call is dropped and the
    // cached mode stays as it was.
    if ((_executionMode && *_executionMode == mode) || !_svrAddress || _svrAddress->isEmpty())
        return;
    _executionMode = mode;
    startWrite(SpUtils::instance().setString(StringUtils::generateMD5(*_svrAddress), executionModeName(mode)));
    Log::i(QStringLiteral("====== Known host: %1, %2 based.").arg(*_svrAddress, executionModeName(mode)));
}

// ---- per-user flags

bool Session::isViewOnly() const
{
    // The account's own setting wins when it is present. For the default account it must also
    // carry the same login, with the record as fallback; for another account the fallback is the
    // stored flag, false by default.
    bool base;
    if (_userInfo.account == _userInfo.defaultAccount) {
        if (currentAccountInfo && currentAccountInfo->login == _userInfo.account && currentAccountInfo->setting.viewOnly)
            base = *currentAccountInfo->setting.viewOnly;
        else
            base = _userInfo.viewOnly;
    } else if (currentAccountInfo && currentAccountInfo->setting.viewOnly) {
        base = *currentAccountInfo->setting.viewOnly;
    } else {
        base = SpUtils::instance().getBool(suffixed(kViewOnly), false);
    }
    // A sign-in with the view-only password forces view-only whatever the settings say.
    return base || _userInfo.viewOnlyPassword;
}

void Session::setIsViewOnly(bool viewOnly)
{
    // The record's flag describes the default account, so it is compared and changed only while
    // that account is selected. For another account just the stored flag is written.
    if (_userInfo.account == _userInfo.defaultAccount) {
        if (_userInfo.viewOnly == viewOnly)
            return;
        _userInfo.viewOnly = viewOnly;
    }
    startWrite(SpUtils::instance().setBool(suffixed(kViewOnly), viewOnly));
}

void Session::setIsEnabledTrading(bool enabled)
{
    if (_userInfo.enableTrading == enabled)
        return;
    _userInfo.enableTrading = enabled;
    startWrite(SpUtils::instance().setBool(suffixed(kEnableTrading), enabled));
    // Emitted after the record has changed, so a slot reading isEnabledTrading() sees the new
    // state. The write may still be running.
    emit enabledTradingChanged(enabled);
}

void Session::setIfEnableLotTrading(bool enabled)
{
    if (_userInfo.enableLotTrading == enabled)
        return;
    _userInfo.enableLotTrading = enabled;
    startWrite(SpUtils::instance().setBool(suffixed(kEnableLotTrading), enabled));
}

bool Session::isOneClickTradingInBigChart() const
{
    return SpUtils::instance().getBool(suffixed(kOneClickBigChart), true);
}

void Session::setIsOneClickTradingInBigChart(bool enabled)
{
    if (_userInfo.oneClickTradingInBigChart == enabled)
        return;
    _userInfo.oneClickTradingInBigChart = enabled;
    startWrite(SpUtils::instance().setBool(suffixed(kOneClickBigChart), enabled));
}

void Session::setAllSymbolInfos(std::shared_ptr<SymbolList> list)
{
    // Without this check, setting the list already held would empty it below and then keep it
    // empty.
    if (list == _allSymbolInfos)
        return;
    // Whoever still holds the old list sees it emptied rather than stale.
    if (_allSymbolInfos)
        _allSymbolInfos->clear();
    _allSymbolInfos = std::move(list);
}

double Session::currentAccountMinQty() const
{
    return currentAccountInfo ? currentAccountInfo->setting.minQtyOnOrdEntry : 0;
}

bool Session::enableSaveLog()
{
    // Read from the store once and then cached; reload() empties the cache.
    if (!_enableSaveLog)
        _enableSaveLog = SpUtils::instance().getBool(kSaveLogs, false);
    return *_enableSaveLog;
}

void Session::setEnableSaveLog(bool enabled)
{
    _enableSaveLog = enabled;
    startWrite(SpUtils::instance().setBool(kSaveLogs, enabled));
    AppConfigs::instance().syncLogSaving();
}

// ---- sign-out

void Session::_resetUserInfoAuthFields()
{
    _userInfo.enableKYC = false;
    _userInfo.ticketMergeEnabled = true;
    _userInfo.viewOnlyPassword = false;
    _userInfo.token.clear();
    _userInfo.boToken.clear();
    _userInfo.pfxPassword.clear();
    _userInfo.boLoggedIn.reset();
    _userInfo.isLiveHost = false;
    _userInfo.accessServers.clear();
    _userInfo.connectIp.reset();
}

void Session::_resetSelectedAccount()
{
    if (currentAccountInfo)
        currentAccountInfo->clear();
    if (mainAccountInfo)
        mainAccountInfo->clear();
    currentAccountInfo.reset();
    mainAccountInfo.reset();
}

void Session::_resetServerMode()
{
    _svrAddress.reset();
    _executionMode.reset();
}

void Session::_resetTransientLoginFlags()
{
    // Passing a null list to setAllSymbolInfos() further down also empties the list for others who
    // share it. Once the attempt fields are reset at the end, logIdentity() falls back to the
    // record.
    forcedLogout = false;
    setAllSymbolInfos(nullptr);
    mainPageReady = false;
    loginDone = false;
    newLoginProcess = false;
    retailMarginMode = false;
    guardMarketableOrder = false;
    supportBarUpdate = false;
    loginAttemptAccount.reset();
    loginAttemptServer.reset();
}

void Session::_resetUiPrefDefaults()
{
    showBuyingPower = true;
    showLeverageRatio = true;
    acctValueDecimals = 2;
}

void Session::resetWlWebCaData()
{
    WebCaStore::reset();
}

void Session::_persistAuthCleared()
{
    // Writes the record's current values, so it relies on _resetUserInfoAuthFields() having
    // emptied them first. Run earlier, it would store the live tokens again. The account and
    // password keys are not touched here.
    SpUtils &sp = SpUtils::instance();
    const QString suffix = _userInfo.distinguish();
    startWrite(sp.setString(SecretKeys::kAccessTokenPrefix + suffix, _userInfo.token, kEncrypted));
    startWrite(sp.setString(SecretKeys::kBoAccessTokenPrefix + suffix, _userInfo.boToken, kEncrypted));
    startWrite(sp.setBool(kHostType, _userInfo.isLiveHost));
    startWrite(sp.setString(SecretKeys::kPfxPasswordPrefix + suffix, _userInfo.pfxPassword, kEncrypted));
}

const std::vector<std::function<void()>> &Session::logoutResetters()
{
    // Built on first use and run in this order. The lambdas capture this, which stays valid
    // because the singleton is never deleted.
    if (_logoutResetters.empty())
        _logoutResetters = {
            [this] { _resetUserInfoAuthFields(); }, [this] { _resetSelectedAccount(); },
            [this] { _resetServerMode(); },         [this] { _resetTransientLoginFlags(); },
            [this] { _resetUiPrefDefaults(); },     [this] { resetWlWebCaData(); },
            [this] { _persistAuthCleared(); },
        };
    return _logoutResetters;
}

void Session::clearUserInfo()
{
    // The steps may be absent, and the session's own resets run regardless. beforeUserCleared()
    // comes first, while the record still describes the user who is leaving; certificates are
    // cleared once the resets are done.
    UserClearSteps *steps = UserClearSteps::filled();
    if (steps)
        steps->beforeUserCleared();
    for (const auto &reset : logoutResetters())
        reset();
    if (steps)
        steps->clearCertificates();
}
