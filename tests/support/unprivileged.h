#pragma once

#include "../shell/test_folders.h"
#include "platform/run_program.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// Root reads and writes past every permission, so a case about what a user
// is refused cannot run as root. Called first in such a case: when this
// process is root, runs the case again in a child of this test binary as a
// scratch user (nobody's ids, no groups, no capabilities, a home and a
// temporary folder of its own) and records the child's verdict on this case.
// True when the case ran there and the caller returns; false when this
// process is unprivileged and the case runs here.
inline bool ran_as_unprivileged_user()
{
    if (::geteuid() != 0)
        return false;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    std::error_code error;
    auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
    // The scratch user needs to reach the binary: every folder above it searchable by others.
    for (auto path = binary; !error && path != path.root_path(); path = path.parent_path()) {
        struct stat status { };
        if (::stat(path.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH)) {
            [&] { GTEST_SKIP() << "a scratch user cannot reach " << path << ", so this case about permissions cannot run unprivileged"; }();
            return true;
        }
    }
    shell_test::TempFolder home("trovane-unprivileged-");
    if (error || ::chown(home.path().c_str(), uid, gid) != 0) {
        ADD_FAILURE() << "cannot make the scratch user's folder: " << (error ? error.message() : std::strerror(errno));
        return true;
    }
    platform::ProgramOptions options;
    options.folder = home.path().string();
    options.environment = { { "HOME", home.path().string() }, { "TMPDIR", home.path().string() }, { "XDG_RUNTIME_DIR", std::nullopt } };
    options.limit = std::chrono::minutes(2);
    auto run = platform::run_program({ "setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
                                         "--inh-caps=-all", "--", binary.string(), "--gtest_filter=" + filter },
        options);
    if (!run) {
        ADD_FAILURE() << "setpriv: " << run.error();
        return true;
    }
    // setpriv itself failing (ids that cannot be switched to, as in a user namespace) leaves no test output.
    if (run->exit_code != 0 && run->out.find("[==========]") == std::string::npos) {
        [&] { GTEST_SKIP() << "cannot switch to a scratch user here: " << run->err; }();
        return true;
    }
    EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
    EXPECT_NE(run->out.find("[  PASSED  ] 1 test."), std::string::npos) << "the case did not run and pass as uid " << uid << ":\n"
                                                                        << run->out << run->err;
    return true;
}

} // namespace test_support
