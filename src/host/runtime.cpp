#include "host/runtime.h"

#include "host/panic.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace host {

namespace asio = boost::asio;

// The threads start with the first task of their kind, not with the
// runtime: a start-up that posts nothing yet does not create a dozen threads
// before its first window.
struct Runtime::Impl {
    asio::io_context workers_context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    size_t worker_count = 0;
    size_t blocking_count = 0;
    std::vector<std::thread> workers;
    std::optional<asio::thread_pool> blocking;
    std::mutex start_lock;
    std::atomic<bool> workers_started { false };
    std::atomic<bool> blocking_started { false };
    bool stopped = false;

    void start_workers()
    {
        std::lock_guard lock(start_lock);
        if (workers_started.load() || stopped)
            return;
        for (size_t i = 0; i < worker_count; ++i) {
            workers.emplace_back([this] {
                for (;;) {
                    try {
                        workers_context.run();
                        return;
                    } catch (...) {
                        // Tasks are guarded one by one; this only catches asio's own.
                        panic("runtime worker: unexpected exception");
                    }
                }
            });
        }
        workers_started.store(true);
    }

    // Null once the runtime has stopped.
    asio::thread_pool* blocking_pool()
    {
        if (blocking_started.load())
            return &*blocking;
        std::lock_guard lock(start_lock);
        if (stopped)
            return nullptr;
        if (!blocking)
            blocking.emplace(blocking_count);
        blocking_started.store(true);
        return &*blocking;
    }

    asio::io_context& workers_ready()
    {
        if (!workers_started.load())
            start_workers();
        return workers_context;
    }
};

Runtime::Runtime(size_t workers, size_t blocking)
    : m_impl(std::make_unique<Impl>())
{
    if (workers == 0)
        workers = std::max(2u, std::thread::hardware_concurrency());
    m_impl->worker_count = workers;
    m_impl->blocking_count = std::max<size_t>(blocking, 1);
    m_impl->guard.emplace(m_impl->workers_context.get_executor());
}

Runtime::~Runtime()
{
    stop();
}

void Runtime::spawn(std::function<void()> task)
{
    asio::post(m_impl->workers_ready(), [task = std::move(task)] { run_guarded(task, "async task"); });
}

void Runtime::spawn_blocking(std::function<void()> task)
{
    // After the stop, as a stopped pool would, the task is dropped.
    if (auto* pool = m_impl->blocking_pool())
        asio::post(*pool, [task = std::move(task)] { run_guarded(task, "blocking task"); });
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task)
{
    auto timer = std::make_shared<asio::steady_timer>(m_impl->workers_ready(), delay);
    timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& error) {
        if (!error)
            run_guarded(task, "timer task");
    });
}

void Runtime::stop()
{
    {
        std::lock_guard lock(m_impl->start_lock);
        if (m_impl->stopped)
            return;
        m_impl->stopped = true;
    }
    m_impl->guard.reset();
    m_impl->workers_context.stop();
    for (auto& worker : m_impl->workers)
        if (worker.joinable())
            worker.join();
    if (m_impl->blocking) {
        m_impl->blocking->stop();
        m_impl->blocking->join();
    }
}

void* Runtime::native_context()
{
    return &m_impl->workers_ready();
}

} // namespace host
