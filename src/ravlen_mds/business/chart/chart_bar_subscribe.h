#pragma once

#include <QString>

#include <functional>

namespace mds {

class HalvexClientAPI;

// Reference-counted live-bar subscriptions per interval and symbol. Owned by
// RavlenClientBiz; UI thread.
class ChartBarSubscribe final
{
public:
    using ReadyTest = std::function<bool()>;
    using ReleaseCallback = std::function<void(const QString &symbol)>;

    ChartBarSubscribe(HalvexClientAPI *api, ReadyTest isReady, ReleaseCallback onRelease)
        : _api(api), _isReady(std::move(isReady)), _onRelease(std::move(onRelease))
    {
    }

    // Sign-in turns the sending of subscribe requests on once the client is set up.
    void setSendEnabled(bool enabled) { _sendEnabled = enabled; }
    bool sendEnabled() const { return _sendEnabled; }
    bool ready() const { return _isReady && _isReady(); }
    void clear() { _sendEnabled = false; }

private:
    HalvexClientAPI *_api;
    ReadyTest _isReady;
    ReleaseCallback _onRelease;
    bool _sendEnabled = false;
};

} // namespace mds
