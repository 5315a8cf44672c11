/*
 * Serves the terminal's secrets from memory and keeps the system's credential store in step with
 * them. Work starts with preload, which reads the store, copies weak preference values into it,
 * applies pending account drops and reads back what it wrote; until it has loaded the store's
 * items, reads find nothing and changes return false. Store calls pass through one coroutine that
 * holds a lock and races the backend against a timer. Changes reach memory first and the store
 * second. A copied weak value stays in the preferences until a later preload finds its fingerprint
 * in the store.
 */
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/tab_session.h"
#include "foundation/utils/aes_utils.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>
#include <ravlen_mds/util/util.h>

#include <QCryptographicHash>
#include <QMap>
#include <QUuid>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <typeinfo>

namespace {

const QString kLocalInstallId = QStringLiteral("SECRET_VAULT_INSTALL_ID");
const QString kFailedLaunches = QStringLiteral("SECRET_VAULT_FAILED_LAUNCHES");
// A mark's key is one of these two prefixes, an account tag, and optionally a dot with further
// text. Its integer value orders drops against saves of the same account; pendingDrops compares
// them.
const QString kDroppedPrefix = QStringLiteral("SECRET_VAULT_DROPPED.");
const QString kSavedPrefix = QStringLiteral("SECRET_VAULT_SAVED.");
const QString kSaveLogin = QStringLiteral("LOGIN_IS_SAVE_USERINFO");
const QString kSavedAccount = QStringLiteral("LOGIN_DEFAULT_FIELD1");
const QString kSavedHost = QStringLiteral("LOGIN_DISPLAY_HOST_TYPE");
const QString kLegacyLoginList = QStringLiteral("LOGIN_SAVE_USERINFO");

// One stored item after decoding: v is the value, fp its fingerprint and a the optional account
// tag, in the shape itemText writes.
struct Item {
    QString value;
    QString fingerprint;
    std::optional<QString> accountTag;
};

// Gives nothing unless the text is an object with string members v and fp; preload then reports
// bad_item. An account tag that is not a string counts as absent and does not spoil the item.
std::optional<Item> decodeItem(const QString &text)
{
    const Json json = mds::parseOutsideJson(text.toStdString(), "a stored secret list");
    if (!json.is_object())
        return std::nullopt;
    const auto v = json.find("v");
    const auto fp = json.find("fp");
    if (v == json.end() || fp == json.end() || !v->is_string() || !fp->is_string())
        return std::nullopt;
    Item item{QString::fromStdString(v->get<std::string>()), QString::fromStdString(fp->get<std::string>()), {}};
    const auto a = json.find("a");
    if (a != json.end() && a->is_string())
        item.accountTag = QString::fromStdString(a->get<std::string>());
    return item;
}

bool isJsonArray(const QString &text)
{
    return mds::parseOutsideJson(text.toStdString(), "a stored secret list").is_array();
}

// Strings come back without their quotes, other values as compact JSON. The replace handler
// matters for invalid UTF-8, on which dump would otherwise throw.
QString jsonText(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Saved-login entries compare by (username, host); an entry that is not a JSON object is
// compared by its whole text. The kind marker keeps the two apart.
struct Entry {
    QString identity;
    std::optional<QString> accountTag;
};

// The null character between the parts keeps pairs apart that would read the same when joined:
// "ab" with "c" differs from "a" with "bc".
QString identityKey(const QString &username, const QString &host)
{
    return QLatin1Char('o') + username + QChar(0) + host;
}

// An absent username or host reads as the text null, the same as a JSON null. The account tag is
// built from the same pair, so it can be matched against the tags in drop marks; text that is not
// an object has no tag and is untouched by them.
Entry entryOf(const QString &text)
{
    const Json json = mds::parseOutsideJson(text.toStdString(), "a stored secret list");
    if (!json.is_object())
        return {QLatin1Char('t') + text, std::nullopt};
    const auto member = [&json](const char *name) {
        const auto it = json.find(name);
        return it == json.end() ? QStringLiteral("null") : jsonText(*it);
    };
    const QString username = member("username");
    const QString host = member("host");
    return {identityKey(username, host), TabSession::acctTag(username, host)};
}

// An absent or empty preference gives an empty string without trying to decrypt; preload takes an
// empty account as no saved login.
QString decryptPreference(const PreferenceFile *prefs, const QString &key)
{
    const QString stored = prefs->text(key).value_or(QString());
    return stored.isEmpty() ? QString() : AESUtils::decryptAes(stored, SecretKeys::passPhrase(key));
}

} // namespace

// One credential store call raced against the time-out; whichever comes first wins and the
// other is dropped.
class SecretVault::CallAwaiter
{
public:
    // Shared by the waiting coroutine and the backend's callback, with the timer holding it
    // weakly. A filled result means the race is over. It stays filled after await_resume moves the
    // contents out, so a later answer is still recognized as late.
    struct State {
        std::optional<CallResult> result;
        std::coroutine_handle<> waiter;
        std::unique_ptr<mds::Timer> timer;
    };

    explicit CallAwaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}

    static void complete(const std::shared_ptr<State> &state, CallResult result)
    {
        if (state->result)
            return;  // a late answer after the time-out
        state->result = std::move(result);
        // Also from inside the timer's own callback: a timer may die there, and a late
        // answer must not find a timer whose clock is gone.
        state->timer.reset();
        // The waiter is null when the answer came before the coroutine suspended; await_ready then
        // sees the result and no suspension happens. Clearing the handle before resuming keeps it
        // from being resumed twice, and the result must already be stored because the coroutine
        // reads it at once.
        if (state->waiter)
            std::exchange(state->waiter, nullptr).resume();
    }

    bool await_ready() const noexcept { return _state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { _state->waiter = handle; }
    CallResult await_resume() { return std::move(*_state->result); }

private:
    std::shared_ptr<State> _state;
};

SecretVault &SecretVault::instance()
{
    static SecretVault vault;
    return vault;
}

// Creates the platform's backend on first use, so one given to setBackend earlier is used instead.
// Setting a null backend makes the next call create the platform's again.
NativeSecretBackend &SecretVault::store()
{
    if (!_store)
        _store = NativeSecretBackend::create();
    return *_store;
}

void SecretVault::setBackend(std::unique_ptr<NativeSecretBackend> backend)
{
    _store = std::move(backend);
}

// Returns to the state before a preload but keeps the backend. An unset _savedLoginList means the
// stored list is not confirmed, which differs from an empty string, meaning there is no list.
void SecretVault::reset()
{
    _values.clear();
    _accountTags.clear();
    _outcomes.clear();
    _savedLoginList.reset();
    _available = _copyFailed = _retryable = _unsupported = false;
}

QCoro::Task<SecretVault::CallResult>
SecretVault::_call(std::function<void(NativeSecretBackend &, NativeSecretBackend::ReadDone)> start)
{
    // The guard lives in the coroutine's frame until the result is returned, so store calls run
    // one after another. The timer is created after the lock is taken, so waiting in the queue
    // does not use up a call's time.
    auto guard = co_await _lock.lock();
    auto state = std::make_shared<CallAwaiter::State>();
    // The state owns the timer, so a strong pointer in the timer's closure would form a cycle and
    // keep both alive.
    std::weak_ptr<CallAwaiter::State> weak = state;
    state->timer = mds::Clock::instance().createTimer(
        [weak] {
            if (const auto alive = weak.lock())
                CallAwaiter::complete(alive, {{}, SecretStoreError{SecretStoreError::Kind::timeout, {}}});
        },
        true);
    // Must precede the backend call: a backend that answers at once makes complete reset the
    // timer, and starting it afterwards would go through a null pointer.
    state->timer->start(backendTimeoutMs);
    // The strong pointer keeps the state alive for a backend that answers after the time-out, when
    // the coroutine has already finished; complete then finds a result and drops the answer.
    start(store(), [state](NativeSecretBackend::Items items, std::optional<SecretStoreError> error) {
        CallAwaiter::complete(state, {std::move(items), std::move(error)});
    });
    co_return co_await CallAwaiter(state);
}

// Fills the caller's items even on error, with an empty set after a time-out, so check the
// returned error before using them. The pointer must stay valid until the task completes.
QCoro::Task<std::optional<SecretStoreError>> SecretVault::_readAll(NativeSecretBackend::Items *items)
{
    // Named, not a temporary: GCC 12 destroys a closure converted to a coroutine's by-value
    // std::function parameter inside a co_await expression twice.
    std::function<void(NativeSecretBackend &, NativeSecretBackend::ReadDone)> start =
        [](NativeSecretBackend &backend, NativeSecretBackend::ReadDone done) { backend.readAll(std::move(done)); };
    CallResult result = co_await _call(std::move(start));
    *items = std::move(result.items);
    co_return result.error;
}

// A value writes the item and nullopt deletes it; an empty returned error means success. Key and
// value are taken by copy because the coroutine uses them after it may have suspended.
QCoro::Task<std::optional<SecretStoreError>> SecretVault::_change(QString key, std::optional<QString> value)
{
    std::function<void(NativeSecretBackend &, NativeSecretBackend::ReadDone)> start =
        [key, value](NativeSecretBackend &backend, NativeSecretBackend::ReadDone done) {
            // Adapts the change callback to the read callback that _call expects, passing an empty
            // item set, so reads and changes share one lock and time-out.
            auto changed = [done = std::move(done)](std::optional<SecretStoreError> error) {
                done({}, std::move(error));
            };
            if (value)
                backend.write(key, *value, std::move(changed));
            else
                backend.remove(key, std::move(changed));
        };
    CallResult result = co_await _call(std::move(start));  // named: see _readAll
    co_return result.error;
}

QCoro::Task<std::optional<SecretStoreError>> SecretVault::_writeList(QString list)
{
    // Memory first, like every write: reads see the shortened list at once.
    _values.insert(SecretKeys::kSavedLoginList, list);
    // When the store refuses the list, memory still keeps it; the caller gets the error and
    // decides whether the list counts as confirmed.
    co_return co_await _change(SecretKeys::kSavedLoginList, itemText(list, std::nullopt));
}

QCoro::Task<bool> SecretVault::_tryDelete(QString key)
{
    const auto error = co_await _change(key, std::nullopt);
    co_return !error;
}

// Short code for the outcome lines: a platform error with detail 5 becomes platform_5, a time-out
// becomes timeout, and another failure gives its detail, or Exception when that is empty.
QString SecretVault::_errorCode(const SecretStoreError &error)
{
    switch (error.kind) {
    case SecretStoreError::Kind::unsupported:
        return QStringLiteral("unsupported");
    case SecretStoreError::Kind::platform:
        return QStringLiteral("platform_") + error.detail;
    case SecretStoreError::Kind::timeout:
        return QStringLiteral("timeout");
    case SecretStoreError::Kind::other:
        break;
    }
    return error.detail.isEmpty() ? QStringLiteral("Exception") : error.detail;
}

// Stores the fingerprint beside the value so that preload can compare a weak copy with the item
// and check its own writes. Value "x" with tag "t1" gives an object with v "x", a "t1" and the
// hash of "x" in fp.
QString SecretVault::itemText(const QString &value, const std::optional<QString> &accountTag)
{
    Json item = Json::object();
    item["v"] = value.toStdString();
    item["fp"] = fingerprint(value).toStdString();
    if (accountTag)
        item["a"] = accountTag->toStdString();
    return QString::fromStdString(item.dump());
}

// SHA-256 over the UTF-8 bytes as 64 lower-case hex digits, so even empty text has a non-empty
// fingerprint.
QString SecretVault::fingerprint(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Answers from memory alone. An unavailable vault and an unknown key both give nullopt, so the
// result does not tell them apart.
std::optional<QString> SecretVault::read(const QString &key) const
{
    if (!_available)
        return std::nullopt;
    const auto it = _values.constFind(key);
    if (it == _values.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> SecretVault::write(QString key, QString value, std::optional<QString> accountTag)
{
    if (!_available)
        co_return false;
    // Done before the first suspension, so reads during the store call already see the new value.
    // A false result after this point means the store failed while memory keeps the value.
    _values.insert(key, value);
    // A write without a tag must clear the old one, or the new value would still count as the
    // earlier account's.
    if (accountTag)
        _accountTags.insert(key, *accountTag);
    else
        _accountTags.remove(key);
    const auto error = co_await _change(key, itemText(value, accountTag));
    if (error)
        co_return false;
    // _savedLoginList follows the store rather than memory, so it changes only after the write
    // succeeded.
    if (key == SecretKeys::kSavedLoginList)
        _savedLoginList = value;
    co_return true;
}

QCoro::Task<bool> SecretVault::remove(QString key)
{
    if (!_available)
        co_return false;
    // As in write, memory changes first and is not restored when the deletion fails.
    _values.remove(key);
    _accountTags.remove(key);
    const auto error = co_await _change(key, std::nullopt);
    if (error)
        co_return false;
    // An empty string rather than reset: the store is known to hold no list.
    if (key == SecretKeys::kSavedLoginList)
        _savedLoginList = QString();
    co_return true;
}

// False only when the vault is available and the key has a tag of another account. Untagged values
// and an unavailable vault count as belonging.
bool SecretVault::belongsTo(const QString &key, const QString &accountTag) const
{
    if (!_available)
        return true;
    const auto it = _accountTags.constFind(key);
    return it == _accountTags.cend() || *it == accountTag;
}

// Applies the same test as preload's save-off steps, so the two have to change together.
bool SecretVault::goesAtNextLaunch(const QString &key, const PreferenceFile *prefs)
{
    return prefs && prefs->flag(kSaveLogin) == false && SecretKeys::dropWhenSaveOff(key);
}

// Joins two lists, keeping the first entry of each identity: [A, B] and [B2, C], where B2 has B's
// username and host, give [A, B, C]. Entries are written as strings, so an object element comes
// out as its JSON text. If either text is not an array, the first comes back unchanged; callers
// that pass "[]" first to filter a list must therefore check that list beforehand, or they would
// get "[]" and lose it.
QString SecretVault::mergeAccounts(const QString &first, const QString &second, const std::optional<Identity> &drop,
                                   const QSet<QString> &dropTags)
{
    const Json a = mds::parseOutsideJson(first.toStdString(), "a stored secret list");
    const Json b = mds::parseOutsideJson(second.toStdString(), "a stored secret list");
    if (!a.is_array() || !b.is_array())
        return first;
    const std::optional<QString> dropped =
        drop ? std::optional<QString>(identityKey(drop->first, drop->second)) : std::nullopt;
    QSet<QString> seen;
    Json kept = Json::array();
    for (const Json *list : {&a, &b}) {
        for (const Json &element : *list) {
            const QString text = jsonText(element);
            const Entry entry = entryOf(text);
            // With nothing to drop, the optional is empty and equals no identity. Repeats are
            // skipped within one list as well as across both.
            if (entry.identity == dropped || seen.contains(entry.identity))
                continue;
            if (!dropTags.isEmpty() && entry.accountTag && dropTags.contains(*entry.accountTag))
                continue;
            seen.insert(entry.identity);
            kept.push_back(text.toStdString());
        }
    }
    return QString::fromStdString(kept.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Collects the highest drop and save value for each account tag. Every mark goes into markKeys,
// saves included, so preload can clear them together once they are spent.
SecretVault::PendingDrops SecretVault::pendingDrops(const PreferenceFile *prefs)
{
    PendingDrops drops;
    if (!prefs)
        return drops;
    QHash<QString, qint64> maxDropped;
    QHash<QString, qint64> maxSaved;
    for (const QString &key : prefs->keys()) {
        const bool isDrop = key.startsWith(kDroppedPrefix);
        if (!isDrop && !key.startsWith(kSavedPrefix))
            continue;
        drops.markKeys.append(key);
        // Takes the text up to the first dot, so SECRET_VAULT_DROPPED.t1.x and
        // SECRET_VAULT_DROPPED.t1.y both count for t1. A mark without a readable integer counts as
        // 0.
        const QString tag = key.mid((isDrop ? kDroppedPrefix : kSavedPrefix).size()).section(QLatin1Char('.'), 0, 0);
        const qint64 value = prefs->integer(key).value_or(0);
        QHash<QString, qint64> &marks = isDrop ? maxDropped : maxSaved;
        const auto it = marks.find(tag);
        if (it == marks.end())
            marks.insert(tag, value);
        else
            *it = std::max(*it, value);
    }
    // An account is dropped when it has no save mark or its newest save is below its newest drop.
    // Drops 5 and 9 with save 7 drop it; save 9 keeps it, because a tie favours the save.
    for (auto it = maxDropped.cbegin(); it != maxDropped.cend(); ++it) {
        const auto saved = maxSaved.constFind(it.key());
        if (saved == maxSaved.cend() || *saved < it.value())
            drops.droppedTags.insert(it.key());
    }
    return drops;
}

QSet<QString> SecretVault::droppedAccounts(const PreferenceFile *prefs)
{
    return pendingDrops(prefs).droppedTags;
}

QString SecretVault::withoutAccounts(const QString &list, const QSet<QString> &tags)
{
    // The array check is needed because the merge below would answer "[]" for a list it cannot
    // read.
    if (tags.isEmpty() || !isJsonArray(list))
        return list;
    return mergeAccounts(QStringLiteral("[]"), list, std::nullopt, tags);
}

// The preference file must be valid and outlive the task. Retired keys go even when the store
// cannot be reached. An exception is reported rather than passed on, and whatever _preload had set
// by then stays, including availability.
QCoro::Task<> SecretVault::preload(PreferenceFile *prefs)
{
    reset();
    for (const QString &key : {QStringLiteral("LOGIN_FIELD3"), QStringLiteral("LOGIN_PASSWORD")}) {
        if (prefs->contains(key)) {
            prefs->remove(key);
            report(QStringLiteral("retired_removed:") + key);
        }
    }
    try {
        co_await _preload(prefs);
    } catch (const std::exception &error) {
        report(QStringLiteral("error:") + QString::fromLatin1(typeid(error).name()));
    }
}

QCoro::Task<> SecretVault::_preload(PreferenceFile *prefs)
{
    const QString &listKey = SecretKeys::kSavedLoginList;

    // 1. Read the credential store.
    NativeSecretBackend::Items all;
    // Awaited into a variable, never inside a condition: GCC 12 corrupts the frame of a
    // coroutine that resumes inside `if (co_await ...)`.
    const auto readError = co_await _readAll(&all);
    // The vault stays unavailable and the weak copies stay where they are. Only a time-out is
    // marked as worth retrying; an unsupported store gets its own flag.
    if (readError) {
        report(QStringLiteral("unavailable:") + _errorCode(*readError));
        _retryable = readError->kind == SecretStoreError::Kind::timeout;
        _unsupported = readError->kind == SecretStoreError::Kind::unsupported;
        co_return;
    }
    if (prefs->contains(kFailedLaunches))
        prefs->remove(kFailedLaunches);

    // 2. Only the terminal's own items; sorted so outcomes come in a stable order.
    QMap<QString, QString> owned;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (SecretKeys::isOwned(it.key()))
            owned.insert(it.key(), it.value());
    }

    // 3. Install id.
    struct Written {
        QString key;
        QString expected;  // fingerprint, or the install id itself
    };
    // Collects what this run wrote, for the read-back in step 10.
    std::vector<Written> written;
    QString localId = prefs->text(kLocalInstallId).value_or(QString());
    const std::optional<QString> storeId =
        owned.contains(SecretKeys::kInstallId) ? std::optional(owned.value(SecretKeys::kInstallId)) : std::nullopt;
    // The store's install id wins over the local one. If it is empty, the local id becomes empty
    // too and the next step creates a new one.
    if (storeId && *storeId != localId) {
        localId = *storeId;
        prefs->setValue(kLocalInstallId, localId.toStdString());
    }
    if (localId.isEmpty()) {
        localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        prefs->setValue(kLocalInstallId, localId.toStdString());
    }
    // True when the store has no id or an empty one, since any other stored id was just adopted.
    // This is also the first write: a store that can be read but refuses it leaves the vault
    // unavailable before any weak copy is touched.
    if (!storeId || *storeId != localId) {
        const auto error = co_await _change(SecretKeys::kInstallId, localId);
        if (error) {
            report(QStringLiteral("unavailable:") + _errorCode(*error));
            co_return;
        }
        written.push_back({SecretKeys::kInstallId, localId});
    }

    // 4. Decode the items.
    QHash<QString, QString> storeFingerprints;
    std::optional<QString> storeList;
    for (auto it = owned.cbegin(); it != owned.cend(); ++it) {
        if (it.key() == SecretKeys::kInstallId)
            continue;
        // A bad item enters neither memory nor storeFingerprints, so a readable weak copy of the
        // same key is treated as new and written over it.
        const std::optional<Item> item = decodeItem(it.value());
        if (!item) {
            report(QStringLiteral("bad_item:") + SecretKeys::logName(it.key()));
            continue;
        }
        _values.insert(it.key(), item->value);
        if (item->accountTag)
            _accountTags.insert(it.key(), *item->accountTag);
        storeFingerprints.insert(it.key(), item->fingerprint);
        if (it.key() == listKey)
            storeList = item->value;
    }

    // 5.
    _available = true;

    // 6. Context.
    const PendingDrops drops = pendingDrops(prefs);
    const bool saveOff = prefs->flag(kSaveLogin) == false;
    std::optional<Identity> current;
    std::optional<QString> currentTag;
    // Without a saved account both stay empty, and account-bound values are then copied without a
    // tag.
    if (const QString account = decryptPreference(prefs, kSavedAccount); !account.isEmpty()) {
        const QString host = decryptPreference(prefs, kSavedHost);
        current = Identity{account, host};
        currentTag = TabSession::acctTag(account, host);
    }

    // 7. Weak copies and clearing marks.
    bool listConfirmed = true;
    bool copyFailedNow = false;
    // A separate list of keys, because the loop removes and rewrites preferences as it goes.
    const QStringList snapshot = prefs->keys();
    for (const QString &key : snapshot) {
        if (!SecretKeys::isSecret(key))
            continue;
        const std::optional<QString> stored = prefs->text(key);
        if (!stored)
            continue;
        const QString logName = SecretKeys::logName(key);
        // Comes before any decoding, so such a weak copy is not carried into the store. The
        // store's own item is in memory by now and goes in step 9.
        if (saveOff && SecretKeys::dropWhenSaveOff(key)) {
            prefs->remove(key);
            report(QStringLiteral("deleted_save_off:") + logName);
            continue;
        }
        // An empty preference marks a secret as cleared. The mark is removed only after the
        // store's item is gone; if the deletion fails it stays, and the next launch tries again.
        if (stored->isEmpty()) {
            _values.remove(key);
            _accountTags.remove(key);
            bool deleted = true;
            if (storeFingerprints.contains(key))
                deleted = co_await _tryDelete(key);
            if (!deleted) {
                report(QStringLiteral("delete_failed:") + logName);
                continue;
            }
            prefs->remove(key);
            report(QStringLiteral("cleared:") + logName);
            continue;
        }
        QString value = SecretKeys::decodeWeak(key, *stored);
        if (value.isEmpty()) {
            report(QStringLiteral("weak_unreadable:") + logName);
            continue;
        }
        QString fp = fingerprint(value);
        // The same text may be stored for another account or without a tag. It is then not a
        // match, and the item is written again with the current tag.
        const bool otherAccount = SecretKeys::isAccountBound(key) && currentTag
                                  && _accountTags.value(key) != *currentTag;
        // The store returned this very value in this launch's read, so the weak copy is no longer
        // needed. A value copied further down waits for this check at a later launch.
        if (storeFingerprints.value(key) == fp && storeFingerprints.contains(key) && !otherAccount) {
            prefs->remove(key);
            report(QStringLiteral("weak_deleted:") + logName);
            continue;
        }
        if (key == listKey) {
            // No stored list to merge with, so only dropped accounts are taken out. The weak list
            // goes first, which returns it unchanged if it is not an array.
            if (!storeList && !drops.droppedTags.isEmpty()) {
                value = mergeAccounts(value, QStringLiteral("[]"), std::nullopt, drops.droppedTags);
                fp = fingerprint(value);
            } else if (storeList) {
                // The weak list comes first and so wins for an account in both. With saving off,
                // the current login is left out as well.
                const QString merged =
                    mergeAccounts(value, *storeList, saveOff ? current : std::nullopt, drops.droppedTags);
                // The weak list adds nothing to the stored one, so it can go without a write.
                if (merged == *storeList) {
                    prefs->remove(key);
                    report(QStringLiteral("weak_merged:") + logName);
                    continue;
                }
                value = merged;
                fp = fingerprint(value);
                // Rewrites the weak copy with the merged list, so that its fingerprint matches the
                // stored item at the next launch and it is deleted there. Encrypting before
                // compressing is the order decodeWeak undoes.
                prefs->setValue(key, mds::Util::compressText(AESUtils::encryptAes(SecretKeys::passPhrase(key), value))
                                         .toStdString());
                report(QStringLiteral("merged:") + logName);
            }
        }
        // Set before the store write, so this session uses the weak value even if copying fails.
        _values.insert(key, value);
        std::optional<QString> tag;
        if (SecretKeys::isAccountBound(key) && currentTag)
            tag = currentTag;
        if (tag)
            _accountTags.insert(key, *tag);
        else
            _accountTags.remove(key);
        // After one failed write the remaining copies are skipped, which avoids waiting out the
        // time-out for each key. Their weak copies remain for the next launch.
        if (copyFailedNow) {
            _copyFailed = true;
            if (key == listKey)
                listConfirmed = false;
            report(QStringLiteral("copy_skipped:") + logName);
            continue;
        }
        const auto error = co_await _change(key, itemText(value, tag));
        if (error) {
            _copyFailed = true;
            copyFailedNow = true;
            if (key == listKey)
                listConfirmed = false;
            report(QStringLiteral("copy_failed:") + logName + QLatin1Char(':') + _errorCode(*error));
            continue;
        }
        written.push_back({key, fp});
        report(QStringLiteral("copied:") + logName);
    }

    // 8. Pending drops.
    if (!drops.droppedTags.isEmpty() && _values.contains(listKey) && isJsonArray(_values.value(listKey))) {
        const QString list = _values.value(listKey);
        const QString shortened = mergeAccounts(QStringLiteral("[]"), list, std::nullopt, drops.droppedTags);
        // A text comparison: the list is also rewritten when the merge only folded repeats or
        // changed the formatting.
        if (shortened != list) {
            const auto error = co_await _writeList(shortened);
            if (error) {
                listConfirmed = false;
                report(QStringLiteral("drop_failed:LOGIN_FIELD3.1:") + _errorCode(*error));
            } else {
                written.push_back({listKey, fingerprint(shortened)});
                report(QStringLiteral("dropped_removed:LOGIN_FIELD3.1"));
            }
        }
    }

    // 9. Save-off drops.
    if (saveOff) {
        // A copied list, since the loop removes entries from _values; sorting keeps the order of
        // outcomes stable.
        QStringList held = _values.keys();
        held.sort();
        for (const QString &key : held) {
            if (!SecretKeys::dropWhenSaveOff(key))
                continue;
            // Memory forgets the value even if the store keeps it. An item that could not be
            // deleted is loaded again at the next launch and tried again while saving is off.
            _values.remove(key);
            _accountTags.remove(key);
            const bool deleted = co_await _tryDelete(key);
            if (!deleted)
                report(QStringLiteral("delete_failed:") + SecretKeys::logName(key));
        }
        // Turning saving off does not drop the list as a whole; only the current login's entry is
        // taken out, and other accounts stay.
        if (current && _values.contains(listKey) && isJsonArray(_values.value(listKey))) {
            const QString list = _values.value(listKey);
            const QString shortened = mergeAccounts(QStringLiteral("[]"), list, current);
            if (shortened != list) {
                const auto error = co_await _writeList(shortened);
                if (error) {
                    listConfirmed = false;
                    report(QStringLiteral("drop_failed:LOGIN_FIELD3.1:") + _errorCode(*error));
                } else {
                    written.push_back({listKey, fingerprint(shortened)});
                    report(QStringLiteral("dropped_save_off:LOGIN_FIELD3.1"));
                }
            }
        }
    }

    // 10. Read-back.
    if (!written.empty()) {
        // One fresh read checks all the writes. If it fails, the empty set makes each of them
        // count as unconfirmed.
        NativeSecretBackend::Items back;
        const auto error = co_await _readAll(&back);
        if (error)
            back.clear();
        for (const Written &entry : written) {
            bool ok = false;
            const auto it = back.constFind(entry.key);
            if (it != back.cend()) {
                // The install id is stored as bare text, not as a JSON item, so it is compared
                // directly.
                if (entry.key == SecretKeys::kInstallId) {
                    ok = *it == entry.expected;
                } else {
                    const std::optional<Item> item = decodeItem(*it);
                    ok = item && item->fingerprint == entry.expected;
                }
            }
            if (!ok) {
                // A failed check does not undo anything in memory. For the list it also leaves
                // _savedLoginList unset and keeps the drop marks for another launch.
                _copyFailed = true;
                if (entry.key == listKey)
                    listConfirmed = false;
                report(QStringLiteral("readback_failed:") + SecretKeys::logName(entry.key));
            }
        }
    }

    // 11.
    if (listConfirmed)
        _savedLoginList = _values.value(listKey);

    // 12. Spent marks.
    if (!drops.markKeys.isEmpty() && listConfirmed && !prefs->contains(listKey) && !prefs->contains(kLegacyLoginList)) {
        // Marks may go only when the stored list is confirmed and no preference copy of it is
        // left. A remaining copy could still name a dropped account, and without the marks the
        // next merge would bring that account back.
        for (const QString &key : drops.markKeys)
            prefs->remove(key);
        report(QStringLiteral("drops_done"));
    }
}
