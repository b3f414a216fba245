#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace base {

// Threads that a module starts and its end (or a test) stops and joins.
// Each body gets the stop token of its thread; a body blocked on something
// else registers a stop callback that wakes it.
class StoppableThreads {
public:
    StoppableThreads() = default;
    StoppableThreads(const StoppableThreads&) = delete;
    StoppableThreads& operator=(const StoppableThreads&) = delete;
    ~StoppableThreads();

    // False when the thread could not be started. Finished threads are joined here.
    bool start(std::function<void(std::stop_token)> body);
    // Asks every thread to stop and joins it, also those that threads being
    // joined started meanwhile.
    void stop_all();

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex m_lock;
    std::list<Entry> m_threads;
};

} // namespace base
