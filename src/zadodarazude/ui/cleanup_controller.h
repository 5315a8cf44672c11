#pragma once

#include <QObject>

// The base of the screens' view models: a clean-up step (close observables, cancel timers and
// subscriptions) that runs exactly once, whether the owner calls cleanup() from its own clear
// step or the registry's removal calls onClose() afterwards. UI thread.
class CleanupController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void cleanup();
    // The registry's close hook (ViewModelRegistry calls it when it removes the view model).
    void onClose() { cleanup(); }
    bool isCleanedUp() const { return _cleanedUp; }

protected:
    virtual void onCleanup() = 0;

private:
    bool _cleanedUp = false;
};
