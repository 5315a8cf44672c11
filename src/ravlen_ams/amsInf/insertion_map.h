#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace ams {

// A map from text to value that iterates in insertion order; replacing a value keeps its
// place. The pools' maps are walked on every quote, so iteration is a plain vector walk;
// removal is linear, which suits the sizes of one account's positions and tickets.
template <class V>
class InsertionMap final
{
public:
    using Entry = std::pair<QString, V>;

    V *find(const QString &key)
    {
        const qsizetype at = indexOf(key);
        return at < 0 ? nullptr : &_entries[size_t(at)].second;
    }
    const V *find(const QString &key) const
    {
        const qsizetype at = indexOf(key);
        return at < 0 ? nullptr : &_entries[size_t(at)].second;
    }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }

    // Stores the value under the key: in place when the key is held, else at the end.
    V &put(const QString &key, V value)
    {
        if (V *held = find(key)) {
            *held = std::move(value);
            return *held;
        }
        _entries.emplace_back(key, std::move(value));
        if (!_slots.empty() && _entries.size() * 2 <= _slots.size())
            placeInIndex(_entries.size() - 1);
        else
            reindex();
        return _entries.back().second;
    }

    // Stores a new key at the front; the key must not be held.
    V &putFirst(const QString &key, V value)
    {
        _entries.emplace(_entries.begin(), key, std::move(value));
        reindex();
        return _entries.front().second;
    }

    bool erase(const QString &key)
    {
        const qsizetype found = indexOf(key);
        if (found < 0)
            return false;
        // The key may be the entry's own text: it is not read after the entry went.
        _entries.erase(_entries.begin() + found);
        reindex();
        return true;
    }

    void clear()
    {
        _entries.clear();
        _slots.clear();
    }

    bool empty() const { return _entries.empty(); }
    size_t size() const { return _entries.size(); }

    auto begin() { return _entries.begin(); }
    auto end() { return _entries.end(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

private:
    // Up to this many entries a key is found by comparing it with each held key and no hashed
    // index is kept: most maps are a position's few tickets, whose index cost three allocations
    // to build and three frees to drop. Full lists of 10,000 tickets and 10,000 positions
    // applied: 193 to 261 ms with an index in every map, 110 to 112 ms without one in small maps;
    // the ticket list alone 65 to 84 ms, 36 to 40 ms (the pools' full-list benchmarks, the two
    // builds run in turn three times).
    static constexpr size_t kLinear = 8;

    size_t homeSlot(const QString &key) const
    {
        return size_t(qHash(key, QHashSeed::globalSeed())) & (_slots.size() - 1);
    }

    qsizetype indexOf(const QString &key) const
    {
        if (_slots.empty()) {
            for (size_t i = 0; i < _entries.size(); ++i)
                if (_entries[i].first == key)
                    return qsizetype(i);
            return -1;
        }
        for (size_t slot = homeSlot(key);; slot = (slot + 1) & (_slots.size() - 1)) {
            const std::uint32_t held = _slots[slot];
            if (held == 0)
                return -1;
            if (_entries[held - 1].first == key)
                return qsizetype(held - 1);
        }
    }

    void placeInIndex(size_t at)
    {
        size_t slot = homeSlot(_entries[at].first);
        while (_slots[slot] != 0)
            slot = (slot + 1) & (_slots.size() - 1);
        _slots[slot] = std::uint32_t(at + 1);
    }

    // The index made again for the entries as they stand, or dropped while they are few.
    void reindex()
    {
        if (_entries.size() <= kLinear) {
            _slots.clear();
            return;
        }
        size_t want = 16;
        while (want < _entries.size() * 2)
            want *= 2;
        _slots.assign(want, 0);
        for (size_t at = 0; at < _entries.size(); ++at)
            placeInIndex(at);
    }

    std::vector<Entry> _entries;
    // The hashed index: each entry's place plus one (0: a free slot), found by linear probing
    // from the key's hash, in a table at most half full. 4 bytes a slot, 8 to 16 an entry, where
    // a QHash of the key text and the place took about 50: 200,000 tickets, each in the
    // account's map and its position's, held 977 bytes a ticket, 1,063 with the QHash; full
    // lists of 10,000 tickets and 10,000 positions applied in 82 to 88 ms, 91 to 94 ms with the
    // QHash (the pools' benchmarks, the two builds in turn twice).
    std::vector<std::uint32_t> _slots;  // empty while the entries are few
};

} // namespace ams
