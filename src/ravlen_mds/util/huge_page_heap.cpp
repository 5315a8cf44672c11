#include "ravlen_mds/util/huge_page_heap.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

namespace mds {

std::string tunablesWithHugePageHeap(const char *current)
{
    const std::string given = current ? current : "";
    if (given.find("glibc.malloc.hugetlb") != std::string::npos)
        return {};
    const std::string setting = "glibc.malloc.hugetlb=1";
    return given.empty() ? setting : given + ":" + setting;
}

void restartOnHugePageHeap(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (!argv || !argv[0])
        return;
    // Restarting under valgrind would leave the tool and run the program unobserved.
    if (const char *preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
        return;
    const char *given = std::getenv("GLIBC_TUNABLES");
    const std::string before = given ? given : "";
    const std::string tunables = tunablesWithHugePageHeap(given);
    if (tunables.empty() || ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
        return;
    // By its own path, not /proc/self/exe: the process keeps its name in the system's lists.
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        ::execv(path, argv);
    }
    // Still here: carry on as started, and leave the environment as it was for what we launch.
    if (given)
        ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

} // namespace mds
