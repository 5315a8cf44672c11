#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

class SessionScopeHolder;

// The composition root: every slot a lower layer or a screen area declares (ContextSlot) is
// filled here, once, with the implementation that lives above it, or with a stand-in where
// the screen it waits for is not built yet (app/screen_slots.h lists those). The terminal's
// start-up builds one AppContext before anything else; every test and benchmark main builds
// the same one, so a slot the terminal forgets to fill, or fills with a stand-in the table does
// not list, fails a test (composition_test). UI thread; one at a time.
class AppContext final
{
public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    // The composed application; null outside an AppContext's life.
    static AppContext *current();

    // How the composition fills a slot.
    enum class Filling {
        real,     // with what the terminal keeps
        standIn,  // with a stand-in until its screen lands (app/screen_slots.h)
        none,     // on purpose with nothing: the terminal has nothing to put there
    };
    struct SlotState {
        QString name;
        bool filled = false;
        Filling filling = Filling::real;
        // The type of what fills it, as the compiler names it (empty for none).
        QString implementation;
    };
    // Every slot the composition fills or leaves empty on purpose, in that order, and whether it
    // holds something now.
    std::vector<SlotState> slotStates() const;

    // The signed-in session's scope and its owner.
    SessionScopeHolder &sessionScope() const { return *_sessionScope; }

    // Tests: puts a test's own implementation in a slot until the returned guard goes, then the
    // composition's own is back. For what a test cannot reach for real (a browser, a file
    // dialog); the terminal never calls it.
    template <class Interface>
    class Replacement
    {
    public:
        explicit Replacement(Interface *previous) : _previous(previous) {}
        Replacement(Replacement &&other) noexcept : _previous(other._previous), _active(std::exchange(other._active, false)) {}
        ~Replacement()
        {
            if (_active)
                ContextSlot<Interface>::_filled = _previous;
        }

    private:
        Interface *_previous = nullptr;
        bool _active = true;
    };
    template <class Interface, class Implementation>
    [[nodiscard]] static Replacement<Interface> replaceForTest(Implementation &implementation)
    {
        static_assert(std::is_base_of_v<ContextSlot<Interface>, Interface>,
                      "replaceForTest<Interface>: name the slot's interface");
        static_assert(std::is_base_of_v<Interface, Implementation>, "the replacement must implement the slot");
        Interface *previous = std::exchange(ContextSlot<Interface>::_filled, &implementation);
        return Replacement<Interface>(previous);
    }

private:
    // The slot is named explicitly (fill<TheInterface>(...)): deduced from the implementation's
    // type it would be a slot nobody reads. The name is the interface's; the slot table's check
    // matches it against the declarations.
    template <class Interface, class Implementation>
    void fill(const char *name, Implementation &implementation)
    {
        put<Interface>(name, implementation, Filling::real);
    }
    // A clearly minimal stand-in until the screen that fills the slot lands; app/screen_slots.h
    // has a row for each.
    template <class Interface, class Implementation>
    void fillStandIn(const char *name, Implementation &implementation)
    {
        put<Interface>(name, implementation, Filling::standIn);
    }
    // A slot the terminal has nothing for (the caller says why): recorded, so that it is not
    // taken for one the composition forgot.
    template <class Interface>
    void leaveEmpty(const char *name)
    {
        static_assert(std::is_base_of_v<ContextSlot<Interface>, Interface>,
                      "leaveEmpty<Interface>: Interface must be the slot's interface (derived from ContextSlot<Interface>)");
        _slots.push_back({QString::fromLatin1(name), Filling::none, QString(),
                          [] { return ContextSlot<Interface>::_filled != nullptr; },
                          [] { ContextSlot<Interface>::_filled = nullptr; }});
    }
    template <class Interface, class Implementation>
    void put(const char *name, Implementation &implementation, Filling filling)
    {
        static_assert(std::is_base_of_v<ContextSlot<Interface>, Interface>,
                      "fill<Interface>: Interface must be the slot's interface (derived from ContextSlot<Interface>)");
        static_assert(std::is_base_of_v<Interface, Implementation>, "the implementation must implement the slot");
        ContextSlot<Interface>::_filled = &implementation;
        _slots.push_back({QString::fromLatin1(name), filling, QString::fromLatin1(typeid(Implementation).name()),
                          [] { return ContextSlot<Interface>::_filled != nullptr; },
                          [] { ContextSlot<Interface>::_filled = nullptr; }});
    }
    // Each area's part of the composition (app/compose_*.cpp).
    void composeLowerLayers();
    void composeBridge();
    void composePages();
    void composeSign();
    void composeMain();
    void composeMarketWatch();

    struct Slot {
        QString name;
        Filling filling;
        QString implementation;
        std::function<bool()> isFilled;
        std::function<void()> empty;
    };
    std::vector<Slot> _slots;
    SessionScopeHolder *_sessionScope = nullptr;
    // The implementations the slots point at; they live as long as the composition.
    std::vector<std::shared_ptr<void>> _owned;
    template <class T, class... Args>
    T &own(Args &&...args)
    {
        auto made = std::make_shared<T>(std::forward<Args>(args)...);
        _owned.push_back(made);
        return *made;
    }
};
