#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Finds a name's place in a list of names the caller keeps: an open-addressed table of places,
// so the name is held once (in the list) and costs the table a few bytes. Keyed by a copy of the
// name, a hash map gave each name a node of its own, allocated as the frame was decoded and so
// strewn among the decoded message's nodes: after a 100,000-row symbol list those nodes kept most
// of the freed message's pages resident (the memory benchmark of that list: the session held 637
// bytes a row and the process 3,252 bytes a row resident with maps for the symbol ids and the
// list's places; 508 and 1,646 with this index).
class NameIndex final
{
public:
    // The first place added under the name, or -1.
    int find(const std::vector<std::string> &names, std::string_view name) const;
    // Adds names[place]; a name already held keeps its earlier place.
    void add(const std::vector<std::string> &names, int place);
    // Makes room for n names without growing again.
    void reserve(const std::vector<std::string> &names, std::size_t n);
    // Forgets everything and indexes names[0, count) afresh.
    void rebuild(const std::vector<std::string> &names, std::size_t count);
    void clear();

private:
    void rehash(const std::vector<std::string> &names, std::size_t slots);

    std::vector<std::int32_t> _slots;  // a power of two long, -1 for empty; at most half full
    std::size_t _count = 0;
};

} // namespace zelk
