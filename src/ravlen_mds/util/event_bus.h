#pragma once

#include "ravlen_mds/util/microtask.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace mds {

// A typed publish-and-subscribe bus. fire() returns at once; each listener of the event's
// type receives it later, in firing order, after the firing code has returned. A listener
// lives as long as its Subscription and its context object.
class EventBus final
{
    struct Listener {
        quint64 id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void(const void *)> call;
    };
    using Targets = std::vector<std::weak_ptr<Listener>>;
    struct Listeners {
        std::vector<std::shared_ptr<Listener>> live;
        // The listeners as weak references, shared by every event fired while they stay the
        // same: a quote stream fires thousands of events a second to the same few listeners,
        // and a list per event cost an allocation and a reference count per listener. Dropped
        // on every change; a task keeps the list it was fired with.
        std::shared_ptr<const Targets> targets;
    };
    struct State {
        std::vector<Listeners> listeners;  // by event type number
        quint64 nextId = 1;
    };

public:
    // Unsubscribes when destroyed; movable.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, std::size_t type, quint64 id)
            : _state(std::move(state)), _type(type), _id(id)
        {
        }
        Subscription(Subscription &&other) noexcept { *this = std::move(other); }
        Subscription &operator=(Subscription &&other) noexcept
        {
            if (this != &other) {
                cancel();
                _state = std::move(other._state);
                _type = other._type;
                _id = std::exchange(other._id, 0);
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }

        void cancel()
        {
            if (auto state = _state.lock(); state && _id) {
                Listeners &listeners = state->listeners[_type];  // there since the subscription
                if (std::erase_if(listeners.live, [id = _id](const auto &l) { return l->id == id; }) > 0)
                    listeners.targets.reset();
            }
            _id = 0;
            _state.reset();
        }
        bool active() const { return _id != 0 && !_state.expired(); }

    private:
        std::weak_ptr<State> _state;
        std::size_t _type = 0;
        quint64 _id = 0;
    };

    EventBus() : _state(std::make_shared<State>()) {}

    template <class T>
    [[nodiscard]] Subscription subscribe(QObject *context, std::function<void(const T &)> handler)
    {
        auto listener = std::make_shared<Listener>();
        listener->id = _state->nextId++;
        listener->context = context;
        listener->hasContext = context != nullptr;
        listener->call = [h = std::move(handler)](const void *event) { h(*static_cast<const T *>(event)); };
        const std::size_t type = typeNumber<T>();
        if (type >= _state->listeners.size())
            _state->listeners.resize(type + 1);
        Listeners &listeners = _state->listeners[type];
        listeners.live.push_back(listener);
        listeners.targets.reset();
        return Subscription(_state, type, listener->id);
    }

    // The event is copied (or moved) once, for the listeners, and not at all when none listens.
    // Listeners present at firing time get the event; one unsubscribed meanwhile does not.
    template <class E>
    void fire(E &&event)
    {
        using T = std::decay_t<E>;
        const std::size_t type = typeNumber<T>();
        if (type >= _state->listeners.size() || _state->listeners[type].live.empty())
            return;  // nobody listens now; a later subscriber does not get past events
        Listeners &listeners = _state->listeners[type];
        if (!listeners.targets)
            listeners.targets = std::make_shared<const Targets>(listeners.live.begin(), listeners.live.end());
        if constexpr (std::is_copy_constructible_v<T>) {
            // The event rides inside the task, which is made in its queue place.
            Microtasks::postMade([&] {
                return [targets = listeners.targets, ev = T(std::forward<E>(event))] {
                    for (const auto &weak : *targets)
                        deliver(weak, &ev);
                };
            });
        } else {
            // A task must be copyable: a move-only event is shared instead.
            Microtasks::post([targets = listeners.targets, ev = std::make_shared<T>(std::forward<E>(event))] {
                for (const auto &weak : *targets)
                    deliver(weak, ev.get());
            });
        }
    }

    template <class T>
    int listenerCount() const
    {
        const std::size_t type = typeNumber<T>();
        return type >= _state->listeners.size() ? 0 : int(_state->listeners[type].live.size());
    }

private:
    // A number per event type, given on first use: finding a type's listeners by its type_index
    // hashed the type's name on every event.
    static std::size_t nextTypeNumber()
    {
        static std::atomic<std::size_t> next{0};
        return next++;
    }
    template <class T>
    static std::size_t typeNumber()
    {
        static const std::size_t number = nextTypeNumber();
        return number;
    }

    static void deliver(const std::weak_ptr<Listener> &weak, const void *event)
    {
        const auto listener = weak.lock();
        if (!listener || (listener->hasContext && !listener->context))
            return;
        try {
            listener->call(event);
        } catch (const std::exception &e) {
            // One listener's fault must not cost the others their event.
            qWarning("exception occurred in an event listener: %s", e.what());
        }
    }

    std::shared_ptr<State> _state;
};

} // namespace mds
