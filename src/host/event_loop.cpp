#include "host/event_loop.h"

#include "host/panic.h"

#include <atomic>
#include <glib.h>
#include <mutex>
#include <vector>

namespace host {

namespace {

// Posted work waits here in order; one source runs what has gathered on each
// turn of the loop, so a burst of posts wakes the loop once.
struct PostQueue {
    std::mutex lock;
    std::vector<std::function<void()>> work;
    // The loop thread's alone: its last batch, emptied, whose room the queue
    // takes on the next turn, so that posts to a loop at rest allocate nothing.
    std::vector<std::function<void()>> spare;
    std::atomic<bool> queued { false };
    // The loop is running what it took from the queue and looks at the
    // queue again before it next waits, so a post needs no wake-up.
    std::atomic<bool> dispatching { false };
};

} // namespace

struct EventLoop::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::atomic<bool> running { false };
    std::atomic<bool> ended { false };
    std::atomic<bool> sealed { false };
    // Written by run() while other threads post.
    std::atomic<std::thread::id> loop_thread;
    GSource* source = nullptr;
    PostQueue posted;
};

namespace {

struct QueueSource {
    GSource source;
    PostQueue* posted;
};

PostQueue& queue_of(GSource* source)
{
    return *reinterpret_cast<QueueSource*>(source)->posted;
}

gboolean queue_prepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    auto& posted = queue_of(source);
    // Cleared before the queue is looked at, both sequentially consistent:
    // a post either is seen here or sees the flag clear and wakes the loop.
    posted.dispatching.store(false);
    return posted.queued.load();
}

gboolean queue_check(GSource* source)
{
    return queue_of(source).queued.load();
}

void run_posted(std::function<void()>& work)
{
    // An exception escaping work on the loop's thread is a panic of the main
    // thread, which ends the process.
    try {
        work();
    } catch (const std::exception& exception) {
        fatal(std::string("event loop: ") + exception.what());
    } catch (...) {
        fatal("event loop: unknown exception");
    }
}

gboolean queue_dispatch(GSource* source, GSourceFunc, gpointer)
{
    auto& posted = queue_of(source);
    std::vector<std::function<void()>> batch;
    posted.dispatching.store(true);
    {
        std::lock_guard lock(posted.lock);
        batch.swap(posted.work);
        posted.work.swap(posted.spare);
        posted.queued.store(false);
    }
    // What this work posts waits for the next turn: never inline.
    for (auto& work : batch)
        run_posted(work);
    // A burst's room is not kept.
    constexpr size_t kept_room = 64;
    if (batch.capacity() <= kept_room) {
        batch.clear();
        posted.spare.swap(batch);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs QUEUE_FUNCS = { queue_prepare, queue_check, queue_dispatch, nullptr, nullptr, nullptr };

} // namespace

EventLoop::EventLoop()
    : m_impl(new Impl)
{
    m_impl->context = g_main_context_default();
    g_main_context_ref(m_impl->context);
    m_impl->loop = g_main_loop_new(m_impl->context, FALSE);
    m_impl->loop_thread = std::this_thread::get_id();
    m_impl->source = g_source_new(&QUEUE_FUNCS, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(m_impl->source)->posted = &m_impl->posted;
    g_source_set_priority(m_impl->source, G_PRIORITY_DEFAULT);
    g_source_attach(m_impl->source, m_impl->context);
}

EventLoop::~EventLoop()
{
    g_source_destroy(m_impl->source);
    g_source_unref(m_impl->source);
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
    delete m_impl;
}

bool EventLoop::post(std::function<void()> work)
{
    if (m_impl->ended.load() || m_impl->sealed.load())
        return false;
    bool first;
    {
        std::lock_guard lock(m_impl->posted.lock);
        first = m_impl->posted.work.empty();
        m_impl->posted.work.push_back(std::move(work));
        m_impl->posted.queued.store(true);
    }
    // The loop's own thread looks at the queue before it next waits, and so
    // does a loop still running its last batch.
    if (first && !m_impl->posted.dispatching.load() && !is_loop_thread())
        g_main_context_wakeup(m_impl->context);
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
    return std::this_thread::get_id() == m_impl->loop_thread.load();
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
