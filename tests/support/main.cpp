#include "platform/run_program.h"

#include <gtest/gtest.h>

// A run whose every selected case skipped answers 77, which ctest reports as
// skipped; a run with a failure still fails, and one that passed anything passes.
int main(int argc, char** argv)
{
    // What the runner left open is not the tests' to pass on: a case that
    // lists a child's descriptors sees only what the code under test leaks.
    platform::mark_inherited_descriptors_close_on_exec();
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    const auto& run = *testing::UnitTest::GetInstance();
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
        return 77;
    return status;
}
