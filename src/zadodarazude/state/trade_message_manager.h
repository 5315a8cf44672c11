#pragma once

#include <QStringList>

// The trade messages waiting to be shown: texts queued while the window was away, shown on the
// next resume and dropped when the websocket signs in again. Singleton; UI thread.
class TradeMessageManager final
{
public:
    static TradeMessageManager &instance()
    {
        static TradeMessageManager manager;
        return manager;
    }

    QStringList pendingTexts;
    // BusinessMsgHandler.onWebsocketLogin calls it: messages of the old link are stale.
    void onWebsocketLogin() { pendingTexts.clear(); }

private:
    TradeMessageManager() = default;
};
