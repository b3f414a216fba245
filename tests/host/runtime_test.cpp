#include "host/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;

// Tasks that each wait until `count` of them run at once: they finish only
// when the pool gave each its own thread.
struct Gathering {
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    int met = 0;

    void arrive_and_wait(int count)
    {
        std::unique_lock held(lock);
        ++arrived;
        changed.notify_all();
        if (changed.wait_for(held, patience, [&] { return arrived >= count; }))
            ++met;
    }
};

bool settles_to(const host::Runtime& runtime, size_t threads)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (runtime.thread_count() != threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return runtime.thread_count() == threads;
}

TEST(Runtime, a_burst_raises_the_threads_and_they_settle_back)
{
    host::Runtime runtime(4, 3, 20ms);
    EXPECT_EQ(runtime.thread_count(), 0u) << "no thread before the first task";
    for (int burst = 0; burst < 2; ++burst) {
        SCOPED_TRACE(burst);
        Gathering workers;
        Gathering blocking;
        std::promise<void> all_done;
        std::atomic<int> left = 7;
        auto finish = [&] {
            if (--left == 0)
                all_done.set_value();
        };
        for (int index = 0; index < 4; ++index)
            runtime.spawn([&] { workers.arrive_and_wait(4), finish(); });
        for (int index = 0; index < 3; ++index)
            runtime.spawn_blocking([&] { blocking.arrive_and_wait(3), finish(); });
        ASSERT_EQ(all_done.get_future().wait_for(patience), std::future_status::ready);
        EXPECT_EQ(workers.met, 4);
        EXPECT_EQ(blocking.met, 3);
        // One worker stays for the timers.
        EXPECT_TRUE(settles_to(runtime, 1)) << runtime.thread_count() << " threads";
    }
    std::promise<void> fired;
    runtime.spawn_after(5ms, [&] { fired.set_value(); });
    EXPECT_EQ(fired.get_future().wait_for(patience), std::future_status::ready);
}

// Threads leave while tasks keep coming: none is left without a thread.
TEST(Runtime, a_task_posted_as_a_thread_leaves_still_runs)
{
    host::Runtime runtime(2, 2, 1ms);
    for (int index = 0; index < 300; ++index) {
        std::promise<void> ran;
        if (index % 2 == 0)
            runtime.spawn_blocking([&] { ran.set_value(); });
        else
            runtime.spawn([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(patience), std::future_status::ready) << index;
    }
    runtime.stop();
    EXPECT_EQ(runtime.thread_count(), 0u);
}

// Threads that left on their own are over before the pool goes: under
// ThreadSanitizer, one still telling the pool it ended races its end.
TEST(Runtime, goes_away_after_its_threads_left)
{
    for (int round = 0; round < 20; ++round) {
        host::Runtime runtime(1, 2, 1ms);
        std::promise<void> ran;
        runtime.spawn_blocking([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(patience), std::future_status::ready) << round;
        ASSERT_TRUE(settles_to(runtime, 0)) << runtime.thread_count() << " threads";
    }
}

// A task posted while another is being taken up gets a thread of its own:
// the first waits for the second, so sharing one thread would stall both.
TEST(Runtime, a_task_posted_while_another_starts_gets_its_own_thread)
{
    host::Runtime runtime(2, 1, 1ms);
    for (int round = 0; round < 3000; ++round) {
        std::promise<void> second_ran;
        std::shared_future<void> second = second_ran.get_future().share();
        std::promise<bool> first_saw;
        runtime.spawn([&, second] { first_saw.set_value(second.wait_for(patience) == std::future_status::ready); });
        runtime.spawn([&] { second_ran.set_value(); });
        ASSERT_TRUE(first_saw.get_future().get()) << "round " << round;
        while (runtime.thread_count() > 1)
            std::this_thread::yield();
    }
}

} // namespace
