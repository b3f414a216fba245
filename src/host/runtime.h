#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace host {

// The asynchronous runtime: worker threads for asynchronous commands and a
// separate pool for blocking work. An exception escaping a task is a panic of
// that worker: logged, and the process goes on. Each pool starts threads as
// tasks need them, up to its count (workers: 0 for one per processor), and a
// thread that found no task for `linger` ends, down to one worker (for the
// timers) and no blocking thread.
class Runtime {
public:
    explicit Runtime(size_t workers = 0, size_t blocking = 4, std::chrono::milliseconds linger = std::chrono::seconds(5));
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> task);
    // Runs `task` on a worker after `delay`.
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
    // Ends the workers (queued work is dropped) and waits for their threads.
    void stop();
    // The threads of both pools now.
    size_t thread_count() const;

    // The underlying boost::asio::io_context, for host code that needs it
    // (runtime_asio.h has the typed accessor).
    void* native_context();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace host
