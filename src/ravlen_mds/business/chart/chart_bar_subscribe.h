#pragma once

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <utility>
#include <vector>

namespace mds {

class HalvexClientAPI;

// Keeps the server's live-bar stream on for exactly the symbols some chart or sparkline holds:
// the first hold subscribes, the last release unsubscribes, one request at a time, failures
// retried at the next check, everything rebuilt after a socket login. Owned by RavlenClientBiz;
// UI thread.
class ChartBarSubscribe final
{
public:
    using ReadyTest = std::function<bool()>;
    using ReleaseCallback = std::function<void(const QString &symbol)>;
    // {interval in minutes, symbol code}
    using Key = std::pair<int, QString>;

    ChartBarSubscribe(HalvexClientAPI *api, ReadyTest isReady, ReleaseCallback onRelease);
    ~ChartBarSubscribe();

    void acquire(const QString &symbol);
    void release(const QString &symbol);
    void check();
    void onWsReconnected();
    void clear();

    bool isSubscribed(const QString &symbol) const;
    int holdersFor(const QString &symbol) const;
    int failuresFor(const QString &symbol) const;

    // The server-subscription switch: off, holds are confirmed without requests. Sign-in turns
    // it on once the client is set up.
    void setSendEnabled(bool enabled) { _sendEnabled = enabled; }
    bool sendEnabled() const { return _sendEnabled; }
    // The gate: requests go out only while it holds (the socket login is done).
    bool ready() const { return _isReady && _isReady(); }

private:
    // Keys in insertion order; the first one is sent first.
    class KeyList
    {
    public:
        bool contains(const Key &key) const;
        void add(const Key &key);  // no effect when present
        void remove(const Key &key);
        void moveToEnd(const Key &key);
        bool empty() const { return _keys.empty(); }
        const Key &first() const { return _keys.front(); }
        void clear() { _keys.clear(); }

    private:
        std::vector<Key> _keys;
    };

    void scheduleDrain();
    void send(const Key &key, bool subscribe);
    void onResult(const Key &key, int generation, bool ok, bool subscribe);
    void log(const QString &text) const;

    HalvexClientAPI *_api;
    ReadyTest _isReady;
    ReleaseCallback _onRelease;
    std::map<Key, int> _holders;
    std::set<Key> _confirmed;
    KeyList _pendingSubscribe;
    KeyList _pendingUnsubscribe;
    std::map<Key, int> _failures;
    bool _idle = true;
    int _generation = 0;
    bool _drainScheduled = false;
    bool _sendEnabled = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace mds
