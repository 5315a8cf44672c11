/*
 * Counts holds per symbol and turns them into subscribe and unsubscribe requests that go out one
 * at a time. Taking or dropping a symbol updates the hold count and two queues; a microtask then
 * calls check, which sends the first queued key, and a successful reply calls check again until
 * the queues are empty. A failed request stays queued for a later check. The generation number
 * ties a reply to the session that sent it, so replies from before a reconnect or clear are
 * ignored.
 */
#include "ravlen_mds/business/chart/chart_bar_subscribe.h"

#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/util/microtask.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace mds {

namespace {

constexpr int kOneMinute = 1;

// Awaits one request and hands its ok flag on; a request that throws counts as not ok.
QCoro::Task<> awaitOk(QCoro::Task<RequestResult> request, std::function<void(bool)> done)
{
    bool ok = false;
    try {
        const RequestResult result = co_await std::move(request);
        ok = result.ok;
    } catch (const std::exception &) {
        // The exception ends here, so done still runs and the queue does not stay blocked waiting
        // for a reply.
        ok = false;
    }
    done(ok);
}

} // namespace

bool ChartBarSubscribe::KeyList::contains(const Key &key) const
{
    return std::find(_keys.begin(), _keys.end(), key) != _keys.end();
}

void ChartBarSubscribe::KeyList::add(const Key &key)
{
    if (!contains(key))
        _keys.push_back(key);
}

void ChartBarSubscribe::KeyList::remove(const Key &key)
{
    _keys.erase(std::remove(_keys.begin(), _keys.end(), key), _keys.end());
}

void ChartBarSubscribe::KeyList::moveToEnd(const Key &key)
{
    remove(key);
    _keys.push_back(key);
}

ChartBarSubscribe::ChartBarSubscribe(HalvexClientAPI *api, ReadyTest isReady, ReleaseCallback onRelease)
    : _api(api), _isReady(std::move(isReady)), _onRelease(std::move(onRelease))
{
}

// Queued microtasks and outstanding replies hold their own copy of this flag and test it before
// touching the object, so they may outlive it.
ChartBarSubscribe::~ChartBarSubscribe()
{
    *_alive = false;
}

void ChartBarSubscribe::acquire(const QString &symbol)
{
    const QString code = symbol.trimmed();
    if (code.isEmpty())
        return;
    const Key key{kOneMinute, code};
    ++_holders[key];
    _pendingUnsubscribe.remove(key);  // a release not sent yet is cancelled
    if (_sendEnabled) {
        // The key is queued even if it is still confirmed: when an unsubscribe for it is already
        // in flight, this subscribe follows and turns the stream on again.
        _pendingSubscribe.add(key);
        scheduleDrain();
    } else {
        _confirmed.insert(key);
    }
}

void ChartBarSubscribe::release(const QString &symbol)
{
    const QString code = symbol.trimmed();
    const Key key{kOneMinute, code};
    const auto it = _holders.find(key);
    if (it == _holders.end())
        return;
    if (it->second > 1) {
        --it->second;
        return;
    }
    _holders.erase(it);
    // The cached bars go only if nobody took the symbol again meanwhile.
    Microtasks::post([alive = _alive, this, code] {
        if (*alive && holdersFor(code) == 0 && _onRelease)
            _onRelease(code);
    });
    _pendingSubscribe.remove(key);
    _failures.erase(key);
    // A first subscribe still in flight is not confirmed yet, so nothing is queued here; onResult
    // finds no holder and queues the unsubscribe then.
    if (_confirmed.count(key)) {
        _pendingUnsubscribe.add(key);  // stays confirmed until the unsubscribe succeeds
        scheduleDrain();
    }
}

void ChartBarSubscribe::scheduleDrain()
{
    if (_drainScheduled)
        return;
    _drainScheduled = true;
    Microtasks::post([alive = _alive, this] {
        if (!*alive)
            return;
        // Reset before check runs, so a change made during it can schedule another drain; until
        // then several calls share one microtask.
        _drainScheduled = false;
        check();
    });
}

void ChartBarSubscribe::check()
{
    if (!_idle || !ready())
        return;
    // Unsubscribes first: they free server resources and cannot be undone by a later hold.
    if (!_pendingUnsubscribe.empty())
        send(_pendingUnsubscribe.first(), false);
    else if (!_pendingSubscribe.empty())
        send(_pendingSubscribe.first(), true);
}

void ChartBarSubscribe::send(const Key &key, bool subscribe)
{
    _idle = false;
    const int generation = _generation;
    std::function<void(bool)> done = [alive = _alive, this, key, generation, subscribe](bool ok) {
        if (*alive)
            onResult(key, generation, ok, subscribe);
    };
    if (!_api) {
        done(false);
        return;
    }
    awaitOk(_api->subscribeChartBarUpdate(key.second, subscribe), std::move(done));
}

void ChartBarSubscribe::onResult(const Key &key, int generation, bool ok, bool subscribe)
{
    // If a request left in generation 3 and a reconnect made it 4, its reply stops here without
    // setting _idle, which may by now belong to a newer request.
    if (generation != _generation)
        return;
    _idle = true;
    if (subscribe) {
        if (ok) {
            _pendingSubscribe.remove(key);
            _failures.erase(key);
            _confirmed.insert(key);
            if (!_holders.count(key))
                _pendingUnsubscribe.add(key);  // released while the subscribe was in flight
        } else {
            // Going to the back lets other symbols have their turn before this one is retried.
            _pendingSubscribe.moveToEnd(key);
            const int failures = ++_failures[key];
            log(QStringLiteral("Failed to subscribe live bars for %1 at %2 minute(s), attempt %3.")
                    .arg(key.second, QString::number(key.first), QString::number(failures)));
        }
    } else if (ok) {
        _pendingUnsubscribe.remove(key);
        _confirmed.erase(key);
    } else {
        log(QStringLiteral("Failed to unsubscribe live bars for %1 at %2 minute(s).").arg(key.second, QString::number(key.first)));
    }
    // After a failure the next check (heartbeat pace) retries, never a tight loop.
    if (ok)
        check();
}

// Only held keys survive, and with sending on they are just queued: the requests wait for the next
// call to check.
void ChartBarSubscribe::onWsReconnected()
{
    ++_generation;
    _idle = true;
    _pendingUnsubscribe.clear();
    _failures.clear();
    _pendingSubscribe.clear();
    _confirmed.clear();
    for (const auto &[key, holds] : _holders) {
        if (_sendEnabled)
            _pendingSubscribe.add(key);
        else
            _confirmed.insert(key);
    }
}

// No unsubscribe goes out and _onRelease is not called from here; the new generation silences a
// reply still on its way.
void ChartBarSubscribe::clear()
{
    ++_generation;
    _idle = true;
    _holders.clear();
    _confirmed.clear();
    _pendingSubscribe.clear();
    _pendingUnsubscribe.clear();
    _failures.clear();
}

bool ChartBarSubscribe::isSubscribed(const QString &symbol) const
{
    // Compares the code as given, without the trimming done in acquire, and still says yes while
    // an unsubscribe is waiting.
    return std::any_of(_confirmed.begin(), _confirmed.end(), [&](const Key &key) { return key.second == symbol; });
}

int ChartBarSubscribe::holdersFor(const QString &symbol) const
{
    int holds = 0;
    for (const auto &[key, count] : _holders) {
        if (key.second == symbol)
            holds += count;
    }
    return holds;
}

int ChartBarSubscribe::failuresFor(const QString &symbol) const
{
    int most = 0;
    for (const auto &[key, count] : _failures) {
        if (key.second == symbol)
            most = std::max(most, count);
    }
    return most;
}

void ChartBarSubscribe::log(const QString &text) const
{
    if (BizMsgHandler *handler = _api ? _api->msgHandler() : nullptr)
        handler->onPrintDbgMsg(text, true, &_api->loginInfo());
}

} // namespace mds
