#pragma once

#include "ravlen_mds/business/symbol.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mds {

// Values kept per symbol and found by the symbol's place in the symbol list (Symbol::index):
// the one way the service, the pools and the screens look up what they keep for a quote's
// symbol. A look-up reads one slot. Each slot holds its symbol, so a symbol of an earlier list
// that had the same place finds nothing (and its address cannot pass to another symbol while
// held); a symbol without a usable place, or whose place another held symbol has, is kept
// beside the slots by address. UI thread.
template <class T>
class SymbolTable final
{
public:
    T *find(const Symbol &symbol)
    {
        const qint64 index = symbol.index;
        if (index >= 0 && index < qint64(_slots.size()) && _slots[std::size_t(index)].symbol.get() == &symbol)
            return &_slots[std::size_t(index)].value;
        if (_others.empty())
            return nullptr;
        const auto it = _others.find(&symbol);
        return it == _others.end() ? nullptr : &it->second.value;
    }
    const T *find(const Symbol &symbol) const { return const_cast<SymbolTable *>(this)->find(symbol); }

    // The symbol's value, a default one added when it has none.
    T &at(const SymbolPtr &symbol)
    {
        if (T *held = find(*symbol))
            return *held;
        ++_count;
        const qint64 index = symbol->index;
        // A place far beyond the symbols held would only make the slots long.
        if (index >= 0 && std::size_t(index) < std::max<std::size_t>(kMinSlots, 4 * _count)) {
            if (std::size_t(index) >= _slots.size())
                _slots.resize(std::size_t(index) + 1);
            Slot &slot = _slots[std::size_t(index)];
            if (!slot.symbol) {
                slot.symbol = symbol;
                return slot.value;
            }
        }
        Slot &other = _others[symbol.get()];
        other.symbol = symbol;
        return other.value;
    }

    // Room for places below n without growing by doubling: a table filled by place in list order
    // otherwise keeps up to twice what it holds.
    void reserve(std::size_t n) { _slots.reserve(n); }

    void clear()
    {
        _slots.clear();
        _others.clear();
        _count = 0;
    }
    bool empty() const { return _count == 0; }
    std::size_t size() const { return _count; }

    // Calls f(symbol, value) for every symbol held: by place, then the others.
    template <class F>
    void forEach(F &&f)
    {
        for (Slot &slot : _slots)
            if (slot.symbol)
                f(slot.symbol, slot.value);
        for (auto &[address, slot] : _others)
            f(slot.symbol, slot.value);
    }

private:
    static constexpr std::size_t kMinSlots = 1024;

    struct Slot {
        SymbolPtr symbol;
        T value{};
    };

    std::vector<Slot> _slots;
    std::unordered_map<const Symbol *, Slot> _others;
    std::size_t _count = 0;
};

} // namespace mds
