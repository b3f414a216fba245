#pragma once

#include "../shell/test_folders.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

// A fresh folder for the files a kill loop writes, removed afterwards. It is
// on a memory file system when there is one: a SIGKILL tests what the
// process leaves behind, not the disk, and a flush to a busy disk would make
// every round as slow as the disk (a process inside fsync cannot be killed).
inline std::filesystem::path kill_loop_base()
{
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
}

class KillLoopFolder : public shell_test::TempFolder {
public:
    KillLoopFolder()
        : TempFolder("trovane-kill-loop-", kill_loop_base())
    {
    }
};

inline constexpr int FIRST_WRITE_TIMEOUT_MS = 60'000;

// True while every other thread of this process sleeps in the kernel (state
// S: a poll, an epoll or a condition variable). A thread that is running or
// runnable may hold a lock, the allocator's among them, and a child forked
// then inherits that lock held by nobody and hangs on its first allocation.
inline bool other_threads_sleep()
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == std::to_string(::gettid()))
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'S')
            return false;
    }
    return true;
}

// Waits, a few seconds at most, until the other threads have slept across
// two looks in a row, so that the fork does not catch one of them mid-work
// (a thread still starting when a fixture has just built the app).
inline void wait_for_sleeping_threads()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quiet_looks = 0;
    while (quiet_looks < 2 && std::chrono::steady_clock::now() < until) {
        quiet_looks = other_threads_sleep() ? quiet_looks + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct KillLoopOptions {
    int rounds = 60;
    // Each kill lands at a random moment below this after the child's first write.
    std::chrono::microseconds longest_delay { 4000 };
};

// Forks a child that calls `write_once(0)`, `write_once(1)`, … without end,
// SIGKILLs it at a random moment after its first write, reaps it and asks `check` about the files
// it was writing (an error text, or nothing when they are sound); `rounds`
// times over. The child only writes, so a writer that leaves a cut or empty
// file at any instant fails here.
inline ::testing::AssertionResult survives_kill_loop(const std::function<void(uint64_t iteration)>& write_once,
    const std::function<std::optional<std::string>()>& check, KillLoopOptions options = {})
{
    uint32_t seed = std::random_device {}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> delay(0, options.longest_delay.count());
    uint64_t first_iteration = 0;
    for (int round = 0; round < options.rounds; ++round) {
        wait_for_sleeping_threads();
        int started[2];
        if (::pipe(started) != 0)
            return ::testing::AssertionFailure() << "pipe failed";
        pid_t child = ::fork();
        if (child < 0)
            return ::testing::AssertionFailure() << "fork failed";
        if (child == 0) {
            // The kill's moment is counted from the end of the first write, so
            // a slow start (a loaded machine, a sanitizer's fork) cannot use
            // up the whole delay before the writer has begun.
            ::close(started[0]);
            write_once(first_iteration);
            char byte = 1;
            (void)!::write(started[1], &byte, 1);
            for (uint64_t iteration = first_iteration + 1;; ++iteration)
                write_once(iteration);
        }
        ::close(started[1]);
        // A writer that never finishes its first write (stuck in a lock it
        // inherited mid-use from another thread) fails the test, not hangs it.
        pollfd ready { started[0], POLLIN, 0 };
        bool began = ::poll(&ready, 1, FIRST_WRITE_TIMEOUT_MS) == 1 && (ready.revents & POLLIN) != 0;
        char byte = 0;
        if (began)
            began = ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
        if (!began) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return ::testing::AssertionFailure()
                << "the writer did not finish its first write within " << FIRST_WRITE_TIMEOUT_MS / 1000 << " s in round " << round;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFSIGNALED(status))
            return ::testing::AssertionFailure() << "the writer ended by itself in round " << round;
        if (auto failure = check())
            return ::testing::AssertionFailure() << "round " << round << " (seed " << seed << "): " << *failure;
        // Later rounds go on from other contents, so "old" differs from "new".
        first_iteration += 1000;
    }
    return ::testing::AssertionSuccess();
}

} // namespace test_support
