#include "host/event_loop.h"

#include <atomic>
#include <gtest/gtest.h>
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

} // namespace
