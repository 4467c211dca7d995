// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UsableCpus.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace brivanta {
namespace {

// The count follows the affinity mask, as taskset sets it, not the machine's cores.
TEST(UsableCpus, FollowTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(UsableCpuCount(), CPU_COUNT(&before));

    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = UsableCpuCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1);
}

} // namespace
} // namespace brivanta
