#pragma once

// What the bridge's server, its HTTP sessions and its event sockets share.
// Internal to the bridge: only bridge*.cpp include it.

#include "host/bridge.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace host::bridge_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline constexpr std::string_view log_target = "desktop_lib::bridge";

class Connection;
class WebSocketSession;

// What the server and its connections share. Connections hold it, so a reply
// answered after stop() still finds a live executor and registry to talk to.
class Core : public std::enable_shared_from_this<Core> {
public:
    Core(Bridge::Handlers handlers, BridgeLimits limits)
        : m_handlers(std::move(handlers))
        , m_limits(limits)
    {
    }

    const BridgeLimits& limits() const { return m_limits; }
    const Bridge::Handlers& handlers() const { return m_handlers; }
    net::io_context& io() { return m_io; }
    uint16_t port() const { return m_port.load(); }

    tl::expected<uint16_t, std::string> listen();
    void begin_accepting();
    // Refuses new work and closes every connection; the io threads then run dry.
    void wind_down();

    // Posts work for a connection, unless the server is stopping: nothing may
    // be queued once the io threads are gone.
    template<typename Executor, typename Function> bool post(const Executor& executor, Function&& function)
    {
        std::lock_guard lock(m_connections_mutex);
        if (!m_accepting_posts)
            return false;
        net::post(executor, std::forward<Function>(function));
        return true;
    }

    // Registers a new connection as one without a token yet.
    bool adopt(const std::shared_ptr<Connection>& connection);
    void forget(uint64_t connection_id);
    // The connection showed a known token: it no longer counts against the cap.
    void vouch(uint64_t connection_id);

    bool is_own_host(std::string_view host) const;
    bool is_own_origin(std::string_view origin) const;

    std::string register_window(const std::string& label);
    void unregister_window(const std::string& label);
    std::optional<std::string> label_for_token(std::string_view token) const;
    std::optional<std::string> token_for_label(const std::string& label) const;
    // Binds an event socket to the token's window, atomically with the check;
    // `opened` runs with the label before the socket's first frame is queued.
    std::optional<std::string> attach_socket(
        std::string_view token, const std::shared_ptr<WebSocketSession>& socket, const std::function<void(const std::string&)>& opened);
    void detach_socket(const std::string& label, const WebSocketSession* socket);
    void send(const std::string& label, const std::string& frame);

    void add_scheme(std::string name, UriSchemeHandler handler);
    UriSchemeHandler scheme(const std::string& name) const;

private:
    using Clock = std::chrono::steady_clock;

    void accept_next();
    // Accepting stops for want of descriptors until a connection leaves or
    // a check finds room.
    void pause_accepting();
    void resume_accepting();
    // The budget as the descriptor limit now stands, and the connections
    // that count against it (not those already closed by make_room).
    size_t budget_locked() const;
    size_t open_locked() const;
    // How many connections must go for one more to fit the budget.
    size_t over_budget();
    // Room within the budget for one more connection, made at once by
    // closing the token-less ones that only wait on their client.
    bool room_for_next();
    // Past the cap, closes token-less connections that have only waited on
    // their client for the grace, oldest first, until the cap is kept, and
    // checks again when the next one will have. With `needed` above 0 it
    // closes that many of those waiting at all instead, whatever their wait.
    // Returns how many it closed.
    size_t make_room(size_t needed = 0);
    void check_room_at(Clock::time_point at);
    void on_room_check();
    // Any thread: a connection left.
    void descriptor_freed_locked();
    void find_label_locked(std::string_view token, std::optional<std::string>& label) const;

    Bridge::Handlers m_handlers;
    BridgeLimits m_limits;
    // Run by one thread (bridge.cpp): the hint spares the scheduler its locking.
    net::io_context m_io { 1 };
    tcp::acceptor m_acceptor { net::make_strand(m_io) };
    net::steady_timer m_accept_retry { m_acceptor.get_executor() };
    net::steady_timer m_room_check { m_acceptor.get_executor() };
    // When m_room_check fires; max while it is not armed. Acceptor's executor only.
    Clock::time_point m_room_check_at = Clock::time_point::max();
    std::atomic<uint16_t> m_port { 0 };
    // "127.0.0.1:<port>" and "localhost:<port>", and the origins of both.
    std::array<std::string, 2> m_own_hosts;
    std::array<std::string, 2> m_own_origins;

    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::string> m_token_by_label;
    struct SocketEntry {
        // Identity without locking: a lock() under m_windows_mutex could end up
        // holding the last reference, whose destructor takes that mutex again.
        const WebSocketSession* identity;
        std::weak_ptr<WebSocketSession> socket;
    };
    std::multimap<std::string, SocketEntry> m_sockets_by_label;

    mutable std::mutex m_schemes_mutex;

    std::mutex m_connections_mutex;
    std::unordered_map<uint64_t, std::weak_ptr<Connection>> m_connections;
    // Ids grow with each connection, so the first is the oldest.
    std::set<uint64_t> m_tokenless;
    uint64_t m_next_connection_id = 1;
    bool m_accepting_posts = false;
    // Connections open at once, within the descriptors free at listen() less
    // the reserve, at the descriptor limit of that moment.
    size_t m_connection_budget = SIZE_MAX;
    std::optional<uint64_t> m_listen_limit;
    // Closed by make_room, not yet gone.
    std::set<uint64_t> m_closing;
    // Accepting stopped for want of descriptors.
    bool m_accept_paused = false;
};

class Connection {
public:
    explicit Connection(std::shared_ptr<Core> core)
        : m_core(std::move(core))
    {
    }
    virtual ~Connection()
    {
        if (m_id != 0)
            m_core->forget(m_id);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    using Clock = std::chrono::steady_clock;

    // Closes the socket from the io thread; used when the server stops.
    virtual void close_now() = 0;
    // Io thread: since when the connection has only waited on its client,
    // for a request's head (with part of it or none) or to hang up after
    // our last answer; nothing while one of its requests is being served.
    virtual std::optional<Clock::time_point> waiting_since() const = 0;
    void set_id(uint64_t id) { m_id = id; }

protected:
    bool vouched() const { return m_vouched; }
    // Once per connection: later requests on it take no lock for this.
    void showed_token()
    {
        if (m_vouched)
            return;
        m_vouched = true;
        m_core->vouch(m_id);
    }

    // Declared first so it outlives the sockets of the derived classes.
    std::shared_ptr<Core> m_core;

private:
    uint64_t m_id = 0;
    // Touched only by the io thread, which runs every handler of a connection.
    bool m_vouched = false;
};

// An event socket: the page's first text frame is its window token; after
// that the socket only carries frames to the page.
class WebSocketSession final : public Connection, public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(std::shared_ptr<Core> core, tcp::socket socket);
    ~WebSocketSession() override;
    void accept(Request request, std::string page);
    void close_now() override;
    std::optional<Clock::time_point> waiting_since() const override { return m_opened_at; }
    // Any thread. Frames are written one at a time in the order queued.
    void enqueue(std::string frame);
    // Any thread: a normal close after the frame being written, if any.
    void request_close();

private:
    void on_accept(beast::error_code error);
    void on_token(beast::error_code error, size_t);
    // Pages send nothing after the token; reading keeps control frames flowing.
    void read_next();
    void write_next();
    void close_socket();

    websocket::stream<beast::tcp_stream> m_socket;
    net::steady_timer m_token_deadline;
    const Clock::time_point m_opened_at = Clock::now();
    beast::flat_buffer m_buffer;
    std::string m_label;
    std::string m_page;

    std::mutex m_queue_mutex;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    bool m_dropped = false;
    bool m_close_requested = false;
    std::string m_current;
};

// Serves one accepted connection: requests, then maybe an upgrade to an event socket.
void start_http_session(std::shared_ptr<Core> core, tcp::socket socket);

} // namespace host::bridge_detail
