#include "host/event_loop.h"

#include "host/panic.h"

#include <atomic>
#include <glib.h>
#include <mutex>

namespace host {

struct EventLoop::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::atomic<bool> running { false };
    std::atomic<bool> ended { false };
    std::atomic<bool> sealed { false };
    std::thread::id loop_thread;
};

namespace {

struct PostedWork {
    std::function<void()> work;
};

gboolean run_posted(gpointer data)
{
    auto* posted = static_cast<PostedWork*>(data);
    // An exception escaping work on the loop's thread is a panic of the main
    // thread, which ends the process.
    try {
        posted->work();
    } catch (const std::exception& exception) {
        fatal(std::string("event loop: ") + exception.what());
    } catch (...) {
        fatal("event loop: unknown exception");
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data)
{
    delete static_cast<PostedWork*>(data);
}

} // namespace

EventLoop::EventLoop()
    : m_impl(new Impl)
{
    m_impl->context = g_main_context_default();
    g_main_context_ref(m_impl->context);
    m_impl->loop = g_main_loop_new(m_impl->context, FALSE);
    m_impl->loop_thread = std::this_thread::get_id();
}

EventLoop::~EventLoop()
{
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
    delete m_impl;
}

bool EventLoop::post(std::function<void()> work)
{
    if (m_impl->ended.load() || m_impl->sealed.load())
        return false;
    auto* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted, new PostedWork { std::move(work) }, free_posted);
    g_source_attach(source, m_impl->context);
    g_source_unref(source);
    return true;
}

void EventLoop::invoke(std::function<void()> work)
{
    if (is_loop_thread()) {
        work();
        return;
    }
    post(std::move(work));
}

void EventLoop::seal()
{
    m_impl->sealed.store(true);
}

bool EventLoop::sealed() const
{
    return m_impl->sealed.load();
}

bool EventLoop::is_loop_thread() const
{
    return std::this_thread::get_id() == m_impl->loop_thread;
}

void EventLoop::run()
{
    m_impl->loop_thread = std::this_thread::get_id();
    m_impl->running.store(true);
    g_main_loop_run(m_impl->loop);
    m_impl->running.store(false);
    m_impl->ended.store(true);
}

void EventLoop::quit()
{
    g_main_loop_quit(m_impl->loop);
}

void EventLoop::drain()
{
    for (int round = 0; round < 100'000 && g_main_context_pending(m_impl->context); ++round)
        g_main_context_iteration(m_impl->context, FALSE);
}

bool EventLoop::running() const
{
    return m_impl->running.load();
}

bool EventLoop::ended() const
{
    return m_impl->ended.load();
}

} // namespace host
