#pragma once

#include "ui/listener_map.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

// Receives the application's lifecycle changes (resumed, inactive, hidden). UI thread.
class AppLifecycleObserver
{
public:
    virtual ~AppLifecycleObserver() = default;
    virtual void didChangeAppLifecycleState(Qt::ApplicationState state) = 0;
};

// Whether the terminal's window is in the foreground, and who wants to know. Each real change
// goes to the resume trace and the connection; while signed in, pending trade messages are
// shown and the foreground or background listeners run. Singleton; UI thread.
class AppStateUtils final : public QObject
{
    Q_OBJECT
public:
    static AppStateUtils &instance();

    bool isForeground() const { return _isForeground; }
    const std::optional<QDateTime> &backgroundSince() const { return _backgroundSince; }

    void onAppForegroundChanged(bool foreground);
    // On: Qt's application state feeds onAppForegroundChanged; the application is in the
    // foreground while one of its windows is active. The root application turns it on for the
    // life of its window.
    void followApplicationState(bool follow) { _followsApplicationState = follow; }
    bool followsApplicationState() const { return _followsApplicationState; }

    void addOnActiveListener(std::function<void(int)> callback, const QString &id) { _activeListeners.add(id, std::move(callback)); }
    void removeOnActiveListener(const QString &id) { _activeListeners.remove(id); }
    void addOnBackgroundListener(std::function<void()> callback, const QString &id) { _backgroundListeners.add(id, std::move(callback)); }
    void removeOnBackgroundListener(const QString &id) { _backgroundListeners.remove(id); }
    void noticeActiveEventListener();
    void noticeBackgroundEventListener();
    // Sign-out: every listener of both kinds goes.
    void clear();

    void addObserver(AppLifecycleObserver *observer);
    void removeObserver(AppLifecycleObserver *observer);

    // The account preference "show_order_entry_message": none while unset.
    std::function<std::optional<bool>()> orderEntryMessageSetting;

    int activeListenerCount() const { return _activeListeners.size(); }
    int backgroundListenerCount() const { return _backgroundListeners.size(); }
    // Back to the start state (tests).
    void resetForTest();

private:
    AppStateUtils();
    void _onAppResume();
    void onApplicationStateChanged(Qt::ApplicationState state);

    bool _isForeground = true;
    bool _followsApplicationState = false;
    std::optional<QDateTime> _backgroundSince;
    ListenerMap<int> _activeListeners;
    ListenerMap<> _backgroundListeners;
    std::vector<AppLifecycleObserver *> _observers;
};
