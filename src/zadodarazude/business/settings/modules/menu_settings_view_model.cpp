/*
 * Reads an account's preference record from the back office, applies it to the settings, and saves
 * changes one after another. Reads and saves first settle the scope (host and login) and take a
 * number from one rising counter; after a wait, scope and number decide whether the reply still
 * counts. A read goes through parseReply to _applySettingsRead, which merges it into the snapshot
 * and copies the outcome to the settings. A save builds the full object from the snapshot, loading
 * that first if absent; its success updates the snapshot but leaves the live settings to
 * onSuccess.
 */
#include "business/settings/modules/menu_settings_view_model.h"

#include "business/settings/data/account_preference_values.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/network_session.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/log.h"
#include "state/settings_data_manager.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QPointer>

#include <algorithm>

namespace {

// Started now, finished on its own: nothing waits for it.
void detachTask(QCoro::Task<> task)
{
    // The task is passed as a parameter, not captured, so the coroutine's frame keeps it alive
    // after the lambda object is gone. An exception that leaves the task is delivered to nobody.
    [](QCoro::Task<> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
}

bool isEmptyBody(const Json &body)
{
    return body.is_null() || (body.is_string() && body.get_ref<const std::string &>().empty());
}

} // namespace

MenuSettingsViewModel::Environment MenuSettingsViewModel::Environment::terminal()
{
    Environment env;
    // Evaluated at each call, so a change of host or login shows up at the next scope test without
    // anyone announcing it.
    env.scope = [] { return Scope{NetworkSession::user().hostUrl, QBUrl::boDefaultLogin()}; };
    env.edition = [] { return SettingsPreRecord::Edition::current(); };
    env.toast = [](const QString &text) { UIUtils::showToast(text); };
    env.settings = []() -> SettingsDataManager & { return SettingsDataManager::instance(); };
    return env;
}

MenuSettingsViewModel::MenuSettingsViewModel(Environment environment, QObject *parent)
    : CleanupController(parent), _env(std::move(environment)), _cancelToken(std::make_shared<mds::CancelToken>())
{
    if (!_env.scope)
        _env.scope = Environment::terminal().scope;
    if (!_env.edition)
        _env.edition = [] { return SettingsPreRecord::Edition{}; };
    if (!_env.toast)
        _env.toast = [](const QString &) {};
    if (!_env.settings)
        _env.settings = []() -> SettingsDataManager & { return SettingsDataManager::instance(); };
}

MenuSettingsViewModel::~MenuSettingsViewModel() = default;

qint64 MenuSettingsViewModel::keySeq(const QString &key) const
{
    // Zero means that the key has no stamp in the present scope: no non-null value of it has been
    // read or saved yet.
    const auto found = _keySeq.find(key.toStdString());
    return found == _keySeq.end() ? 0 : found->second;
}

SettingsPreEntity MenuSettingsViewModel::currentEntity() const
{
    const SettingsPreEntity base = _baseEntity.value_or(SettingsPreEntity{});
    return _snapshot ? _snapshot->toEntity(base) : base;
}

// ---------------------------------------------------------------- scope

MenuSettingsViewModel::Scope MenuSettingsViewModel::_currentSettingsScope() const
{
    return _env.scope();
}

MenuSettingsViewModel::Scope MenuSettingsViewModel::_prepareSettingsScope()
{
    const Scope current = _currentSettingsScope();
    // Same account as before: the snapshot, the stamps and the queue stay in use.
    if (_settingsScope == current)
        return current;
    // Another account (or the first request of this one): nothing known of the one before
    // applies, and its queued saves end without sending.
    if (_settingsScope)
        _env.settings().clear();
    _settingsScope = current;
    _tickerTapeHidePending = false;
    ++_tickerTapeRequestSeq;
    // A new chain rather than an emptied one: a running _runChain holds the old chain and works
    // through it, each job failing the scope test, while saves of the new account need not wait
    // for it.
    _saveChain = std::make_shared<SaveChain>();
    // Numbers up to here belong to earlier scopes, which matters when an account comes back. Read
    // 5 goes out for A, the switch to B sets the start to 5, B's request takes 6, and the return
    // to A sets it to 6; reply 5 matches the scope again but is refused, since 5 is not above 6.
    _scopeStartSeq = _requestSeq;
    _snapshot.reset();
    _baseEntity.reset();
    _keySeq.clear();
    _initialReadApplied = false;
    return current;
}

bool MenuSettingsViewModel::_isValidSettingsRead(const Scope &scope, qint64 seq) const
{
    // Both scopes are compared because the login can change before any new request has moved
    // _settingsScope along.
    if (isCleanedUp() || _settingsScope != scope || _currentSettingsScope() != scope)
        return false;
    return seq > _scopeStartSeq;
}

// ---------------------------------------------------------------- replies

MenuSettingsViewModel::ReadReply MenuSettingsViewModel::parseReply(const HttpReply &reply, bool read)
{
    ReadReply parsed;
    parsed.message = translate(QStringLiteral("request_failed"));
    parsed.statusCode = reply.statusCode;
    const Json &body = reply.data;
    // For a save this throws, and _runSave turns it into onFailure; a read with the same kind of
    // body only logs it.
    if (!read && !body.is_object() && !isEmptyBody(body))
        throw std::invalid_argument("The preference save's reply is not a JSON object");
    if (read && !body.is_object() && !isEmptyBody(body))
        Log::w(QStringLiteral("Account preference reply is not a JSON object; nothing is applied"));
    if (body.is_object()) {
        if (const auto code = body.find("code"); code != body.end() && code->is_number_integer())
            parsed.code = code->get<int>();
        if (const auto message = body.find("message"); message != body.end() && message->is_string())
            parsed.message = QString::fromStdString(message->get<std::string>());
    }
    if (!read)
        return parsed;
    const auto data = body.is_object() ? body.find("data") : body.end();
    if (body.is_object() && data != body.end() && data->is_object()) {
        parsed.data = *data;
    } else if (!body.is_object() || data == body.end() || data->is_null()) {
        // Missing or null data counts as an empty object. With a code of 0, _applySettingsRead
        // then takes the account as one that has stored nothing.
        parsed.data = Json::object();
    } else {
        Log::w(QStringLiteral("Account preference reply: \"data\" is not an object; nothing is applied"));
        // Overrides even a code of 0, so the caller reports a failure and merges nothing. The
        // message is reset too, since the one received may belong to a success.
        parsed.code = -1;
        parsed.message = translate(QStringLiteral("request_failed"));
    }
    return parsed;
}

// A status of 500 or no status at all shows the message; -10000 stays silent.
void MenuSettingsViewModel::_showFailure(const ReadReply &reply)
{
    // Statuses of -9999 and below are the HTTP layer's own failures, which it reports itself.
    if (!reply.statusCode || *reply.statusCode > -9999)
        _env.toast(reply.message);
}

QCoro::Task<MenuSettingsViewModel::ReadReply>
MenuSettingsViewModel::getAccountPreferenceRequest(std::shared_ptr<mds::CancelToken> cancelToken, bool showLoading)
{
    QB::Args args;
    args.cancelToken = cancelToken ? std::move(cancelToken) : _cancelToken;
    args.params = Json{{"account", QBUrl::boDefaultLogin().toStdString()}};
    args.showLoading = showLoading;
    const HttpReply reply = co_await QB::get(QBUrl::accountPreference(), std::move(args));
    co_return parseReply(reply, true);
}

// ---------------------------------------------------------------- read

void MenuSettingsViewModel::getAccountPreference(Callback callBack)
{
    getAccountPreference(std::move(callBack), ReadOptions());
}

void MenuSettingsViewModel::getAccountPreference(Callback callBack, ReadOptions options)
{
    detachTask(_read(std::move(callBack), std::move(options)));
}

QCoro::Task<> MenuSettingsViewModel::_read(Callback callBack, ReadOptions options)
{
    // onComplete runs on every path below, whereas callBack runs only when a reply with code 0 is
    // still valid and gets applied.
    const Callback onComplete = std::move(options.onComplete);
    if (isCleanedUp()) {
        if (onComplete)
            onComplete();
        co_return;
    }
    QPointer<MenuSettingsViewModel> self(this);
    const Scope scope = _prepareSettingsScope();
    const qint64 seq = ++_requestSeq;
    const std::shared_ptr<mds::CancelToken> token = options.cancelToken ? options.cancelToken : _cancelToken;
    try {
        const ReadReply reply = co_await getAccountPreferenceRequest(token, options.isShowDialog);
        // self comes first, because the object may have been destroyed during the wait and the
        // other tests use its members.
        if (self && !token->isCancelled() && _isValidSettingsRead(scope, seq)) {
            if (reply.code == 0)
                _applySettingsRead(scope, seq, reply.data, std::move(callBack));
            else if (_appliedSeq < seq)
                _showFailure(reply);
        }
    } catch (const std::exception &error) {
        // Started from a caller that does not wait: the read ends here, told like any other.
        Log::e(QStringLiteral("Account preference read failed"), QString::fromUtf8(error.what()));
    }
    // This can run after the view model is gone, so nothing here may touch a member.
    if (onComplete)
        onComplete();
}

void MenuSettingsViewModel::_applySettingsRead(const Scope &scope, qint64 seq, const Json &data, Callback callBack,
                                               bool preservePaletteDraft)
{
    if (!_isValidSettingsRead(scope, seq))
        return;
    // A key set by a newer read or save keeps its newer value.
    Json accepted = Json::object();
    // If a save stamped "skin" with 9, a read numbered 7 that arrives later loses its "skin" but
    // still delivers keys that have no stamp or a lower one.
    for (auto it = data.begin(); it != data.end(); ++it) {
        const auto stamp = _keySeq.find(it.key());
        if (stamp == _keySeq.end() || stamp->second < seq)
            accepted[it.key()] = it.value();
    }
    // An older read with nothing left to give changes nothing, though its callback still runs. A
    // newer read goes on even when it is empty, so that a base record gets set.
    if (_appliedSeq < seq || !accepted.empty()) {
        const SettingsSnapshot merged = (_snapshot ? *_snapshot : SettingsSnapshot()).mergeServerData(accepted);
        // The default record stands under an account that has stored nothing yet; a stored
        // object without a key gets that key's fallback instead.
        const SettingsPreEntity base =
            _baseEntity ? *_baseEntity
                        : (data.empty() ? SettingsPreRecord::defaultEntity(_env.edition()) : SettingsPreEntity{});
        SettingsDataManager &settings = _env.settings();
        // Noted before the copy below overwrites them, so that listeners hear only of real
        // changes.
        const bool lotsBefore = settings.isTradeByLots();
        const QString alertsBefore = settings.priceAlert.value_or(QString());
        const int depthBefore = settings.marketDepthOrDefault();
        // Key appliers run in here while _snapshot still holds the previous state, so they must
        // use the record they are given. If one throws, snapshot, base and stamps stay unchanged.
        setAccountPreForEach(merged.toEntity(base), preservePaletteDraft);
        _snapshot = merged;
        _baseEntity = base;
        // Null entries get no stamp, so an older read that arrives later can still supply the
        // value.
        for (auto it = accepted.begin(); it != accepted.end(); ++it)
            if (!it.value().is_null())
                _keySeq[it.key()] = seq;
        // An older read that only filled gaps must not lower the mark.
        _appliedSeq = std::max(_appliedSeq, seq);
        if (const QString alerts = settings.priceAlert.value_or(QString()); alerts != alertsBefore && _env.priceAlertChanged)
            _env.priceAlertChanged(alerts);
        if (settings.marketDepthOrDefault() != depthBefore && _env.marketDepthChanged)
            _env.marketDepthChanged();
        notify(settings.isTradeByLots() != lotsBefore);
    }
    if (callBack)
        callBack();
}

void MenuSettingsViewModel::setKeyApplier(const QString &key, KeyApplier applier)
{
    // One applier per key: a second replaces the first, and an empty function removes it.
    if (applier)
        _keyAppliers[key] = std::move(applier);
    else
        _keyAppliers.erase(key);
}

void MenuSettingsViewModel::setAccountPreForEach(const SettingsPreEntity &record, bool preservePaletteDraft)
{
    // The settings are filled first, so appliers find them already up to date. Appliers run in the
    // order of keys(); one registered under any other key is not called.
    AccountPreferenceValues::copyTo(_env.settings(), record, _env.edition(), _tickerTapeHidePending);
    for (const QString &key : SettingsPreRecord::keys())
        if (const auto applier = _keyAppliers.find(key); applier != _keyAppliers.end())
            applier->second(record, preservePaletteDraft);
}

void MenuSettingsViewModel::notify(bool tradeByLotChanged)
{
    mds::EventBus &bus = settingsChangedEventBus();
    // These events fire for each applied read, whether or not a value differs; only the lot
    // callback depends on a change.
    bus.fire(QStringLiteral("settingsFetchedFromServer"));
    bus.fire(QStringLiteral("settingsChartValueChanged"));
    bus.fire(QStringLiteral("settingsOrderEntryValueChanged"));
    bus.fire(QStringLiteral("settingsTimeZoneChanged"));
    if (tradeByLotChanged && _onTradeByLotChanged)
        _onTradeByLotChanged();
}

// ---------------------------------------------------------------- saves

void MenuSettingsViewModel::saveAccountPreferenceChanges(const SettingsPreEntity &changes, Callback onSuccess)
{
    saveAccountPreferenceChanges(changes, std::move(onSuccess), SaveOptions());
}

void MenuSettingsViewModel::saveAccountPreferenceChanges(const SettingsPreEntity &changes, Callback onSuccess,
                                                         SaveOptions options)
{
    // The change map is fixed now, and the builder ignores the record it is given. Changes that
    // depend on the current record must go through enqueueAccountPreferenceSave with a builder of
    // their own.
    const Json changeMap = SettingsPreRecord::changeMap(changes);
    enqueueAccountPreferenceSave([changeMap](const SettingsPreEntity &) { return changeMap; }, std::move(onSuccess),
                                 std::move(options));
}

void MenuSettingsViewModel::enqueueAccountPreferenceSave(ChangeBuilder builder, Callback onSuccess)
{
    enqueueAccountPreferenceSave(std::move(builder), std::move(onSuccess), SaveOptions());
}

void MenuSettingsViewModel::enqueueAccountPreferenceSave(ChangeBuilder builder, Callback onSuccess,
                                                         SaveOptions options)
{
    std::shared_ptr<mds::CancelToken> token = options.cancelToken ? options.cancelToken : _cancelToken;
    // Dropped without a word: neither onSuccess nor onFailure runs.
    if (isCleanedUp() || token->isCancelled())
        return;
    SaveJob job;
    job.scope = _prepareSettingsScope();
    // Numbered when queued, not when sent, so a scope change in between makes the job invalid.
    job.seq = ++_requestSeq;
    job.builder = std::move(builder);
    job.onSuccess = std::move(onSuccess);
    job.onFailure = std::move(options.onFailure);
    job.token = std::move(token);
    const std::shared_ptr<SaveChain> chain = _saveChain;
    chain->jobs.push_back([self = QPointer<MenuSettingsViewModel>(this), job = std::move(job)]() {
        return _runSave(self, job);
    });
    // One runner per chain; a running one picks up the new job itself. Otherwise the job starts at
    // once and runs to its first wait before this call returns.
    if (!chain->running)
        detachTask(_runChain(chain));
}

QCoro::Task<> MenuSettingsViewModel::_runChain(std::shared_ptr<SaveChain> chain)
{
    chain->running = true;
    while (!chain->jobs.empty()) {
        // Moved into a local so that the closure outlives the wait and new jobs can join the queue
        // meanwhile.
        std::function<QCoro::Task<>()> job = std::move(chain->jobs.front());
        chain->jobs.pop_front();
        // The next job starts only after this one's reply, so it builds on a snapshot that already
        // holds the saved values.
        co_await job();
    }
    chain->running = false;
}

QCoro::Task<> MenuSettingsViewModel::_runSave(QPointer<MenuSettingsViewModel> self, SaveJob job)
{
    // Evaluated afresh at each call, since the wait for the snapshot can outlast the view model,
    // the token or the account.
    const auto stillCurrent = [&self, &job] {
        return self && !job.token->isCancelled() && self->_isValidSettingsRead(job.scope, job.seq);
    };
    bool saved = false;
    try {
        bool go = stillCurrent();
        if (go && (!self->_snapshot || !self->_baseEntity))
            go = co_await self->_loadSnapshotForSave(job.scope, job.token);
        if (go && stillCurrent()) {
            const SettingsPreEntity base = self->_baseEntity.value_or(SettingsPreEntity{});
            const SettingsSnapshot snapshot = self->_snapshot.value_or(SettingsSnapshot());
            // The builder sees the record as it stands at this job's turn, earlier saves included.
            // Without a builder the full record is sent unchanged.
            const Json changes = job.builder ? job.builder(snapshot.toEntity(base)) : Json::object();
            // An unknown key or a null change throws here, before anything is sent, and ends in
            // onFailure.
            Json payload = snapshot.buildSavePayload(changes, base);
            saved = co_await self->_putAccountPreference(std::move(payload), job.onSuccess, job.token);
        }
    } catch (const std::exception &error) {
        Log::e(kSaveFailedLog, QString::fromUtf8(error.what()));
    }
    // A cancelled save still reports failure while its account is current; after an account change
    // or the end of the view model it stays silent.
    if (!saved && self && self->_isValidSettingsRead(job.scope, job.seq) && job.onFailure)
        job.onFailure();
}

QCoro::Task<bool> MenuSettingsViewModel::_loadSnapshotForSave(Scope scope, std::shared_ptr<mds::CancelToken> token)
{
    QPointer<MenuSettingsViewModel> self(this);
    const qint64 seq = ++_requestSeq;
    const std::shared_ptr<mds::CancelToken> own = _cancelToken;
    const ReadReply reply = co_await getAccountPreferenceRequest(token, true);
    // Either token ends the load, the save's or the view model's own; they differ when the caller
    // brought one.
    if (!self || token->isCancelled() || own->isCancelled() || !_isValidSettingsRead(scope, seq))
        co_return false;
    if (reply.code != 0) {
        _showFailure(reply);
        co_return false;
    }
    // Applied like any read, except that the key appliers get preservePaletteDraft as true.
    _applySettingsRead(scope, seq, reply.data, {}, true);
    co_return true;
}

QCoro::Task<bool> MenuSettingsViewModel::_putAccountPreference(Json payload, Callback onSuccess,
                                                               std::shared_ptr<mds::CancelToken> token)
{
    if (isCleanedUp())
        co_return false;
    QPointer<MenuSettingsViewModel> self(this);
    const Scope scope = _prepareSettingsScope();
    const qint64 seq = ++_requestSeq;
    QB::Args args;
    args.cancelToken = token;
    args.data = payload;
    args.showLoading = true;
    // Options of a request's own carry its method as well.
    HttpOptions options;
    options.method = httpMethodValue(HttpMethod::put);
    options.contentType = QStringLiteral("application/json");
    args.options = std::move(options);
    const HttpReply reply = co_await QB::put(QBUrl::setAccountPreference(), std::move(args));
    if (!self || token->isCancelled() || !_isValidSettingsRead(scope, seq))
        co_return false;
    const ReadReply parsed = parseReply(reply, false);
    if (parsed.code != 0) {
        _showFailure(parsed);
        co_return false;
    }
    // A second number, taken after the reply, ranks the saved values above reads begun during the
    // wait. With the save sent as 10 and a read started as 11, the stamp is 12, and the read's
    // values for these keys are dropped.
    const qint64 stamp = ++_requestSeq;
    _snapshot = (_snapshot ? *_snapshot : SettingsSnapshot()).mergeServerData(payload);
    for (auto it = payload.begin(); it != payload.end(); ++it)
        if (!it.value().is_null())
            _keySeq[it.key()] = stamp;
    // No maximum is needed, as the stamp was just drawn and is the highest number so far.
    _appliedSeq = stamp;
    // Called last, so the callback already finds the saved values in currentEntity, and no member
    // is used after it.
    if (onSuccess)
        onSuccess();
    co_return true;
}

void MenuSettingsViewModel::changeChartExpansion(int chartIndex, bool expanded, Callback onDone)
{
    QPointer<MenuSettingsViewModel> self(this);
    enqueueAccountPreferenceSave(
        [chartIndex, expanded](const SettingsPreEntity &current) {
            // The whole map is one key, so each save replaces all its entries. Built at the job's
            // turn, it keeps a change queued just before: after charts 1 and 2 are toggled in a
            // row, the second save carries both.
            SettingsPreEntity change;
            change.expand_buy_sell_buttons =
                SettingsPreRecord::withChartExpansion(current.expand_buy_sell_buttons, chartIndex, expanded);
            return SettingsPreRecord::changeMap(change);
        },
        [self, chartIndex, expanded, onDone = std::move(onDone)] {
            if (!self)
                return;
            // The live setting follows only after the save has succeeded; a failed save leaves it
            // as it was.
            self->_env.settings().expandBuySellButtons[chartIndex] = expanded;
            if (onDone)
                onDone();
        });
}

void MenuSettingsViewModel::onCleanup()
{
    _saveChain = std::make_shared<SaveChain>();
    _snapshot.reset();
    _keySeq.clear();
    _baseEntity.reset();
    // Without a scope _isValidSettingsRead refuses whatever is still awaited, so late replies and
    // jobs of the old chain end without effect.
    _settingsScope.reset();
    _keyAppliers.clear();
}
