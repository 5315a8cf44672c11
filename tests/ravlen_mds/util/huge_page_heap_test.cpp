/*
 * Checks the string built from a user's glibc tunables: the huge page setting is appended after a
 * colon, or the result is empty when the input already names that setting, whatever its value.
 */
#include <ravlen_mds/util/huge_page_heap.h>

#include <gtest/gtest.h>

using mds::tunablesWithHugePageHeap;

TEST(HugePageHeap, TheSettingIsAddedOnceAndAUsersChoiceStands)
{
    struct Case {
        const char *given;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // Already decided by the user: the choice stands.
        {"glibc.malloc.hugetlb=1", ""},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tunablesWithHugePageHeap(c.given), c.expected) << (c.given ? c.given : "(unset)");
}
