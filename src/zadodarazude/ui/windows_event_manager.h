#pragma once

#include "ui/listener_map.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// The window events passed on to the screens.
enum class WindowsEvent { focus, maximize, unmaximize, resize };
QString windowsEventText(WindowsEvent event);

// Watches the terminal's window and hands focus, maximize, unmaximize and resize to callbacks
// registered under an id. Closing the window ends the process (ProcessExit, code 0); the shell
// drains pending writes on the way out. Singleton; UI thread.
class WindowsEventManager final : public QObject
{
    Q_OBJECT
public:
    static WindowsEventManager &instance();

    // Starts watching window; a second call moves the watch to the new window.
    void attach(QWidget *window);
    QWidget *window() const { return _window.data(); }

    void addListener(std::function<void(WindowsEvent)> callback, const QString &id) { _listeners.add(id, std::move(callback)); }
    void removeListener(const QString &id) { _listeners.remove(id); }
    int listenerCount() const { return _listeners.size(); }

    // The window manager's callbacks.
    void onWindowFocus();
    void onWindowMaximize() { _listeners.run(WindowsEvent::maximize); }
    void onWindowUnmaximize() { _listeners.run(WindowsEvent::unmaximize); }
    void onWindowResize() { _listeners.run(WindowsEvent::resize); }
    void onWindowClose();

    // Asked on focus: is the window really focused (tests replace it).
    std::function<bool()> isFocused;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowsEventManager();
    ListenerMap<WindowsEvent> _listeners;
    QPointer<QWidget> _window;
    bool _wasMaximized = false;
};
