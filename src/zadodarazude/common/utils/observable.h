#pragma once

#include <QObject>

#include <utility>

// The change signal of an Observable; a separate non-template class because moc cannot
// handle templates.
class ObservableBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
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
        emit changed();
    }
    // For values changed in place (lists, maps): tells the followers without comparing.
    void notify() { emit changed(); }
    T &edit() { return _value; }

private:
    T _value;
};
