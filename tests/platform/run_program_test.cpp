#include "platform/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A descriptor this process holds without FD_CLOEXEC (a socket a library
// opened, say) never reaches a child: it starts with 0 to 2 alone. ls lists
// its own folder descriptor as 3, the lowest one free.
TEST(RunProgram, the_child_starts_with_only_the_standard_descriptors)
{
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    auto run = platform::run_program({ "ls", "-1", "/proc/self/fd" }, {});
    ::close(leaked);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->err;
    EXPECT_EQ(run->out, "0\n1\n2\n3\n");
}

} // namespace
