#include "base/stoppable_threads.h"

#include <system_error>

namespace base {

StoppableThreads::~StoppableThreads()
{
    stop_all();
}

bool StoppableThreads::start(std::function<void(std::stop_token)> body)
{
    std::lock_guard guard(m_lock);
    m_threads.remove_if([](const Entry& entry) { return entry.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::jthread thread([body = std::move(body), finished](std::stop_token stop) {
            body(std::move(stop));
            finished->store(true);
        });
        m_threads.push_back({ std::move(thread), finished });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StoppableThreads::stop_all()
{
    for (;;) {
        std::list<Entry> threads;
        {
            std::lock_guard guard(m_lock);
            threads.swap(m_threads);
        }
        if (threads.empty())
            return;
        for (auto& entry : threads)
            entry.thread.request_stop();
        // Destroying a std::jthread joins it.
    }
}

} // namespace base
