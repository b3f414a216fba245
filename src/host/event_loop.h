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
    // thread; work posted once the loop is sealed or ended is dropped
    // (answers false).
    bool post(std::function<void()> work);
    // Runs `work` at once when called on the loop's thread, else posts it.
    void invoke(std::function<void()> work);

    // Once the exit is sealed nothing more is posted; work posted before
    // still runs. Any thread; there is no unsealing.
    void seal();
    bool sealed() const;

    bool is_loop_thread() const;
    // Blocks the calling thread, which becomes the loop's thread, until quit.
    void run();
    void quit();
    bool running() const;
    // The loop ran and returned.
    bool ended() const;
    // Runs work still pending after the loop ended; on the loop's thread.
    void drain();

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace host
