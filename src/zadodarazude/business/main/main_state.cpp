/*
 * Two independent paths run here: a repeating timer drives _tick, which polls for a symbol list
 * and re-queries while there is none, and runPostFrame does the one-off work after the first
 * frame. They share only the object's members, and either may come first. The public std::function
 * members replace the service client when set.
 */
#include "business/main/main_state.h"

#include "business/announcements/announcement_runtime.h"
#include "bridge/business_manager.h"
#include "bridge/business_msg_handler.h"
#include "foundation/utils/log.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

MainState::MainState(QString pageText, std::function<bool()> mounted)
    : _pageText(std::move(pageText)), _mounted(std::move(mounted))
{
}

MainState::~MainState()
{
    dispose();
}

void MainState::initPostFrame(std::function<void()> onPostFrameCallback)
{
    _postFrameCallback = std::move(onPostFrameCallback);
    _times = 0;
    // The callback captures this, so the timer must not outlive the object; the destructor drops
    // it through dispose.
    _waitTimer = mds::Clock::instance().createTimer([this] { _tick(); }, false);
    _waitTimer->start(kWaitIntervalMs);
}

void MainState::runPostFrame()
{
    // Emptying the member before the call means a second runPostFrame does not run the callback
    // again.
    if (auto callback = std::exchange(_postFrameCallback, {}))
        callback();
    Session &session = Session::instance();
    session.mainPageReady = true;
    if (_mounted && _mounted())
        AnnouncementRuntime::onHomeReady();
    const std::shared_ptr<Session::SymbolList> parked = session.allSymbolInfos();
    BusinessMsgHandler *handler = BusinessManager::instance().appBizHandler();
    if (parked && BusinessManager::instance().biz() && handler) {
        // A copy: the handler drops the parked list while it delivers it.
        const Session::SymbolList copy = *parked;
        handler->onSymbolInfo(copy);
    }
}

void MainState::dispose()
{
    _waitTimer.reset();
}

bool MainState::_listPresent() const
{
    if (symbolListPresent)
        return symbolListPresent();
    const mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        return false;
    // A list that is no longer needed counts as present even when the dictionary is empty, so the
    // wait can end without any symbols.
    const bool received = biz->basicBiz() && !biz->basicBiz()->symListNeeded();
    return received || (biz->symbolDict() && !biz->symbolDict()->isEmpty());
}

void MainState::_query(const QString &frm) const
{
    if (querySymbolList) {
        querySymbolList(frm);
        return;
    }
    if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz(); biz && biz->api())
        biz->api()->querySymbolList(frm);  // the reply lands through the handler; nothing to await
}

void MainState::_tick()
{
    const bool present = _listPresent();
    if (present || _times > kLastQueryTick) {
        // Destroying the timer from its own callback is allowed; nothing of it is used after.
        _waitTimer.reset();
        ++_times;
        if (!present)
            Log::w(QStringLiteral("WARNING!!! SymbolList is empty, and after multiple RestAPI requests, WebSocket did "
                                  "not receive data in the correct format."));
        return;
    }
    const bool updating = canUpdate ? canUpdate() : Session::instance().canUpdate();
    // Ticks see _times from 0, so queries are possible at 0 to 4, then at 6, 8 and so on up to 50.
    // The counter also advances when no query is allowed, so the wait still ends.
    if (updating && _mounted && _mounted() && (_times < 5 || _times % 2 == 0)) {
        Log::w(QStringLiteral("WARNING!!! biz.symDict.isEmpty. Attempting to querySymbolList again, times=%1.").arg(_times));
        _query(QStringLiteral("@MainState:%1, times:%2.").arg(_pageText, QString::number(_times)));
    }
    ++_times;
}
