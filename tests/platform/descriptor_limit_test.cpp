#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

TEST(DescriptorLimit, raises_a_lowered_soft_limit_to_the_hard_limit)
{
    rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max < 128)
        GTEST_SKIP() << "hard limit too low to lower the soft one";
    rlimit lowered = original;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    auto raised = platform::raise_descriptor_limit();
    rlimit now {};
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &original);

    ASSERT_TRUE(raised) << raised.error();
    EXPECT_EQ(*raised, original.rlim_max);
    EXPECT_EQ(now.rlim_cur, original.rlim_max);
}

} // namespace
