#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace mds {

// Work that must run after the current code returns but before other events: listeners
// of the buses, resumption of coroutines waiting on an AsyncMutex. Tasks run in post
// order, tasks posted while draining run in the same drain. Needs a running event loop
// on the posting thread (the UI thread).
class Microtasks final
{
public:
    // Room a task has in its queue place. A bus event travels in its task, a quote stream posts
    // thousands a second, and a quote with its listeners fits here, so a task costs no
    // allocation of its own; a larger one is kept in a std::function.
    static constexpr std::size_t kTaskBytes = 320;

    template <class F>
    static void post(F &&task)
    {
        using T = std::decay_t<F>;
        if constexpr (sizeof(T) <= kTaskBytes && alignof(T) <= alignof(std::max_align_t)) {
            void *place = _reserve();
            ::new (place) T(std::forward<F>(task));
            _commit(&_run<T>);
        } else {
            post(std::function<void()>(std::forward<F>(task)));
        }
    }
    // The task make() returns, built right in its queue place instead of moved there: a bus event
    // that rides in its task is then copied once and never moved. Against a move into the place,
    // the quote stream took 10,463 instead of 10,628 instructions a quote (callgrind, medians of
    // three runs each, the builds taking turns).
    template <class Make>
    static void postMade(Make &&make)
    {
        using T = std::invoke_result_t<Make &>;
        if constexpr (sizeof(T) <= kTaskBytes && alignof(T) <= alignof(std::max_align_t)) {
            void *place = _reserve();
            ::new (place) T(make());  // a prvalue of T: made in place, not moved
            _commit(&_run<T>);
        } else {
            post(make());
        }
    }
    // Runs everything queued now; for tests and for shutdown.
    static void drain();
    static bool pending();

    // Runs (unless run is false) and then destroys the task kept at place.
    using Runner = void (*)(void *place, bool run);

private:
    template <class T>
    static void _run(void *place, bool run)
    {
        T *task = std::launder(static_cast<T *>(place));
        struct Destroy {
            T *task;
            ~Destroy() { task->~T(); }
        } destroy{task};
        if (run)
            (*task)();
    }
    // The next free place in the queue, valid until _commit; places never move once taken.
    static void *_reserve();
    static void _commit(Runner runner);
};

} // namespace mds
