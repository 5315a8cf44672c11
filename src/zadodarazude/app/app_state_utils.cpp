/*
 * Turns Qt's application states, or direct calls to onAppForegroundChanged, into foreground and
 * background changes. The start of the background time is noted first, a repeated state then
 * stops, and a real change reaches the resume trace, the connection and, if the session can
 * update, the listeners. Lifecycle observers stand apart: they get the Qt state itself, whether or
 * not the foreground state follows it.
 */
#include "app/app_state_utils.h"

#include "state/session.h"
#include "state/pending_trade_texts.h"
#include "bridge/business_manager.h"
#include "platform/resume_trace.h"
#include "platform/system_utils.h"
#include "ui/toast_utils_desktop.h"
#include "foundation/utils/time_utils.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>

#include <QGuiApplication>

namespace {

QDateTime localNow()
{
    return mds::Clock::instance().nowUtc().toLocalTime();
}

} // namespace

AppStateUtils &AppStateUtils::instance()
{
    static AppStateUtils *utils = new AppStateUtils;
    return *utils;
}

AppStateUtils::AppStateUtils()
{
    // The constructor runs once, so the QGuiApplication must exist before the first instance()
    // call; otherwise the signal stays unconnected.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppStateUtils::onApplicationStateChanged);
}

void AppStateUtils::onAppForegroundChanged(bool foreground)
{
    // Stands before the repeat check, so a second background report moves the start: inactive at
    // 10:00 and hidden at 10:05 counts the time away from 10:05.
    if (!foreground)
        _backgroundSince = localNow();
    if (foreground == _isForeground)
        return;
    _isForeground = foreground;
    foreground ? ResumeTrace::instance().onForeground() : ResumeTrace::instance().onBackground();

    if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz()) {
        const bool noSymbolsYet = !biz->symbolDict() || biz->symbolDict()->isEmpty();
        if (biz->comm())
            biz->comm()->onAppForegroundChanged(foreground, Session::instance().canUpdate(), noSymbolsYet ? 10 : 4);
    }
    if (!Session::instance().canUpdate())
        return;
    if (foreground) {
        _onAppResume();
        noticeActiveEventListener();
    } else {
        noticeBackgroundEventListener();
    }
}

void AppStateUtils::noticeActiveEventListener()
{
    if (!_backgroundSince)
        return;
    const int minutes = int(DateTimeExtension::minutesDifference(localNow(), _backgroundSince));
    // Cleared before the listeners run, so a second notice without a new background spell returns
    // early instead of reporting the same minutes again.
    _backgroundSince.reset();
    _activeListeners.run(minutes);
}

void AppStateUtils::noticeBackgroundEventListener()
{
    _backgroundListeners.run();
}

void AppStateUtils::_onAppResume()
{
    PendingTradeTexts &messages = PendingTradeTexts::instance();
    if (!messages.pendingTexts.isEmpty()) {
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        // A close code keeps the texts queued for a later resume; having no client at all does not
        // count as closed.
        const bool socketClosed = biz && biz->comm() && biz->comm()->closeCode().has_value();
        if (!socketClosed) {
            // The newest five, oldest first, so the newest ends on top of the stack.
            const QStringList texts = std::exchange(messages.pendingTexts, {});
            // The queue is already emptied at this point, so a setting of false discards the
            // texts; an unset one counts as true.
            const std::optional<bool> enabled = orderEntryMessageSetting ? orderEntryMessageSetting() : std::nullopt;
            if (enabled.value_or(true)) {
                // With 8 texts this shows indexes 3 to 7; with 2, the start of -3 is raised to 0.
                for (qsizetype i = std::max<qsizetype>(0, texts.size() - 5); i < texts.size(); ++i)
                    ToastUtilsDesktop::show(texts.at(i));
            }
        }
    }
    SystemUtils::keepScreenOn();
}

void AppStateUtils::clear()
{
    _activeListeners.clear();
    _backgroundListeners.clear();
}

void AppStateUtils::addObserver(AppLifecycleObserver *observer)
{
    if (observer && std::find(_observers.begin(), _observers.end(), observer) == _observers.end())
        _observers.push_back(observer);
}

void AppStateUtils::removeObserver(AppLifecycleObserver *observer)
{
    std::erase(_observers, observer);
}

void AppStateUtils::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Qt derives the state from window activation: a focused, minimised or hidden window
    // reads as the native runner's focus and blur.
    if (_followsApplicationState)
        onAppForegroundChanged(state == Qt::ApplicationActive);
    // Iterates over a copy because a callback may add or remove observers. The check against the
    // live list skips one removed meanwhile, whose pointer may no longer be valid.
    const auto observers = _observers;
    for (AppLifecycleObserver *observer : observers) {
        if (std::find(_observers.begin(), _observers.end(), observer) != _observers.end())
            observer->didChangeAppLifecycleState(state);
    }
}

// Registered observers stay in place.
void AppStateUtils::resetForTest()
{
    _isForeground = true;
    _followsApplicationState = false;
    _backgroundSince.reset();
    clear();
    orderEntryMessageSetting = {};
}
