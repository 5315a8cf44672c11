#pragma once

#include <QStringList>

// The notice texts waiting to be shown: texts queued while the window was away, shown on the
// next resume and dropped when the websocket signs in again. Singleton; UI thread.
class PendingTradeTexts final
{
public:
    static PendingTradeTexts &instance()
    {
        static PendingTradeTexts manager;
        return manager;
    }

    QStringList pendingTexts;
    // BusinessMsgHandler.onWebsocketLogin calls it: messages of the old link are stale.
    void onWebsocketLogin() { pendingTexts.clear(); }

private:
    PendingTradeTexts() = default;
};
