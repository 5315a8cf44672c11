#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace mds {

// A FIFO lock for coroutines on the UI thread: `auto guard = co_await mutex.lock();`
// Waiters get the lock in the order they asked; the hand-over runs as a microtask, so the
// releasing code finishes before the next holder resumes.
class AsyncMutex final
{
public:
    class Guard
    {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *mutex) : _mutex(mutex) {}
        Guard(Guard &&other) noexcept : _mutex(std::exchange(other._mutex, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                _mutex = std::exchange(other._mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }
        void release()
        {
            if (_mutex)
                std::exchange(_mutex, nullptr)->unlock();
        }

    private:
        AsyncMutex *_mutex = nullptr;
    };

    struct LockAwaiter {
        AsyncMutex &mutex;
        bool await_ready() noexcept
        {
            if (mutex._locked)
                return false;
            mutex._locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { mutex._waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(&mutex); }
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    [[nodiscard]] LockAwaiter lock() { return LockAwaiter{*this}; }
    bool isLocked() const { return _locked; }
    int waiting() const { return int(_waiters.size()); }

private:
    void unlock();

    bool _locked = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

} // namespace mds
