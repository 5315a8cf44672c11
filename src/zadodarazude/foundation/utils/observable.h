#pragma once

#include <QMetaMethod>
#include <QObject>

#include <utility>

class ObservableBase;

// A follower told of each change of an observable by a plain call, before the signal: Qt's
// signal activation costs more than the few followers on the path of every quote do
// themselves. The follower owns it and unwatches it before the observable goes.
struct ObservableWatch {
    void (*changed)(void *context, int key) = nullptr;
    void *context = nullptr;
    int key = 0;
    // Kept by the observable while linked.
    ObservableBase *source = nullptr;
    ObservableWatch *next = nullptr;
};

// The change signal of an Observable; a separate non-template class because moc cannot
// handle templates.
class ObservableBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ObservableBase() override
    {
        while (_watches)
            unwatch(*_watches);
    }

    // Watches are told in the order they were added, all before the signal's receivers.
    void watch(ObservableWatch &watch)
    {
        unwatch(watch);
        watch.source = this;
        watch.next = nullptr;
        ObservableWatch **tail = &_watches;
        while (*tail)
            tail = &(*tail)->next;
        *tail = &watch;
    }
    static void unwatch(ObservableWatch &watch)
    {
        if (!watch.source)
            return;
        for (ObservableWatch **link = &watch.source->_watches; *link; link = &(*link)->next) {
            if (*link == &watch) {
                *link = watch.next;
                break;
            }
        }
        watch.source = nullptr;
        watch.next = nullptr;
    }

signals:
    void changed();

protected:
    // Whether anything is told of a change: a watch or a receiver of the signal (one that has
    // just disconnected may count until the next change is told).
    bool followed() const { return _watches || _connected; }

    void tell()
    {
        for (ObservableWatch *w = _watches; w; w = w->next)
            w->changed(w->context, w->key);
        if (_recount) {
            _recount = false;
            _connected = isSignalConnected(QMetaMethod::fromSignal(&ObservableBase::changed));
        }
        // Most observables of a row have no receiver; even an emission that finds none shows
        // when every quote changes a few of them.
        if (_connected)
            emit changed();
    }

    void connectNotify(const QMetaMethod &signal) override
    {
        if (signal == QMetaMethod::fromSignal(&ObservableBase::changed))
            _connected = true;
    }
    void disconnectNotify(const QMetaMethod &) override
    {
        // Qt may hold its connection lock here, so the receivers left are counted at the next
        // change (a disconnect from all signals at once comes without the signal's name too).
        _recount = true;
    }

private:
    ObservableWatch *_watches = nullptr;
    bool _connected = false;
    bool _recount = false;
};

// One observable field of a view model: a value plus a change signal that fires only when
// the value really changes. Widgets follow it through the helpers of bindings.h. UI thread.
template <class T>
class Observable final : public ObservableBase
{
public:
    explicit Observable(T initial = T{}, QObject *parent = nullptr)
        : ObservableBase(parent), _value(std::move(initial))
    {
    }

    const T &value() const { return _value; }
    const T &operator()() const { return _value; }

    void set(T value)
    {
        if (_value == value)
            return;
        _value = std::move(value);
        tell();
    }
    // For values changed in place (lists, maps): tells the followers without comparing.
    void notify() { tell(); }
    T &edit() { return _value; }

private:
    T _value;
};
