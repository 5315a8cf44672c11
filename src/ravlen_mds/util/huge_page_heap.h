#pragma once

#include <string>

namespace mds {

// The terminal's hot data (symbols, quotes, positions, the window's pixels) is spread over many
// small pages. Between two frames the process sleeps, and it wakes with its address translations
// gone: a frame then pays a page walk for nearly every object it touches, which on a virtual
// machine costs far more than the work. glibc can back its heap with transparent huge pages, so
// a walk covers 2 MB instead of 4 KB; it reads that setting only as a process starts, so the
// launcher (scripts/run.sh) sets it in the terminal's environment.

// GLIBC_TUNABLES as given (null when unset) with the huge-page heap added, as the launcher sets
// it; empty when the value already decides on it, so that a user's own choice stands.
std::string tunablesWithHugePageHeap(const char *current);

} // namespace mds
