/*
 * Looks for the tunable's name in the given list and otherwise appends the setting after a colon:
 * "a=1" becomes "a=1:glibc.malloc.hugetlb=1".
 */
#include "ravlen_mds/util/huge_page_heap.h"

namespace mds {

std::string tunablesWithHugePageHeap(const char *current)
{
    const std::string given = current ? current : "";
    if (given.find("glibc.malloc.hugetlb") != std::string::npos)
        return {};
    const std::string setting = "glibc.malloc.hugetlb=1";
    return given.empty() ? setting : given + ":" + setting;
}

} // namespace mds
