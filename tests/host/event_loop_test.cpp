#include "host/event_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Bursts from several threads at once: every piece runs on the loop's
// thread, each thread's in the order posted, and what work posts runs after
// it, never inside it.
TEST(EventLoop, bursts_from_other_threads_run_on_the_loop_in_order)
{
    constexpr int POSTERS = 4;
    constexpr int EACH = 500;
    host::EventLoop loop;
    std::vector<std::vector<int>> seen(POSTERS);
    std::atomic<int> left { POSTERS * EACH };
    bool off_the_loop = false;
    bool nested_inline = false;
    bool last_returned = false;
    {
        std::vector<std::jthread> posters;
        for (int poster = 0; poster < POSTERS; ++poster) {
            posters.emplace_back([&, poster] {
                for (int n = 0; n < EACH; ++n) {
                    EXPECT_TRUE(loop.post([&, poster, n] {
                        off_the_loop = off_the_loop || !loop.is_loop_thread();
                        seen[poster].push_back(n);
                        if (--left > 0)
                            return;
                        loop.post([&] {
                            nested_inline = !last_returned;
                            loop.quit();
                        });
                        last_returned = true;
                    }));
                }
            });
        }
        loop.run();
    }
    EXPECT_FALSE(off_the_loop);
    EXPECT_FALSE(nested_inline);
    for (int poster = 0; poster < POSTERS; ++poster) {
        SCOPED_TRACE(poster);
        ASSERT_EQ(seen[poster].size(), static_cast<size_t>(EACH));
        for (int n = 0; n < EACH; ++n)
            EXPECT_EQ(seen[poster][n], n);
    }
    // Once the loop has ended nothing more is taken.
    EXPECT_FALSE(loop.post([] {}));
}

// A post that lands while the loop runs its last batch wakes nothing: the
// loop must still find it before it waits, with nothing else to wake it.
TEST(EventLoop, work_posted_while_a_batch_runs_is_run_without_a_wake)
{
    host::EventLoop loop;
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool posted = false;
    bool ran_after = false;
    bool timed_out = false;
    std::jthread poster([&](std::stop_token stop) {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return inside; });
        loop.post([&] {
            {
                std::lock_guard after(lock);
                ran_after = true;
            }
            changed.notify_all();
            loop.quit();
        });
        posted = true;
        changed.notify_all();
        // The guard: a lost post leaves the loop asleep, and this ends it.
        if (!changed.wait_for(held, std::chrono::seconds(10), [&] { return ran_after || stop.stop_requested(); })) {
            timed_out = true;
            loop.quit();
        }
    });
    loop.post([&] {
        std::unique_lock held(lock);
        inside = true;
        changed.notify_all();
        changed.wait(held, [&] { return posted; });
    });
    loop.run();
    {
        std::lock_guard held(lock);
        changed.notify_all();
    }
    EXPECT_TRUE(ran_after);
    EXPECT_FALSE(timed_out);
}

} // namespace
