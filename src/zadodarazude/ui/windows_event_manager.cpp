/*
 * Filters the events of one attached window and turns them into listener calls. attach() picks the
 * window, eventFilter() sorts its events into the onWindow methods, and these run the listeners
 * or, for a close, ask for the process exit. The filter only observes, so the window still handles
 * its events itself.
 */
#include "ui/windows_event_manager.h"
#include "ui/process_exit.h"

#include <QCloseEvent>
#include <QWidget>

QString windowsEventText(WindowsEvent event)
{
    switch (event) {
    case WindowsEvent::focus:
        return QStringLiteral("WindowsEvent.focus");
    case WindowsEvent::maximize:
        return QStringLiteral("WindowsEvent.maximize");
    case WindowsEvent::unmaximize:
        return QStringLiteral("WindowsEvent.unmaximize");
    case WindowsEvent::resize:
        return QStringLiteral("WindowsEvent.resize");
    }
    return {};
}

WindowsEventManager &WindowsEventManager::instance()
{
    // Never deleted, so no destructor runs during static teardown, when the application object may
    // be gone.
    static WindowsEventManager *manager = new WindowsEventManager;
    return *manager;
}

WindowsEventManager::WindowsEventManager()
{
    isFocused = [this] { return _window && _window->isActiveWindow(); };
}

void WindowsEventManager::attach(QWidget *window)
{
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (window) {
        // Taken from the window as it is now: one attached while maximized does not report
        // maximize until it has left that state.
        _wasMaximized = window->isMaximized();
        window->installEventFilter(this);
    }
}

void WindowsEventManager::onWindowFocus()
{
    if (isFocused && isFocused())
        _listeners.run(WindowsEvent::focus);
}

void WindowsEventManager::onWindowClose()
{
    if (ProcessExit *process = ProcessExit::filled())
        process->exit(0);
}

bool WindowsEventManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowActivate:
        onWindowFocus();
        break;
    case QEvent::WindowStateChange: {
        const bool maximized = _window->isMaximized();
        // The event also comes for minimizing or full screen, so only a flip of the maximized flag
        // reaches the listeners.
        if (maximized != _wasMaximized) {
            _wasMaximized = maximized;
            maximized ? onWindowMaximize() : onWindowUnmaximize();
        }
        break;
    }
    case QEvent::Resize:
        onWindowResize();
        break;
    case QEvent::Close:
        if (event->isAccepted()) {
            // Run after the close has finished, not inside the window's own close handling.
            QMetaObject::invokeMethod(this, &WindowsEventManager::onWindowClose, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    // The base filter returns false, which lets the event go on to its receiver.
    return QObject::eventFilter(watched, event);
}
