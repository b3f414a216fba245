#include "host/runtime.h"

#include "host/panic.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace host {

namespace asio = boost::asio;

namespace {

// Threads that start as tasks need them, up to `max`, and leave after a
// while without work, down to `min`: a burst of calls raises the count, and
// the count settles back once the burst is over. Nothing starts a thread
// before the first task, so a start-up that posts nothing yet creates none.
class ElasticPool {
public:
    ElasticPool(size_t min, size_t max, std::chrono::milliseconds linger)
        : m_min(min)
        , m_max(std::max<size_t>(max, 1))
        , m_linger(linger)
    {
    }

    ~ElasticPool() { stop(); }

    // The pool's context with at least one thread running it, for timers
    // and other waits that are no counted task.
    asio::io_context& running_context()
    {
        std::lock_guard lock(m_lock);
        if (!m_stopped && m_alive == 0)
            start_thread_locked();
        return m_context;
    }

    void post(std::function<void()> task, std::string_view where)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stopped)
                return;
            ++m_pending;
            // Every task waiting has a thread that is not busy, or one starts.
            if (m_alive - m_running < m_pending && m_alive < m_max)
                start_thread_locked();
        }
        asio::post(m_context, [this, task = std::move(task), where] {
            {
                // From waiting to busy at once: a task counted as neither
                // would let a newcomer wait behind it with no thread started.
                std::lock_guard lock(m_lock);
                --m_pending;
                ++m_running;
            }
            run_busy(task, where);
        });
    }

    // Runs a task of the pool's, counted as busy meanwhile (a timer's too).
    void run_counted(const std::function<void()>& task, std::string_view where)
    {
        {
            std::lock_guard lock(m_lock);
            ++m_running;
        }
        run_busy(task, where);
    }

    // Queued work is dropped; returns once every thread has ended.
    void stop()
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stopped)
                return;
            m_stopped = true;
        }
        m_guard.reset();
        m_context.stop();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_lock);
            threads = std::move(m_finished);
            for (auto& [id, thread] : m_threads)
                threads.push_back(std::move(thread));
            m_threads.clear();
        }
        // Joined, not waited on: a thread still unwinds after it counted
        // itself out, and the pool must outlive that.
        for (auto& thread : threads) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

    size_t threads() const
    {
        std::lock_guard lock(m_lock);
        return m_alive;
    }

private:
    // Runs a task already counted as busy, and counts it done.
    void run_busy(const std::function<void()>& task, std::string_view where)
    {
        run_guarded(task, where);
        std::lock_guard lock(m_lock);
        --m_running;
    }

    void start_thread_locked()
    {
        // Threads that left are done or nearly: joined here, so their
        // handles do not pile up.
        for (auto& thread : m_finished)
            thread.join();
        m_finished.clear();
        std::thread thread([this] { run_thread(); });
        auto id = thread.get_id();
        m_threads.emplace(id, std::move(thread));
        ++m_alive;
    }

    void run_thread()
    {
        for (;;) {
            size_t ran = 0;
            try {
                ran = m_context.run_one_for(m_linger);
            } catch (...) {
                // Tasks are guarded one by one; this only catches asio's own.
                panic("runtime worker: unexpected exception");
                ran = 1;
            }
            std::unique_lock lock(m_lock);
            bool leave = m_stopped || (ran == 0 && m_pending == 0 && m_alive > m_min);
            if (!leave)
                continue;
            --m_alive;
            // Its handle waits for the next start or the stop to join it
            // (the stop may have taken it already).
            if (auto own = m_threads.find(std::this_thread::get_id()); own != m_threads.end()) {
                m_finished.push_back(std::move(own->second));
                m_threads.erase(own);
            }
            return;
        }
    }

    asio::io_context m_context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_guard { m_context.get_executor() };
    const size_t m_min;
    const size_t m_max;
    const std::chrono::milliseconds m_linger;
    mutable std::mutex m_lock;
    // The running threads by id, and those that left, not yet joined.
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread> m_finished;
    size_t m_alive = 0;
    size_t m_running = 0;
    size_t m_pending = 0;
    bool m_stopped = false;
};

} // namespace

struct Runtime::Impl {
    Impl(size_t worker_count, size_t blocking_count, std::chrono::milliseconds linger)
        // One worker stays for the timers once any has started.
        : workers(1, worker_count, linger)
        , blocking(0, blocking_count, linger)
    {
    }

    ElasticPool workers;
    ElasticPool blocking;
};

Runtime::Runtime(size_t workers, size_t blocking, std::chrono::milliseconds linger)
{
    if (workers == 0)
        workers = std::max(2u, std::thread::hardware_concurrency());
    m_impl = std::make_unique<Impl>(workers, std::max<size_t>(blocking, 1), linger);
}

Runtime::~Runtime()
{
    stop();
}

void Runtime::spawn(std::function<void()> task)
{
    m_impl->workers.post(std::move(task), "async task");
}

void Runtime::spawn_blocking(std::function<void()> task)
{
    // After the stop, as a stopped pool would, the task is dropped.
    m_impl->blocking.post(std::move(task), "blocking task");
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task)
{
    auto timer = std::make_shared<asio::steady_timer>(m_impl->workers.running_context(), delay);
    timer->async_wait([timer, pool = &m_impl->workers, task = std::move(task)](const boost::system::error_code& error) {
        if (!error)
            pool->run_counted(task, "timer task");
    });
}

void Runtime::stop()
{
    m_impl->workers.stop();
    m_impl->blocking.stop();
}

size_t Runtime::thread_count() const
{
    return m_impl->workers.threads() + m_impl->blocking.threads();
}

void* Runtime::native_context()
{
    return &m_impl->workers.running_context();
}

} // namespace host
