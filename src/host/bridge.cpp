#include "host/bridge.h"

#include "base/json_writer.h"
#include "base/url.h"
#include "host/bridge_session.h"
#include "host/log.h"
#include "platform/descriptor_limit.h"
#include "platform/digests.h"
#include "platform/random.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

namespace bridge_detail {

namespace {

constexpr size_t token_bytes = 32;
// One thread serves every connection: a request's own work is a parse and a
// post to the loop, and with a single thread the io context hands work over
// without waking a second one (no futex traffic per request).
constexpr int thread_count = 1;
// Connections run on the io context itself, without a strand of their own:
// what serialises each one's handlers is that single thread.
static_assert(thread_count == 1, "connections need strands to be served by more than one io thread");
// How long stop() lets connections wind down before abandoning their work.
constexpr auto stop_grace = std::chrono::seconds(5);
constexpr auto accept_retry_delay = std::chrono::milliseconds(100);

// Two hex digits per byte give 64 characters, and the zero padding (10 becomes "0a") keeps the
// length fixed. An empty string means that no random bytes were available.
std::string make_token()
{
    std::array<unsigned char, token_bytes> bytes {};
    if (!platform::fill_random(bytes))
        return {};
    std::string token;
    token.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes)
        token += fmt::format("{:02x}", byte);
    return token;
}

std::string ready_frame(const std::string& label)
{
    OrderedJson frame { { "event", "trovane:bridge-ready" }, { "payload", { { "label", label } } } };
    return base::write_json(frame);
}

// Asio opens and accepts sockets without FD_CLOEXEC; no program we start
// may hold the bridge's sockets.
void close_on_exec(int descriptor)
{
    // Adds the flag to those already set; when they cannot be read, the descriptor is left as it
    // is.
    int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

// Out of descriptors, in the process or the system, or of the memory for a socket.
bool out_of_descriptors(const beast::error_code& error)
{
    // Asio names the process limit (no_descriptors) but not the system-wide one, so ENFILE is
    // built by hand.
    return error == net::error::no_descriptors || error == net::error::no_buffer_space || error == net::error::no_memory
        || error == beast::error_code(ENFILE, boost::system::system_category());
}

} // namespace

tl::expected<uint16_t, std::string> Core::listen()
{
    beast::error_code error;
    // Port 0 lets the system pick a free port, which is read back with local_endpoint() below.
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    if (!m_acceptor.is_open()) {
        m_acceptor.open(endpoint.protocol(), error);
        if (error)
            return host::error(fmt::format("bridge: cannot open a socket: {}", error.message()));
        close_on_exec(m_acceptor.native_handle());
        m_acceptor.bind(endpoint, error);
        if (!error)
            m_acceptor.listen(net::socket_base::max_listen_connections, error);
        if (error) {
            beast::error_code ignored;
            // Closing after a failed bind or listen makes the next call start over, since an open
            // acceptor skips this whole block.
            m_acceptor.close(ignored);
            return host::error(fmt::format("bridge: cannot listen on 127.0.0.1: {}", error.message()));
        }
    }
    {
        // Keeps descriptors back for the rest of the program. With a reserve of 64, 1000 free give
        // a budget of 936, while 100 free are not above twice the reserve and give 50. The budget
        // is at least 1, and unlimited when the free count is unknown.
        auto free = platform::free_descriptors();
        std::lock_guard lock(m_connections_mutex);
        m_listen_limit = platform::descriptor_limit();
        if (!free)
            m_connection_budget = SIZE_MAX;
        else if (*free > 2 * m_limits.descriptor_reserve)
            m_connection_budget = *free - m_limits.descriptor_reserve;
        else
            m_connection_budget = std::max<size_t>(*free / 2, 1);
    }
    auto local = m_acceptor.local_endpoint(error);
    if (error)
        return host::error(fmt::format("bridge: cannot read the bound port: {}", error.message()));
    m_port = local.port();
    // Set before any io thread runs, read by them without a lock.
    m_own_hosts = { fmt::format("127.0.0.1:{}", local.port()), fmt::format("localhost:{}", local.port()) };
    m_own_origins = { fmt::format("http://127.0.0.1:{}", local.port()), fmt::format("http://localhost:{}", local.port()) };
    return local.port();
}

void Core::begin_accepting()
{
    {
        std::lock_guard lock(m_connections_mutex);
        // From here on adopt() takes connections and a freed descriptor may restart accepting;
        // wind_down() clears the flag again.
        m_accepting_posts = true;
        m_accept_paused = false;
    }
    // Posted, not called, so that the acceptor is used on the io thread, which start() launches
    // only after this.
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] { self->accept_next(); });
}

void Core::accept_next()
{
    m_acceptor.async_accept(m_io, [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
        // A closed acceptor ends the chain of accepts; the other paths lead to another accept, at
        // once or after a timer or a pause.
        if (error == net::error::operation_aborted || !self->m_acceptor.is_open())
            return;
        if (error && out_of_descriptors(error)) {
            log_debug(log_target, fmt::format("accept failed: {}; accepting waits for room", error.message()));
            // Under a lowered limit more may be open than the budget: the
            // excess goes at once (one at least), and accepting goes on
            // once the closes posted before it are done.
            if (self->make_room(std::max<size_t>(self->over_budget(), 1)) > 0) {
                net::post(self->m_acceptor.get_executor(), [self] {
                    if (self->m_acceptor.is_open())
                        self->accept_next();
                });
                return;
            }
            return self->pause_accepting();
        }
        if (error) {
            log_warn(log_target, fmt::format("accept failed: {}", error.message()));
            // Waiting 100 ms keeps an error that persists from turning into a busy loop.
            self->m_accept_retry.expires_after(accept_retry_delay);
            self->m_accept_retry.async_wait([self](beast::error_code timer_error) {
                if (!timer_error && self->m_acceptor.is_open())
                    self->accept_next();
            });
            return;
        }
        close_on_exec(socket.native_handle());
        start_http_session(self, std::move(socket));
        // Room is made before the next accept is queued, so that the next client has a descriptor
        // to land on.
        if (!self->room_for_next())
            return self->pause_accepting();
        self->accept_next();
    });
}

void Core::pause_accepting()
{
    {
        std::lock_guard lock(m_connections_mutex);
        m_accept_paused = true;
    }
    // A check tries again, also for a connection that left before the pause.
    check_room_at(Clock::now() + accept_retry_delay);
}

void Core::resume_accepting()
{
    {
        std::lock_guard lock(m_connections_mutex);
        // The paused flag is tested and cleared under one lock, here and in
        // descriptor_freed_locked(), so only one of them restarts accepting and no two accepts run
        // side by side.
        if (!m_accept_paused)
            return;
        m_accept_paused = false;
    }
    accept_next();
}

size_t Core::budget_locked() const
{
    // A limit moved while the program runs moves the budget by as much.
    auto limit = platform::descriptor_limit();
    // Without a known limit, or with one that was raised, the budget stays as listen() set it.
    if (m_connection_budget == SIZE_MAX || !limit || !m_listen_limit || *limit >= *m_listen_limit)
        return m_connection_budget;
    // A budget of 900 taken at a limit of 1024 becomes 388 when the limit drops to 512. A drop as
    // large as the budget or larger leaves 1, so the subtraction cannot wrap.
    uint64_t lowered = *m_listen_limit - *limit;
    return m_connection_budget > lowered ? static_cast<size_t>(m_connection_budget - lowered) : 1;
}

size_t Core::open_locked() const
{
    // Connections told to close count as gone before their destructors run. Ids in m_closing are
    // also in m_connections, and forget() removes both under one lock, so this cannot go below
    // zero.
    return m_connections.size() - m_closing.size();
}

size_t Core::over_budget()
{
    std::lock_guard lock(m_connections_mutex);
    size_t budget = budget_locked();
    size_t open = open_locked();
    // How many must go so that one more fits: with a budget of 10, 9 open give 0, 10 give 1 and 12
    // give 3.
    return open >= budget ? open - budget + 1 : 0;
}

bool Core::room_for_next()
{
    size_t over = over_budget();
    if (over == 0) {
        // Even with budget to spare, the number of connections without a token is trimmed to its
        // cap.
        make_room();
        return true;
    }
    return make_room(over) >= over;
}

// Closes connections that have shown no token and answers how many. With `needed` above zero it
// closes up to that many at once, whatever their age; otherwise it closes those beyond the cap
// that have waited out the grace. Connections not waiting on their client are passed over in both
// cases.
size_t Core::make_room(size_t needed)
{
    auto now = Clock::now();
    const auto grace = m_limits.tokenless_grace;
    const size_t cap = m_limits.max_tokenless_connections;
    // Every connection locked here is released outside the mutex: the last
    // reference may go with it, and its destructor takes the mutex again.
    std::vector<std::shared_ptr<Connection>> closing;
    std::vector<std::shared_ptr<Connection>> kept;
    std::optional<Clock::time_point> next;
    bool over;
    {
        std::lock_guard lock(m_connections_mutex);
        size_t excess = m_tokenless.size() > cap ? m_tokenless.size() - cap : 0;
        // Those wanted at once are all this turn closes: the cap's have their check.
        size_t closes = needed > 0 ? needed : excess;
        if (closes == 0)
            return 0;
        // At most a cap's worth that cannot go yet are looked at, so a turn
        // costs no more with more connections open.
        for (auto id = m_tokenless.begin(); id != m_tokenless.end() && closing.size() < closes && kept.size() < cap;) {
            auto found = m_connections.find(*id);
            auto connection = found == m_connections.end() ? nullptr : found->second.lock();
            // No waiting time means that the connection is being served or is already on its way
            // out; it is kept and counts towards the cap on entries looked at.
            auto since = connection ? connection->waiting_since() : std::nullopt;
            // For want of descriptors those waiting on their client go at once.
            if (since && (needed > 0 || now - *since >= grace)) {
                closing.push_back(std::move(connection));
                // Moved from one set to the other under the same lock, so a later call cannot
                // choose it again and open_locked() stops counting it at once.
                m_closing.insert(*id);
                id = m_tokenless.erase(id);
                continue;
            }
            // Remembers the earliest moment at which a kept connection will have used up its
            // grace, for the check set below.
            if (since)
                next = std::min(next.value_or(Clock::time_point::max()), *since + grace);
            kept.push_back(std::move(connection));
            ++id;
        }
        over = m_tokenless.size() > cap;
    }
    // Done after the lock is released, because closing may lead to forget(), which takes the same
    // mutex.
    for (const auto& connection : closing)
        connection->close_now();
    // Those being served wait for their next request once they are done.
    if (over)
        check_room_at(next.value_or(now + grace));
    return closing.size();
}

void Core::check_room_at(Clock::time_point at)
{
    // One timer serves all requests and the earliest wins. A later time can be dropped because the
    // check that runs first sets a new one if it is still needed.
    if (at >= m_room_check_at)
        return;
    m_room_check_at = at;
    // Moving the expiry cancels the earlier wait, whose handler then gets an error and does
    // nothing.
    m_room_check.expires_at(at);
    m_room_check.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error && self->m_acceptor.is_open())
            self->on_room_check();
    });
}

void Core::on_room_check()
{
    // Cleared first: with the old time still in place, check_room_at() would ignore the calls made
    // further down.
    m_room_check_at = Clock::time_point::max();
    size_t closed = make_room();
    bool paused;
    {
        std::lock_guard lock(m_connections_mutex);
        paused = m_accept_paused;
    }
    // Those closed resume accepting as they go.
    if (!paused || closed > 0)
        return;
    if (room_for_next())
        return resume_accepting();
    check_room_at(Clock::now() + accept_retry_delay);
}

// The caller holds m_connections_mutex. Accepting restarts once the open count is below the
// budget, and through a post, since a connection may be released on another thread.
void Core::descriptor_freed_locked()
{
    if (!m_accept_paused || !m_accepting_posts || open_locked() >= budget_locked())
        return;
    m_accept_paused = false;
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] {
        if (self->m_acceptor.is_open())
            self->accept_next();
    });
}

void Core::wind_down()
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_connections_mutex);
        // adopt() tests this flag under the same mutex, so a connection is either in the list
        // gathered here or refused; none slips in between.
        m_accepting_posts = false;
        for (auto& [id, weak] : m_connections) {
            if (auto connection = weak.lock())
                open.push_back(std::move(connection));
        }
    }
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->m_accept_retry.cancel();
        self->m_room_check.cancel();
        // Forgets the cancelled check; otherwise checks asked for after a new start() could be
        // ignored as later than it.
        self->m_room_check_at = Clock::time_point::max();
        self->m_acceptor.close(ignored);
    });
    for (auto& connection : open)
        connection->close_now();
    open.clear();
}

bool Core::adopt(const std::shared_ptr<Connection>& connection)
{
    std::lock_guard lock(m_connections_mutex);
    if (!m_accepting_posts)
        return false;
    uint64_t id = m_next_connection_id++;
    connection->set_id(id);
    m_connections.emplace(id, connection);
    // A connection starts out without a token and can be closed by make_room() until vouch() takes
    // it out of this set.
    m_tokenless.insert(id);
    return true;
}

void Core::forget(uint64_t connection_id)
{
    std::lock_guard lock(m_connections_mutex);
    m_connections.erase(connection_id);
    m_tokenless.erase(connection_id);
    m_closing.erase(connection_id);
    descriptor_freed_locked();
}

void Core::vouch(uint64_t connection_id)
{
    std::lock_guard lock(m_connections_mutex);
    // It stays in m_connections and so still counts against the budget; make_room() just no longer
    // considers it.
    m_tokenless.erase(connection_id);
}

bool Core::is_own_host(std::string_view host) const
{
    // An exact match with the port included, so "localhost" alone or with another port is not
    // accepted.
    return host == m_own_hosts[0] || host == m_own_hosts[1];
}

bool Core::is_own_origin(std::string_view origin) const
{
    return origin == m_own_origins[0] || origin == m_own_origins[1];
}

std::string Core::register_window(const std::string& label)
{
    std::string token = make_token();
    if (token.empty()) {
        log_error(log_target, "no random bytes for a window token");
        return {};
    }
    std::lock_guard lock(m_windows_mutex);
    // Registering a label again replaces its token, and the old one stops matching. On failure
    // nothing is stored, and an earlier token stays valid.
    m_token_by_label[label] = token;
    return token;
}

void Core::unregister_window(const std::string& label)
{
    std::vector<std::shared_ptr<WebSocketSession>> sockets;
    {
        std::lock_guard lock(m_windows_mutex);
        // The token goes first and under the same lock as the sockets, so no new socket can attach
        // with it after the existing ones were collected.
        m_token_by_label.erase(label);
        auto [first, last] = m_sockets_by_label.equal_range(label);
        for (auto entry = first; entry != last; ++entry) {
            if (auto socket = entry->second.socket.lock())
                sockets.push_back(std::move(socket));
        }
        m_sockets_by_label.erase(first, last);
    }
    for (auto& socket : sockets)
        socket->request_close();
}

// Compares against every token in constant time per token, so the answer
// time says nothing about how much of a guess was right.
void Core::find_label_locked(std::string_view token, std::optional<std::string>& label) const
{
    if (token.empty())
        return;
    // There is no early exit on a match, so the number of comparisons does not depend on where the
    // token stands. The caller holds m_windows_mutex.
    for (const auto& [window, known] : m_token_by_label) {
        if (platform::constant_time_equal(known, token))
            label = window;
    }
}

std::optional<std::string> Core::label_for_token(std::string_view token) const
{
    std::optional<std::string> label;
    std::lock_guard lock(m_windows_mutex);
    find_label_locked(token, label);
    return label;
}

std::optional<std::string> Core::token_for_label(const std::string& label) const
{
    std::lock_guard lock(m_windows_mutex);
    auto found = m_token_by_label.find(label);
    if (found == m_token_by_label.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> Core::attach_socket(
    std::string_view token, const std::shared_ptr<WebSocketSession>& socket, const std::function<void(const std::string&)>& opened)
{
    std::optional<std::string> label;
    // Held to the end, so the window cannot be unregistered between the token check and the
    // insertion. `opened` therefore runs under this mutex and must not call back into functions
    // that take it.
    std::lock_guard lock(m_windows_mutex);
    find_label_locked(token, label);
    if (!label)
        return std::nullopt;
    opened(*label);
    // Queued before the socket is reachable by send(), so it is the first frame.
    socket->enqueue(ready_frame(*label));
    // A label may have several sockets. The raw pointer serves only for comparison and the weak
    // one for access, so the table keeps no socket alive.
    m_sockets_by_label.emplace(*label, SocketEntry { socket.get(), socket });
    return label;
}

void Core::detach_socket(const std::string& label, const WebSocketSession* socket)
{
    std::lock_guard lock(m_windows_mutex);
    auto [first, last] = m_sockets_by_label.equal_range(label);
    for (auto entry = first; entry != last;) {
        // The raw pointer still identifies a socket whose weak reference can no longer be locked;
        // other expired entries of the label are dropped on the way.
        if (entry->second.identity == socket || entry->second.socket.expired())
            entry = m_sockets_by_label.erase(entry);
        else
            ++entry;
    }
}

void Core::send(const std::string& label, const std::string& frame)
{
    std::vector<std::shared_ptr<WebSocketSession>> sockets;
    {
        std::lock_guard lock(m_windows_mutex);
        auto [first, last] = m_sockets_by_label.equal_range(label);
        for (auto entry = first; entry != last;) {
            // Sockets are gathered under the lock and written to after it, so enqueue() does not
            // hold up the window table. With no live socket the frame is dropped, not stored.
            if (auto socket = entry->second.socket.lock()) {
                sockets.push_back(std::move(socket));
                ++entry;
            } else {
                entry = m_sockets_by_label.erase(entry);
            }
        }
    }
    for (auto& socket : sockets)
        socket->enqueue(frame);
}

void Core::add_scheme(std::string name, UriSchemeHandler handler)
{
    std::lock_guard lock(m_schemes_mutex);
    m_handlers.schemes[std::move(name)] = std::move(handler);
}

UriSchemeHandler Core::scheme(const std::string& name) const
{
    std::lock_guard lock(m_schemes_mutex);
    auto found = m_handlers.schemes.find(name);
    // Answers a copy, so the handler can run without the lock and survives a replacement by
    // add_scheme(). An unknown name gives an empty function, which the caller has to test for.
    return found == m_handlers.schemes.end() ? UriSchemeHandler {} : found->second;
}

} // namespace bridge_detail

using namespace bridge_detail;

struct Bridge::Impl {
    std::shared_ptr<Core> core;
    std::mutex lifecycle_mutex;
    std::vector<std::jthread> threads;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;

    std::mutex finished_mutex;
    std::condition_variable finished_changed;
    int finished_threads = 0;

    void run_io()
    {
        for (;;) {
            try {
                // An exception from a handler leaves run(), which may simply be called again;
                // without the loop, one failing handler would end the only io thread.
                core->io().run();
                break;
            } catch (const std::exception& exception) {
                log_error(log_target, fmt::format("bridge thread caught: {}", exception.what()));
            }
        }
        std::lock_guard lock(finished_mutex);
        // Counted under the mutex that stop() waits with, so the wake-up cannot be lost.
        ++finished_threads;
        finished_changed.notify_all();
    }
};

Bridge::Bridge(Handlers handlers, BridgeLimits limits)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->core = std::make_shared<Core>(std::move(handlers), limits);
}

Bridge::~Bridge()
{
    stop();
}

tl::expected<uint16_t, std::string> Bridge::start()
{
    std::lock_guard lock(m_impl->lifecycle_mutex);
    auto& core = *m_impl->core;
    // A non-empty thread list means running; a second start() just answers the port. After a
    // failed listen() the list stays empty and start() can be tried again.
    if (!m_impl->threads.empty())
        return core.port();
    auto port = core.listen();
    if (!port)
        return port;

    // A context whose run() has returned stays stopped until restart(), which must not be called
    // while a thread is still inside run().
    core.io().restart();
    // Keeps run() from returning while no operation is pending; stop() gives it up so that the
    // thread can finish.
    m_impl->work.emplace(net::make_work_guard(core.io()));
    m_impl->finished_threads = 0;
    core.begin_accepting();
    for (int index = 0; index < thread_count; ++index)
        m_impl->threads.emplace_back([impl = m_impl.get()] { impl->run_io(); });
    return port;
}

// Must not be called from a bridge handler, because it waits for and joins the thread that handler
// runs on. Calling it when nothing runs does nothing.
void Bridge::stop()
{
    std::lock_guard lock(m_impl->lifecycle_mutex);
    if (m_impl->threads.empty())
        return;
    auto& core = *m_impl->core;
    // Before the guard is released: the closes have to be queued while the context still runs, and
    // they are what lets run() return.
    core.wind_down();
    m_impl->work.reset();
    {
        // Closed sockets end every operation at once; the bound only guards
        // against a handler that never returns.
        std::unique_lock finished_lock(m_impl->finished_mutex);
        bool finished
            = m_impl->finished_changed.wait_for(finished_lock, stop_grace, [&] { return m_impl->finished_threads == thread_count; });
        if (!finished) {
            log_warn(log_target, "bridge threads did not finish in time; stopping the loop");
            core.io().stop();
        }
    }
    // Destroying the threads joins them, and the empty list marks the bridge as stopped for
    // start() and stop().
    m_impl->threads.clear();
}

uint16_t Bridge::port() const
{
    return m_impl->core->port();
}

void Bridge::add_scheme(std::string name, UriSchemeHandler handler)
{
    m_impl->core->add_scheme(std::move(name), std::move(handler));
}

std::string Bridge::register_window(const std::string& label)
{
    return m_impl->core->register_window(label);
}

void Bridge::unregister_window(const std::string& label)
{
    m_impl->core->unregister_window(label);
}

std::optional<std::string> Bridge::label_for_token(const std::string& token) const
{
    return m_impl->core->label_for_token(token);
}

std::string Bridge::page_url(const std::string& label) const
{
    // The token goes in the fragment, which browsers do not send with the request, so it reaches
    // the page but not the request line. For an unregistered label the fragment is empty.
    return fmt::format("http://127.0.0.1:{}/?label={}#{}", port(), base::percent_encode(label, base::EncodeSet::Unreserved),
        m_impl->core->token_for_label(label).value_or(""));
}

void Bridge::send(const std::string& label, const std::string& frame)
{
    m_impl->core->send(label, frame);
}

} // namespace host
