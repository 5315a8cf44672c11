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
        const auto it = _index.constFind(key);
        return it == _index.cend() ? nullptr : &_entries[size_t(*it)].second;
    }
    const V *find(const QString &key) const
    {
        const auto it = _index.constFind(key);
        return it == _index.cend() ? nullptr : &_entries[size_t(*it)].second;
    }
    bool contains(const QString &key) const { return _index.contains(key); }

    // Stores the value under the key: in place when the key is held, else at the end.
    V &put(const QString &key, V value)
    {
        if (V *held = find(key)) {
            *held = std::move(value);
            return *held;
        }
        _index.insert(key, qsizetype(_entries.size()));
        _entries.emplace_back(key, std::move(value));
        return _entries.back().second;
    }

    // Stores a new key at the front; the key must not be held.
    V &putFirst(const QString &key, V value)
    {
        _entries.emplace(_entries.begin(), key, std::move(value));
        reindexFrom(0);
        return _entries.front().second;
    }

    bool erase(const QString &key)
    {
        const auto it = _index.constFind(key);
        if (it == _index.cend())
            return false;
        const size_t at = size_t(*it);
        _index.erase(it);
        _entries.erase(_entries.begin() + qsizetype(at));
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
    void reindexFrom(size_t from)
    {
        for (size_t i = from; i < _entries.size(); ++i)
            _index[_entries[i].first] = qsizetype(i);
    }

    std::vector<Entry> _entries;
    QHash<QString, qsizetype> _index;
};

} // namespace ams
