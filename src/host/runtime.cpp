#include "host/runtime.h"

#include "host/panic.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace host {

namespace asio = boost::asio;

struct Runtime::Impl {
    asio::io_context workers_context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> workers;
    asio::thread_pool blocking;
    bool stopped = false;

    explicit Impl(size_t blocking_threads)
        : blocking(blocking_threads)
    {
    }
};

Runtime::Runtime(size_t workers, size_t blocking)
    : m_impl(std::make_unique<Impl>(std::max<size_t>(blocking, 1)))
{
    if (workers == 0)
        workers = std::max(2u, std::thread::hardware_concurrency());
    m_impl->guard.emplace(m_impl->workers_context.get_executor());
    for (size_t i = 0; i < workers; ++i) {
        m_impl->workers.emplace_back([this] {
            for (;;) {
                try {
                    m_impl->workers_context.run();
                    return;
                } catch (...) {
                    // Tasks are guarded one by one; this only catches asio's own.
                    panic("runtime worker: unexpected exception");
                }
            }
        });
    }
}

Runtime::~Runtime()
{
    stop();
}

void Runtime::spawn(std::function<void()> task)
{
    asio::post(m_impl->workers_context, [task = std::move(task)] { run_guarded(task, "async task"); });
}

void Runtime::spawn_blocking(std::function<void()> task)
{
    asio::post(m_impl->blocking, [task = std::move(task)] { run_guarded(task, "blocking task"); });
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task)
{
    auto timer = std::make_shared<asio::steady_timer>(m_impl->workers_context, delay);
    timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& error) {
        if (!error)
            run_guarded(task, "timer task");
    });
}

void Runtime::stop()
{
    if (m_impl->stopped)
        return;
    m_impl->stopped = true;
    m_impl->guard.reset();
    m_impl->workers_context.stop();
    for (auto& worker : m_impl->workers)
        if (worker.joinable())
            worker.join();
    m_impl->blocking.stop();
    m_impl->blocking.join();
}

void* Runtime::native_context()
{
    return &m_impl->workers_context;
}

} // namespace host
