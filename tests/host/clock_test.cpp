/*
 * Checks that timers run when due, in order of their deadlines, and are dropped along with the
 * clock or application that holds them. The tests move the manual clock by hand with advance and
 * so can name the exact millisecond, while the system clock runs its callbacks on another thread,
 * and results come back through promises or recorded waits. Callbacks capture test locals by
 * reference, so those locals must be alive whenever a callback can run.
 */
#include "../support/test_app.h"
#include "host/app.h"
#include "host/clock.h"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ManualClock, advance_runs_due_timers_earliest_first_including_ones_they_schedule)
{
    host::ManualClock clock(1000);
    std::string order;
    clock.call_after(std::chrono::milliseconds(300), [&] { order += "c"; });
    clock.call_after(std::chrono::milliseconds(100), [&] {
        order += "a";
        clock.call_after(std::chrono::milliseconds(50), [&] { order += "b"; });
        clock.call_after(std::chrono::milliseconds(500), [&] { order += "late"; });
    });
    clock.call_after(std::chrono::milliseconds(300), [&] { order += "d"; });
    // The earliest timer is due at 1100, so stopping at 1099 runs nothing. The next 201 ms end
    // exactly at 1300: a runs at 1100, b at 1150 because its 50 ms count from a's own time, then c
    // and d, both due at 1300, in the order they were added. The late one falls at 1600 and stays
    // pending.
    clock.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(order, "");
    clock.advance(std::chrono::milliseconds(201));
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(clock.pending_timers(), 1u);
    EXPECT_EQ(clock.now_ms(), 1300u);
}

TEST(SystemClock, timers_run_on_a_thread_of_the_clock)
{
    host::SystemClock clock;
    std::promise<std::thread::id> ran;
    clock.call_after(std::chrono::milliseconds(0), [&] { ran.set_value(std::this_thread::get_id()); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

// The timer thread's waits as the clock reports them: the test waits on each
// report, never on time. Made before the clock, so it outlives the thread.
class ClockWaits {
public:
    // Called before the first timer is set, so that index 0 is the wait for that timer.
    void watch(host::SystemClock& clock)
    {
        clock.on_wait([this](std::chrono::steady_clock::time_point until) {
            std::lock_guard lock(m_lock);
            m_waits.push_back(until);
            m_changed.notify_all();
        });
    }

    // The deadline of the first wait after `count` waits, once the thread is in it.
    std::optional<std::chrono::steady_clock::time_point> wait_number(size_t count)
    {
        // The count is a zero-based index: 0 returns as soon as one wait is recorded, even if it
        // was recorded before this call.
        std::unique_lock lock(m_lock);
        // A bound for the failure only: a woken thread reports at once.
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_waits.size() > count; }))
            return std::nullopt;
        return m_waits[count];
    }

private:
    // Guards m_waits, which the clock's thread appends to while the test's thread reads it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::chrono::steady_clock::time_point> m_waits;
};

TEST(SystemClock, a_waiting_thread_takes_up_every_earlier_deadline)
{
    // Slices as long as the first timer: only a wake can end a wait early.
    ClockWaits waits;
    host::SystemClock clock(std::chrono::hours(2));
    waits.watch(clock);
    clock.call_after(std::chrono::hours(1), [] {});
    auto first = waits.wait_number(0);
    ASSERT_TRUE(first);

    // Taken before the timer is set, so the new deadline cannot be earlier than this plus 30
    // minutes.
    auto before = std::chrono::steady_clock::now();
    clock.call_after(std::chrono::minutes(30), [] {});
    auto second = waits.wait_number(1);
    ASSERT_TRUE(second) << "the waiting thread never saw the earlier timer";
    EXPECT_LT(*second, *first);
    EXPECT_GE(*second, before + std::chrono::minutes(30));

    std::promise<void> ran;
    clock.call_after(std::chrono::milliseconds(0), [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a timer already due waited for the slice to end";
}

TEST(SystemClock, pending_timers_are_dropped_when_the_clock_goes)
{
    bool ran = false;
    {
        host::SystemClock clock;
        clock.call_after(std::chrono::hours(1), [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

TEST(AppTimers, work_scheduled_by_an_application_is_dropped_once_it_is_gone)
{
    // The test keeps its own share of the clock, so it can still advance it after the application
    // is destroyed.
    auto clock = std::make_shared<host::ManualClock>(0);
    int ran = 0;
    {
        test_support::TestAppOptions options;
        options.monitors = std::vector<host::Monitor> {};
        options.clock = clock;
        auto app = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(app.has_value()) << app.error();
        (*app)->after(std::chrono::milliseconds(100), [&] { ++ran; });
        (*app)->after(std::chrono::milliseconds(500), [&] { ++ran; });
        clock->advance(std::chrono::milliseconds(100));
        EXPECT_EQ(ran, 1);
    }
    clock->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(ran, 1);
}

} // namespace
