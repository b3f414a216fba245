#pragma once

#include <functional>
#include <thread>

namespace host {

// The GLib main loop on the main thread: window, tray and hotkey events and
// the synchronous commands run here.
class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `work` on the loop's thread, later (never inline). Safe from any
    // thread; work posted after the loop ended is dropped (answers false).
    bool post(std::function<void()> work);
    // Runs `work` at once when called on the loop's thread, else posts it.
    void invoke(std::function<void()> work);

    bool is_loop_thread() const;
    // Blocks the calling thread, which becomes the loop's thread, until quit.
    void run();
    void quit();
    bool running() const;
    // Runs work still pending after the loop ended; on the loop's thread.
    void drain();

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace host
