#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace host {

// The asynchronous runtime: worker threads for asynchronous commands and a
// separate pool for blocking work. An exception escaping a task is a panic of
// that worker: logged, and the process goes on.
class Runtime {
public:
    explicit Runtime(size_t workers = 0, size_t blocking = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> task);
    // Runs `task` on a worker after `delay`.
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
    // Ends the workers (queued work is dropped) and joins their threads.
    void stop();

    // The underlying boost::asio::io_context, for host code that needs it
    // (runtime_asio.h has the typed accessor).
    void* native_context();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace host
