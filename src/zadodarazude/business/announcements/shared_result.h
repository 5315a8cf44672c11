#pragma once

#include <ravlen_mds/util/microtask.h>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One result that several coroutines wait for: a fetch or a report that later callers join
// instead of starting again. Waiters resume as microtasks, after the setter has returned, so
// they never run inside the setter's own state change. UI thread.
template <class T>
class SharedResult final
{
public:
    bool ready() const { return _value.has_value(); }
    const T &value() const { return *_value; }

    // The first value wins; later ones are ignored.
    void set(T value)
    {
        if (_value)
            return;
        _value = std::move(value);
        for (const std::coroutine_handle<> handle : std::exchange(_waiters, {}))
            mds::Microtasks::post([handle] { handle.resume(); });
    }

    static QCoro::Task<T> wait(std::shared_ptr<SharedResult> shared)
    {
        Awaiter awaiter{shared.get()};
        T value = co_await awaiter;
        co_return value;
    }

    // Runs task to its end and publishes its value.
    static QCoro::Task<> fill(QCoro::Task<T> task, std::shared_ptr<SharedResult> shared)
    {
        T value = co_await std::move(task);
        shared->set(std::move(value));
    }

private:
    struct Awaiter {
        SharedResult *self;
        bool await_ready() const noexcept { return self->ready(); }
        void await_suspend(std::coroutine_handle<> handle) { self->_waiters.push_back(handle); }
        T await_resume() const { return *self->_value; }
    };

    std::optional<T> _value;
    std::vector<std::coroutine_handle<>> _waiters;
};
