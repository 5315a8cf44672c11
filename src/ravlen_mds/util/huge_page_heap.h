#pragma once

#include <string>

namespace mds {

// The terminal's hot data (symbols, quotes, positions, the window's pixels) is spread over many
// small pages. Between two frames the process sleeps, and it wakes with its address translations
// gone: a frame then pays a page walk for nearly every object it touches, which on a virtual
// machine costs far more than the work. glibc can back its heap with transparent huge pages, so
// a walk covers 2 MB instead of 4 KB; it reads that setting only as the process starts.

// GLIBC_TUNABLES as given (null when unset) with the huge-page heap added; empty when the value
// already decides on it, so that a user's own choice stands and a restart happens at most once.
std::string tunablesWithHugePageHeap(const char *current);

// Starts this program anew, with the same arguments, on the huge-page heap. Call first thing in
// main. Returns when it does not: the heap is already chosen, the platform has no such setting,
// a tool that preloads itself (valgrind) runs the process, or the restart failed.
void restartOnHugePageHeap(char **argv);

} // namespace mds
