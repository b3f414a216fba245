#pragma once

#include "host/clock.h"
#include "web/watchers.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web_test {

// A watcher environment on a manual clock that records what the thread
// emits and notifies; tests wait on those records, never on time.
class WatchRecorder {
public:
    struct Emitted {
        std::string label;
        std::string event;
        host::Json payload;
    };
    struct Notice {
        std::string tag;
        std::string title;
        std::string body;
    };

    WatchRecorder()
        : m_clock(std::make_shared<host::ManualClock>(1'700'000'000'000))
    {
    }

    web::WatchEnvironment environment(uint8_t locale = 0)
    {
        web::WatchEnvironment environment;
        environment.clock = m_clock;
        environment.exit_sealed = [] { return false; };
        environment.emit = [this](const std::string& event, const host::Json& payload) { return record({ "", event, payload }); };
        environment.emit_to = [this](const std::string& label, const std::string& event, const host::Json& payload) {
            return record({ label, event, payload });
        };
        environment.notify = [this](const std::string& tag, const std::string& title, const std::string& body) {
            std::lock_guard guard(m_lock);
            m_notices.push_back({ tag, title, body });
        };
        environment.locale = [locale] { return locale; };
        // Short slices, so a thread sees the manual clock move at once.
        environment.slice = std::chrono::milliseconds(2);
        return environment;
    }

    host::ManualClock& clock() { return *m_clock; }

    // Waits for the thread's n-th wait to begin, then moves the clock on.
    static void advance_after_wait(web::WatcherGeneration& state, uint64_t wait, host::ManualClock& clock, std::chrono::milliseconds by)
    {
        std::unique_lock lock(state.lock);
        ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(20), [&] { return state.waits >= wait; })) << "no wait " << wait;
        lock.unlock();
        clock.advance(by);
    }

    static void wait_threads_gone(web::WatcherGeneration& state)
    {
        std::unique_lock lock(state.lock);
        ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(20), [&] { return state.threads == 0; }));
    }

    // Waits until `count` events arrived and answers them.
    std::vector<Emitted> events(size_t count)
    {
        std::unique_lock lock(m_lock);
        EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= count; }))
            << "only " << m_events.size() << " events";
        return m_events;
    }

    std::vector<Notice> notices()
    {
        std::lock_guard guard(m_lock);
        return m_notices;
    }

    // The next `count` events are not delivered: each is noted as an attempt and refused.
    void refuse_next(size_t count)
    {
        std::lock_guard guard(m_lock);
        m_refusals += count;
    }

    // Waits until `count` deliveries were refused.
    void wait_refused(size_t count)
    {
        std::unique_lock lock(m_lock);
        EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_refused >= count; }))
            << "only " << m_refused << " refused";
    }

private:
    web::WatchEnvironment::Delivery record(Emitted emitted)
    {
        bool refused = false;
        {
            std::lock_guard guard(m_lock);
            refused = m_refusals > 0;
            if (refused) {
                --m_refusals;
                ++m_refused;
            } else {
                m_events.push_back(std::move(emitted));
            }
        }
        m_changed.notify_all();
        if (refused)
            return tl::unexpected(std::string("no window"));
        return {};
    }

    std::shared_ptr<host::ManualClock> m_clock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Emitted> m_events;
    std::vector<Notice> m_notices;
    size_t m_refusals = 0;
    size_t m_refused = 0;
};

} // namespace web_test
