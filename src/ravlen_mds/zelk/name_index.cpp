/*
 * Maps names to their positions in a list the caller owns, by hashing a name and stepping slot by
 * slot until the name or an empty slot turns up. The table holds positions and no text, so find,
 * add and rehash read the names back through the list they are given. It must be the same list,
 * with indexed names unchanged, or lookups go astray.
 */
#include "ravlen_mds/zelk/name_index.h"

#include <functional>

namespace zelk {

namespace {

std::size_t hashOf(std::string_view name)
{
    return std::hash<std::string_view>()(name);
}

} // namespace

int NameIndex::find(const std::vector<std::string> &names, std::string_view name) const
{
    if (_slots.empty()) return -1;
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hashOf(name) & mask;; i = (i + 1) & mask) {
        const std::int32_t place = _slots[i];
        // Names are not removed one at a time, so an empty slot proves the name absent. The table
        // stays at most half full, so the loop ends.
        if (place < 0) return -1;
        if (names[std::size_t(place)] == name) return place;
    }
}

void NameIndex::add(const std::vector<std::string> &names, int place)
{
    // 16 slots take 8 names; the ninth doubles them to 32.
    if ((_count + 1) * 2 > _slots.size()) rehash(names, _slots.empty() ? 16 : _slots.size() * 2);
    const std::string &name = names[std::size_t(place)];
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hashOf(name) & mask;; i = (i + 1) & mask) {
        const std::int32_t held = _slots[i];
        if (held < 0) {
            _slots[i] = place;
            ++_count;
            return;
        }
        if (names[std::size_t(held)] == name) return;
    }
}

void NameIndex::reserve(const std::vector<std::string> &names, std::size_t n)
{
    std::size_t slots = 16;
    while (slots < n * 2) slots *= 2;
    if (slots > _slots.size()) rehash(names, slots);
}

void NameIndex::rebuild(const std::vector<std::string> &names, std::size_t count)
{
    clear();
    for (std::size_t place = 0; place < count; ++place) add(names, int(place));
}

void NameIndex::clear()
{
    _slots.clear();
    _slots.shrink_to_fit();
    _count = 0;
}

void NameIndex::rehash(const std::vector<std::string> &names, std::size_t slots)
{
    std::vector<std::int32_t> old = std::move(_slots);
    _slots.assign(slots, -1);
    const std::size_t mask = slots - 1;
    for (const std::int32_t place : old) {
        if (place < 0) continue;
        std::size_t i = hashOf(names[std::size_t(place)]) & mask;
        while (_slots[i] >= 0) i = (i + 1) & mask;
        _slots[i] = place;
    }
}

} // namespace zelk
