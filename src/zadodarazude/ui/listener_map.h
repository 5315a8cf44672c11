#pragma once

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Callbacks under id texts, kept in registration order; registering an id again replaces its
// callback in place. Running goes over a snapshot, so a callback may add or remove listeners
// (sign-out removes them all) without breaking the loop: one removed meanwhile is not called,
// one added meanwhile waits for the next run. UI thread.
template <class... Args>
class ListenerMap final
{
public:
    using Callback = std::function<void(Args...)>;

    void add(const QString &id, Callback callback)
    {
        for (auto &entry : _entries) {
            if (entry->id == id) {
                entry->callback = std::make_shared<Callback>(std::move(callback));
                return;
            }
        }
        auto entry = std::make_shared<Entry>();
        entry->id = id;
        entry->callback = std::make_shared<Callback>(std::move(callback));
        _entries.push_back(std::move(entry));
    }

    void remove(const QString &id)
    {
        std::erase_if(_entries, [&id](const std::shared_ptr<Entry> &entry) {
            if (entry->id != id)
                return false;
            entry->removed = true;
            return true;
        });
    }

    void clear()
    {
        for (auto &entry : _entries)
            entry->removed = true;
        _entries.clear();
    }

    void run(Args... args) const
    {
        const auto snapshot = _entries;
        for (const auto &entry : snapshot) {
            if (entry->removed)
                continue;
            // Held by a copy: the callback may replace itself while it runs.
            const std::shared_ptr<Callback> callback = entry->callback;
            if (*callback)
                (*callback)(args...);
        }
    }

    bool contains(const QString &id) const
    {
        return std::any_of(_entries.begin(), _entries.end(), [&id](const auto &entry) { return entry->id == id; });
    }
    int size() const { return int(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }

private:
    struct Entry {
        QString id;
        std::shared_ptr<Callback> callback;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> _entries;
};
