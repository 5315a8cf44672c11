/*
 * Keeps the server's L1 subscriptions in step with the symbols that the terminal currently needs.
 * The dictionary holds one code set per type and reports only the codes whose overall need
 * changed; those become subscribe or withdraw requests, chained per code so that they cannot
 * overtake each other wrongly. Requests that are ready together go out as one batch, and the reply
 * either settles them or feeds the retry bookkeeping, which a single timer serves. A session
 * generation and the login token tie batches and timers to their session, so late results cannot
 * disturb a newer one.
 */
#include "ravlen_mds/business/essential_symbol_subscribe.h"

#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/microtask.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mds {

// ------------------------------------------------------------------ dictionary

namespace {

bool isBlank(const QString &code)
{
    return code.trimmed().isEmpty();
}

} // namespace

// The index answers lookups while the items keep the order of insertion, so both must change
// together. A code already held keeps its place.
void EssentialSymbolDict::CodeSet::add(const QString &code)
{
    if (index.contains(code))
        return;
    index.insert(code);
    items << code;
}

void EssentialSymbolDict::CodeSet::remove(const QString &code)
{
    if (index.remove(code))
        items.removeOne(code);
}

// Null means that the type has no set yet; the writers then append one.
EssentialSymbolDict::CodeSet *EssentialSymbolDict::setOf(EssentialSymbolType type)
{
    for (auto &[held, set] : _sets) {
        if (held == type)
            return &set;
    }
    return nullptr;
}

bool EssentialSymbolDict::held(const QString &code) const
{
    return std::any_of(_sets.begin(), _sets.end(), [&](const auto &entry) { return entry.second.contains(code); });
}

bool EssentialSymbolDict::isEssential(const QString &code) const
{
    return held(code);
}

// Answers the codes that no type held before and the codes that no type holds now. A code shared
// with another type appears in neither list, because its subscription has to stay as it is.
std::pair<QStringList, QStringList> EssentialSymbolDict::setSymNames(const QStringList &codes, EssentialSymbolType type)
{
    CodeSet next;
    for (const QString &code : codes) {
        if (!isBlank(code))
            next.add(code);
    }
    CodeSet *current = setOf(type);
    const CodeSet previous = current ? *current : CodeSet();

    QStringList added;
    for (const QString &code : next.items) {
        // Must run before the set is replaced: afterwards every new code would count as held and
        // nothing would be added.
        if (!previous.contains(code) && !held(code))
            added << code;
    }
    if (current)
        *current = next;
    else
        _sets.emplace_back(type, next);
    // Must run after the replacement, so that held() sees the new set and the other types. With
    // {A,B} replaced by {B,C}, A is removed unless another type has it, and C is added on the same
    // condition.
    QStringList removed;
    for (const QString &code : previous.items) {
        if (!next.contains(code) && !held(code))
            removed << code;
    }
    if (!added.isEmpty() || !removed.isEmpty() || previous.items != next.items)
        _cache.reset();
    return {added, removed};
}

// Replaces the set without reporting differences; the caller is expected to queue the whole list
// afterwards, as initSymNamesMap does.
void EssentialSymbolDict::initSymNames(const QStringList &codes, EssentialSymbolType type)
{
    CodeSet next;
    for (const QString &code : codes) {
        if (!isBlank(code))
            next.add(code);
    }
    if (CodeSet *current = setOf(type))
        *current = next;
    else
        _sets.emplace_back(type, next);
    _cache.reset();
}

// True only when the code becomes needed for the first time by any type, which is when a
// subscription has to be sent.
bool EssentialSymbolDict::addSymName(const QString &code, EssentialSymbolType type)
{
    if (isBlank(code))
        return false;
    const bool wasHeld = held(code);
    CodeSet *set = setOf(type);
    if (set && set->contains(code))
        return false;
    if (!set) {
        _sets.emplace_back(type, CodeSet());
        set = &_sets.back().second;
    }
    set->add(code);
    // Another type already holds the code, so the union has the same members and the cached list
    // can stay.
    if (wasHeld)
        return false;
    _cache.reset();
    return true;
}

// True only when the last type holding the code gives it up; until then the subscription must
// survive.
bool EssentialSymbolDict::removeSymName(const QString &code, EssentialSymbolType type)
{
    CodeSet *set = setOf(type);
    if (!set || !set->contains(code))
        return false;
    set->remove(code);
    if (held(code))
        return false;
    _cache.reset();
    return true;
}

// Swaps one code for another within a type and answers what to subscribe and what to withdraw. The
// new code is added even when the type did not hold the old one.
std::pair<std::optional<QString>, std::optional<QString>>
EssentialSymbolDict::change(const QString &oldCode, const QString &newCode, EssentialSymbolType type)
{
    if (oldCode == newCode || isBlank(newCode))
        return {std::nullopt, std::nullopt};
    // Decided before the sets change, since adding the new code below would make held() true.
    const std::optional<QString> toSubscribe = held(newCode) ? std::nullopt : std::optional<QString>(newCode);
    if (CodeSet *set = setOf(type)) {
        const bool hadOld = set->contains(oldCode);
        set->remove(oldCode);
        set->add(newCode);
        // The old code is withdrawn only if this type really had it and no other type still needs
        // it.
        if (hadOld && !held(oldCode)) {
            _cache.reset();
            return {toSubscribe, oldCode};
        }
    } else {
        CodeSet fresh;
        fresh.add(newCode);
        _sets.emplace_back(type, fresh);
    }
    _cache.reset();
    return {toSubscribe, std::nullopt};
}

QStringList EssentialSymbolDict::essentialSymList() const
{
    // The union is built on demand, type by type in the order the types were first set, with a
    // code shared by several types listed once.
    if (!_cache) {
        CodeSet all;
        for (const auto &[type, set] : _sets) {
            for (const QString &code : set.items)
                all.add(code);
        }
        _cache = all.items;
    }
    return *_cache;
}

void EssentialSymbolDict::clear()
{
    _sets.clear();
    _cache.reset();
}

// ------------------------------------------------------------------ subscription

// A one-shot completion whose listeners run when it is done (at once when it already is).
struct EssentialSymbolSubscribe::Signal
{
    bool done = false;
    std::vector<std::function<void()>> listeners;

    // A listener added after completion runs inside this call, so callers must be ready for it
    // before they register.
    void whenDone(std::function<void()> listener)
    {
        if (done)
            listener();
        else
            listeners.push_back(std::move(listener));
    }
    void fire()
    {
        if (done)
            return;
        // Set before the listeners run, so that one added by a listener runs at once instead of
        // being lost. The list is moved out first, because a listener may touch this signal again.
        done = true;
        for (auto &listener : std::exchange(listeners, {}))
            listener();
    }
};

// One subscribe or withdraw of one code, chained behind the code's request before it.
struct EssentialSymbolSubscribe::Request
{
    // Empty while the request is queued, waiting or on the wire; _inFlight relies on this.
    std::optional<bool> outcome;
    SignalPtr waitFor;                 // what must be done before this may be sent
    SignalPtr settled = std::make_shared<Signal>();
    SignalPtr lastCancellation;        // settled signal of the newest withdrawal in the chain
    SignalPtr predecessorSettled;      // a bypassing request settles only after its predecessor
};

// Requests queued together: same direction, same session.
struct EssentialSymbolSubscribe::Batch
{
    // Both are taken when the batch is created and compared again before sending and after the
    // reply.
    int generation = 0;
    QString token;
    bool toUnsubscribe = false;
    // Requests whose wait is over but which have not been sent yet; _sendStep empties it.
    std::vector<std::pair<QString, RequestPtr>> ready;
    bool sendScheduled = false;
};

EssentialSymbolSubscribe::EssentialSymbolSubscribe(HalvexClientAPI *api, EssentialSymbolDict dict)
    : _dict(std::move(dict)), _api(api)
{
    // Shared ownership lets copies of the function draw from one engine rather than each repeating
    // the same sequence.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    _random = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

EssentialSymbolSubscribe::~EssentialSymbolSubscribe()
{
    *_alive = false;
}

// The dictionary is updated first, because _sendStep asks it at sending time whether a code is
// still needed.
void EssentialSymbolSubscribe::setSymNames(const QStringList &codes, EssentialSymbolType type)
{
    const auto [added, removed] = _dict.setSymNames(codes, type);
    if (!added.isEmpty())
        _queueSymbols(added);
    if (!removed.isEmpty())
        _withdraw(removed);
}

void EssentialSymbolSubscribe::addSymName(const QString &code, EssentialSymbolType type)
{
    if (_dict.addSymName(code, type))
        _queueSymbols({code});
}

void EssentialSymbolSubscribe::removeSymName(const QString &code, EssentialSymbolType type)
{
    if (_dict.removeSymName(code, type))
        _withdraw({code});
}

void EssentialSymbolSubscribe::change(const QString &oldCode, const QString &newCode, EssentialSymbolType type)
{
    const auto [toSubscribe, toWithdraw] = _dict.change(oldCode, newCode, type);
    if (toSubscribe)
        _queueSymbols({*toSubscribe});
    if (toWithdraw)
        _withdraw({*toWithdraw});
}

void EssentialSymbolSubscribe::initSymNamesMap(const std::vector<std::pair<EssentialSymbolType, QStringList>> &map)
{
    for (const auto &[type, codes] : map)
        _dict.initSymNames(codes, type);
    // The sets were replaced without a difference, so retry states and blocks of codes that
    // dropped out are removed here, and the timer is set again for the rest.
    _dropStaleRetryBookkeeping();
    _rearmRetryTimer();
    QStringList codes;
    for (const QString &code : _dict.essentialSymList()) {
        // Codes that failed permanently are left out; a reconnect, a new session or a withdrawal
        // lifts the block.
        if (!_blocked.contains(code))
            codes << code;
    }
    _queueSymbols(codes, true);
}

// Queues the whole list again, blocked codes included, since the retry bookkeeping is cleared even
// when the token is unchanged. Bypassing keeps a pending older subscribe from holding this one up.
void EssentialSymbolSubscribe::subscribeL1WhileWSReconnect()
{
    _syncSession();
    _resetRetryBookkeeping();
    _queueSymbols(_dict.essentialSymList(), true);
}

void EssentialSymbolSubscribe::check()
{
    _syncSession();
    _dropStaleRetryBookkeeping();
    _rearmRetryTimer();
}

// The requests are forgotten without a withdrawal being sent. Replies still on their way belong to
// an older generation and change nothing.
void EssentialSymbolSubscribe::clear()
{
    _dict.clear();
    _resetRequests();
}

// The delay in milliseconds before the next try, where r from 0 to 1 spreads it by 20 percent
// either way. Below kMaxAttempts the base doubles from 2 s and stops at 30 s; from kMaxAttempts on
// it is 300 s. Attempt 1 with r = 0.5 gives 4000 ms, and attempt 0 with r = 0 gives 1600 ms.
qint64 EssentialSymbolSubscribe::l1RetryDelay(int attempts, double r)
{
    qint64 baseSeconds = 300;
    if (attempts < kMaxAttempts)
        baseSeconds = std::clamp<qint64>(qint64(2) << std::clamp(attempts, 0, 4), 2, 30);
    const qint64 delay = std::llround(double(baseSeconds * 1000) * (0.8 + 0.4 * r));
    // The spread could lift a 30 s base to 36 s, so short delays are capped again; the 300 s probe
    // keeps its full range of 240 to 360 s.
    return attempts < kMaxAttempts ? std::clamp<qint64>(delay, 0, 30000) : delay;
}

namespace {

using Decision = EssentialSymbolSubscribe::_L1RetryDecision;

// A 4xx status is permanent except for 408, 425 and 429: 404 blocks the codes, 503 retries them. A
// status below 400 also retries, since this is asked only about a failed request.
Decision byStatus(qint64 status)
{
    if (status == 408 || status == 425 || status == 429 || status >= 500)
        return Decision::retry;
    if (status >= 400)
        return Decision::permanent;
    return Decision::retry;
}

// Accepts a code as an integer, a fraction (cut to its whole part) or numeric text, so " 12 "
// gives 12. Anything else counts as no code.
std::optional<qint64> codeOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number())
        return qint64(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qint64 code = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return code;
    }
    return std::nullopt;
}

} // namespace

// Sorts a failure by its most specific evidence first: the status code, then the error code, then
// the message text. Without any of these the failure is retried.
EssentialSymbolSubscribe::_L1RetryDecision
EssentialSymbolSubscribe::_retryDecision(const std::optional<RequestResult> &result, std::exception_ptr error)
{
    // Our HTTP client reports failures as results, so any error is a transport fault worth retrying.
    if (error || !result)
        return Decision::retry;
    const Json &reply = result->reply;
    if (reply.is_object()) {
        if (const auto status = reply.find("StatusCode"); status != reply.end() && status->is_number())
            return byStatus(status->get<qint64>());
        if (const auto errInfo = reply.find("ErrInfo"); errInfo != reply.end() && errInfo->is_object()) {
            std::optional<qint64> code;
            if (const auto it = errInfo->find("code"); it != errInfo->end())
                code = codeOf(*it);
            // "EC" is consulted only when "code" is absent or cannot be read as a number.
            if (!code) {
                if (const auto it = errInfo->find("EC"); it != errInfo->end())
                    code = codeOf(*it);
            }
            if (code) {
                if (*code == 17)
                    return Decision::defer;
                const auto hint = errInfo->find("hint");
                // Code 7 is deferred only together with this hint; without it the code is not in
                // the list below and becomes permanent.
                if (*code == 7 && hint != errInfo->end() && *hint == "Tok")
                    return Decision::defer;
                static const qint64 kRetryable[] = {1, 2, 3, 4, 9, 12, 106001, 106002, 106003, 106004};
                return std::find(std::begin(kRetryable), std::end(kRetryable), *code) != std::end(kRetryable)
                           ? Decision::retry
                           : Decision::permanent;
            }
        }
    }
    const QString &message = result->message;
    // These texts tell of a session that is not ready, where a timed retry would not help; the
    // codes wait for session recovery instead.
    if (message.startsWith(QLatin1String("Requires to login first")) || message.startsWith(QLatin1String("Data loading..."))
        || message == QLatin1String("Session token is empty."))
        return Decision::defer;
    return Decision::retry;
}

std::optional<EssentialSymbolSubscribe::_L1RetryState> EssentialSymbolSubscribe::retryStateOf(const QString &code) const
{
    const auto it = _retryStates.find(code);
    return it == _retryStates.end() ? std::nullopt : std::optional<_L1RetryState>(it->second);
}

QString EssentialSymbolSubscribe::_token() const
{
    return _api ? _api->loginInfo().token : QString();
}

void EssentialSymbolSubscribe::_log(const QString &text, bool abnormal) const
{
    if (BizMsgHandler *handler = _api ? _api->msgHandler() : nullptr)
        handler->onPrintDbgMsg(text, abnormal, &_api->loginInfo());
}

// Starts afresh when the login token differs from the one last seen. The first call does so too,
// because no token has been recorded yet. Code that reads _generation or _sessionToken for new
// work must call this first.
void EssentialSymbolSubscribe::_syncSession()
{
    const QString token = _token();
    if (_sessionToken && *_sessionToken == token)
        return;
    _sessionToken = token;
    _resetRequests();
}

void EssentialSymbolSubscribe::_resetRequests()
{
    // Raising the generation makes running batches and timers stale; clearing the map lets new
    // requests start without waiting for old ones.
    ++_generation;
    _requests.clear();
    _resetRetryBookkeeping();
}

void EssentialSymbolSubscribe::_resetRetryBookkeeping()
{
    _retryTimer.reset();
    _retryStates.clear();
    _blocked.clear();
}

// Removes states and blocks of codes that no type needs any more, so that they are neither retried
// nor still blocked if they come back later.
void EssentialSymbolSubscribe::_dropStaleRetryBookkeeping()
{
    for (auto it = _retryStates.begin(); it != _retryStates.end();) {
        if (_dict.isEssential(it->first))
            ++it;
        else
            it = _retryStates.erase(it);
    }
    for (auto it = _blocked.begin(); it != _blocked.end();) {
        if (_dict.isEssential(*it))
            ++it;
        else
            it = _blocked.erase(it);
    }
}

// Retry states go before the timer is set again, otherwise it could wake up for a code that is
// being withdrawn.
void EssentialSymbolSubscribe::_withdraw(const QStringList &codes)
{
    for (const QString &code : codes) {
        _retryStates.erase(code);
        _blocked.remove(code);
    }
    _rearmRetryTimer();
    _queueSymbols(codes, false, true);
}

// True from queueing until an outcome is set, so a request that is still waiting for its
// predecessor counts as well.
bool EssentialSymbolSubscribe::_inFlight(const QString &code) const
{
    const auto it = _requests.find(code);
    return it != _requests.end() && !it->second->outcome;
}

bool EssentialSymbolSubscribe::_batchCurrent(const Batch &batch) const
{
    return batch.generation == _generation && batch.token == _token();
}

// Creates one request per distinct code, chains it behind the code's previous request and sends
// what need not wait. Codes still waiting join the same batch later and go out as their turn
// comes.
void EssentialSymbolSubscribe::_queueSymbols(const QStringList &codes, bool bypassSubscriptions, bool toUnsubscribe)
{
    // Must come first: a token change raises the generation and empties _requests, both of which
    // are used below.
    _syncSession();
    auto batch = std::make_shared<Batch>();
    batch->generation = _generation;
    batch->token = _sessionToken.value_or(QString());
    batch->toUnsubscribe = toUnsubscribe;

    QSet<QString> seen;
    std::vector<std::pair<QString, RequestPtr>> queued;
    for (const QString &code : codes) {
        if (isBlank(code) || seen.contains(code))
            continue;
        seen.insert(code);
        const auto previousIt = _requests.find(code);
        const RequestPtr previous = previousIt == _requests.end() ? nullptr : previousIt->second;
        auto request = std::make_shared<Request>();
        if (previous) {
            // A bypassing subscription waits only for the newest withdrawal, not for a pending subscribe.
            request->waitFor = bypassSubscriptions ? previous->lastCancellation : previous->settled;
            // The bypassing request may be answered before the older subscribe. Remembering the
            // predecessor keeps its settled signal back, so a later withdrawal waits for both.
            if (bypassSubscriptions)
                request->predecessorSettled = previous->settled;
        }
        // A withdrawal names itself, a subscription passes on what it inherited. After subscribe,
        // withdraw, subscribe, a further bypassing request therefore still waits for the
        // withdrawal in the middle.
        request->lastCancellation = toUnsubscribe ? request->settled : (previous ? previous->lastCancellation : nullptr);
        _requests[code] = request;
        // A strong pointer here would form a cycle, as the request owns the signal and the signal
        // owns this listener.
        std::weak_ptr<Request> weak = request;
        request->settled->whenDone([alive = _alive, this, code, weak] {
            if (!*alive)
                return;
            const auto it = _requests.find(code);
            // Only the newest request of a code may clear the entry; a later one has already taken
            // it over.
            if (it != _requests.end() && it->second == weak.lock())
                _requests.erase(it);
        });
        queued.emplace_back(code, request);
    }
    if (queued.empty())
        return;

    for (const auto &[code, request] : queued) {
        if (!request->waitFor) {
            batch->ready.emplace_back(code, request);
            continue;
        }
        // If the signal is already done, the listener runs now and the code still goes out with
        // the _sendStep below; the scheduled step then finds nothing to send.
        request->waitFor->whenDone([alive = _alive, this, batch, code = code, request = request] {
            if (!*alive)
                return;
            batch->ready.emplace_back(code, request);
            _scheduleSend(batch);
        });
    }
    _sendStep(batch);
}

void EssentialSymbolSubscribe::_scheduleSend(const BatchPtr &batch)
{
    // Everything that becomes ready in this turn of the event loop goes in one request.
    if (batch->sendScheduled)
        return;
    batch->sendScheduled = true;
    Microtasks::post([alive = _alive, this, batch] {
        // Cleared before sending, so that requests becoming ready from now on can schedule a step
        // of their own.
        batch->sendScheduled = false;
        if (*alive)
            _sendStep(batch);
    });
}

// The first outcome wins. It is set before the signal fires, so listeners no longer see the
// request as in flight. A bypassing request signals only once its predecessor has settled.
void EssentialSymbolSubscribe::_endRequest(const RequestPtr &request, bool outcome)
{
    if (request->outcome)
        return;
    request->outcome = outcome;
    if (request->predecessorSettled) {
        const SignalPtr settled = request->settled;
        request->predecessorSettled->whenDone([settled] { settled->fire(); });
    } else {
        request->settled->fire();
    }
}

// Checks each request against the present state, since the need may have changed while it waited.
void EssentialSymbolSubscribe::_sendStep(const BatchPtr &batch)
{
    const auto taken = std::exchange(batch->ready, {});
    if (taken.empty())
        return;
    const bool current = _batchCurrent(*batch);
    std::vector<std::pair<QString, RequestPtr>> selected;
    for (const auto &[code, request] : taken) {
        const bool essential = _dict.isEssential(code);
        // A subscribe goes out only if the code is still needed, a withdrawal only if it is not. A
        // code removed and added again before the withdrawal is sent thus keeps its subscription.
        if (current && essential != batch->toUnsubscribe)
            selected.emplace_back(code, request);
        else
            _endRequest(request, current);  // nothing to do now, or the session moved on
    }
    if (!selected.empty())
        _sendBatch(batch, std::move(selected));
}

// The arguments are taken by value because they must outlive the caller across the co_await.
QCoro::Task<> EssentialSymbolSubscribe::_sendBatch(BatchPtr batch, std::vector<std::pair<QString, RequestPtr>> sent)
{
    // A copy of its own, since the object and its members may be gone when the coroutine resumes.
    // Nothing of this may be touched before the check below.
    const std::shared_ptr<bool> alive = _alive;
    QStringList codes;
    for (const auto &entry : sent)
        codes << entry.first;
    std::optional<RequestResult> result;
    std::exception_ptr error;
    try {
        // Thrown inside the try block, so a missing API is handled like a failed transport and
        // leads to a retry.
        if (!_api)
            throw std::runtime_error("no request API");
        const RequestResult reply = co_await _api->subscribeMarketDataBatchRequest(codes, batch->toUnsubscribe);
        result = reply;
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    try {
        // Exceptions end here and are logged, because nobody awaits this task for its result.
        _afterReply(*batch, sent, result, error);
    } catch (const std::exception &e) {
        _log(QStringLiteral("exception occurred in L1 subscription: ") + QString::fromUtf8(e.what()), true);
    }
}

// Updates the bookkeeping from the reply, then ends the requests and sets the timer again. A
// withdrawal changes no retry state, whether it succeeded or not.
void EssentialSymbolSubscribe::_afterReply(const Batch &batch, const std::vector<std::pair<QString, RequestPtr>> &sent,
                                           const std::optional<RequestResult> &result, std::exception_ptr error)
{
    const bool ok = result && result->ok && !error;
    // The reply belongs to an earlier session: its requests end as failed so that waiters move on,
    // but retry states and blocks stay untouched.
    if (!_batchCurrent(batch)) {
        for (const auto &entry : sent)
            _endRequest(entry.second, false);
        _rearmRetryTimer();
        return;
    }
    // Runs after the bookkeeping, for two reasons: ending a request may remove it from _requests,
    // which is read below, and the timer skips codes that are still in flight. It also runs on an
    // exception, or the requests chained behind would wait forever.
    const auto finish = [&] {
        for (const auto &entry : sent)
            _endRequest(entry.second, ok);
        _rearmRetryTimer();
    };
    try {
        if (!batch.toUnsubscribe) {
            QStringList affected;
            for (const auto &[code, request] : sent) {
                const auto it = _requests.find(code);
                // Only codes still needed whose newest request is this one are affected; for
                // others a later request decides.
                if (_dict.isEssential(code) && it != _requests.end() && it->second == request)
                    affected << code;
            }
            if (ok) {
                for (const QString &code : affected) {
                    _retryStates.erase(code);
                    _blocked.remove(code);
                }
            } else if (!affected.isEmpty()) {
                switch (_retryDecision(result, error)) {
                case _L1RetryDecision::permanent:
                    // Blocked codes are not retried by the timer and are left out by
                    // initSymNamesMap.
                    for (const QString &code : affected) {
                        _retryStates.erase(code);
                        _blocked.insert(code);
                    }
                    _log(QStringLiteral("L1 subscription stopped for non-retryable failure: ") + affected.join(','), true);
                    break;
                case _L1RetryDecision::defer:
                    // Without a retry state the timer ignores these codes, and they are not
                    // blocked either, so the next reconnect queues them again.
                    for (const QString &code : affected)
                        _retryStates.erase(code);
                    _log(QStringLiteral("L1 subscription deferred until session recovery: ") + affected.join(','), false);
                    break;
                case _L1RetryDecision::retry:
                    _markRetryable(affected);
                    break;
                }
            }
            const QString label =
                sent.size() == 1 ? sent.front().first : QStringLiteral("%1 symbols").arg(sent.size());
            if (ok)
                _log(QStringLiteral("Successfully subscribed L1 for ") + label + QLatin1Char('.'), false);
            else
                _log(QStringLiteral("Failed to subscribe L1 for ") + label, true);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Sets the time of the next try for each code. The attempt count is not raised here but in
// _retryPass, when the retry really starts.
void EssentialSymbolSubscribe::_markRetryable(const QStringList &codes)
{
    const qint64 now = Clock::instance().nowMs();
    // Codes with the same attempt count share one random delay, so they fall due together and can
    // go out in one batch.
    std::map<int, qint64> delays;  // drawn once per attempt count
    std::vector<std::pair<int, QStringList>> groups;
    for (const QString &code : codes) {
        // A first failure starts at zero attempts; a repeated one keeps its count and with it the
        // longer delay.
        auto [it, created] = _retryStates.try_emplace(code, _L1RetryState{0, now});
        _L1RetryState &state = it->second;
        auto delay = delays.find(state.attempts);
        if (delay == delays.end())
            delay = delays.emplace(state.attempts, l1RetryDelay(state.attempts, _random())).first;
        state.nextAttemptMs = now + delay->second;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == state.attempts; });
        if (group == groups.end())
            groups.emplace_back(state.attempts, QStringList{code});
        else
            group->second << code;
    }
    for (const auto &[attempts, group] : groups) {
        const qint64 delay = delays[attempts];
        if (attempts >= kMaxAttempts)
            _log(QStringLiteral("L1 retry circuit open; probing %1 in %2s").arg(group.join(','), QString::number(delay / 1000)), true);
        else
            _log(QStringLiteral("L1 retry #%1 for %2 in %3ms").arg(QString::number(attempts + 1), group.join(','), QString::number(delay)), true);
    }
}

// One timer serves all codes and is set for the earliest due time. Codes in flight are skipped
// because their reply calls this again. Without a candidate no timer remains.
void EssentialSymbolSubscribe::_rearmRetryTimer()
{
    _retryTimer.reset();
    std::optional<qint64> earliest;
    for (const auto &[code, state] : _retryStates) {
        if (_inFlight(code))
            continue;
        if (!earliest || state.nextAttemptMs < *earliest)
            earliest = state.nextAttemptMs;
    }
    if (!earliest)
        return;
    // A time already past gives a delay of zero, not a negative one.
    const qint64 delay = std::max<qint64>(0, *earliest - Clock::instance().nowMs());
    _retryTimer = Clock::instance().createTimer(
        [alive = _alive, this, generation = _generation, token = _sessionToken] {
            // Resetting the timer destroys this callback: copy what is needed first.
            const std::shared_ptr<bool> stillAlive = alive;
            const int capturedGeneration = generation;
            const std::optional<QString> capturedToken = token;
            EssentialSymbolSubscribe *self = this;
            if (!*stillAlive)
                return;
            self->_retryTimer.reset();
            // A timer set in an earlier session must not retry, as the states it was meant for
            // have been dropped.
            if (capturedGeneration == self->_generation && capturedToken && *capturedToken == self->_token())
                self->_retryPass();
        },
        true);
    _retryTimer->start(delay);
}

// Queues every code that is due; the others wait for the timer, which is set again here or after
// the reply.
void EssentialSymbolSubscribe::_retryPass()
{
    _dropStaleRetryBookkeeping();
    const qint64 now = Clock::instance().nowMs();
    QStringList due;
    for (auto &[code, state] : _retryStates) {
        if (state.nextAttemptMs <= now && !_inFlight(code))
            due << code;
    }
    if (due.isEmpty()) {
        _rearmRetryTimer();
        return;
    }
    for (const QString &code : due) {
        _L1RetryState &state = _retryStates[code];
        // The count stops at kMaxAttempts, where the 300 s delay applies, so a failing code is
        // probed at that pace until it succeeds or its state is dropped.
        if (state.attempts < kMaxAttempts)
            ++state.attempts;
    }
    _queueSymbols(due, true);
}

} // namespace mds
