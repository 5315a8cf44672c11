#pragma once

#include <QHash>
#include <QString>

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
        if (!_index.isEmpty())
            _index.insert(key, qsizetype(_entries.size() - 1));
        else if (_entries.size() > kLinear)
            reindexFrom(0);
        return _entries.back().second;
    }

    // Stores a new key at the front; the key must not be held.
    V &putFirst(const QString &key, V value)
    {
        _entries.emplace(_entries.begin(), key, std::move(value));
        if (_entries.size() > kLinear)
            reindexFrom(0);
        return _entries.front().second;
    }

    bool erase(const QString &key)
    {
        const qsizetype found = indexOf(key);
        if (found < 0)
            return false;
        const size_t at = size_t(found);
        _index.remove(key);  // before the entry goes: the key may be the entry's own text
        _entries.erase(_entries.begin() + qsizetype(at));
        if (_entries.size() <= kLinear)
            _index.clear();
        else
            reindexFrom(at);
        return true;
    }

    void clear()
    {
        _entries.clear();
        _index.clear();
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

    qsizetype indexOf(const QString &key) const
    {
        if (_entries.size() <= kLinear) {
            for (size_t i = 0; i < _entries.size(); ++i)
                if (_entries[i].first == key)
                    return qsizetype(i);
            return -1;
        }
        const auto it = _index.constFind(key);
        return it == _index.cend() ? -1 : *it;
    }

    void reindexFrom(size_t from)
    {
        for (size_t i = from; i < _entries.size(); ++i)
            _index[_entries[i].first] = qsizetype(i);
    }

    std::vector<Entry> _entries;
    QHash<QString, qsizetype> _index;  // empty while the entries are few
};

} // namespace ams
