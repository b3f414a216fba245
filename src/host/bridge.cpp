#include "host/bridge.h"

#include "host/bridge_http.h"
#include "host/log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr std::string_view log_target = "desktop_lib::bridge";
constexpr size_t token_bytes = 32;
constexpr int thread_count = 2;
constexpr std::string_view token_header = "X-Trovane-Token";
// How long stop() lets connections wind down before abandoning their work.
constexpr auto stop_grace = std::chrono::seconds(5);
constexpr auto accept_retry_delay = std::chrono::milliseconds(100);

std::string make_token()
{
    std::array<unsigned char, token_bytes> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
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
    return frame.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page id of an event socket's query: 1 to 64 letters, digits, "-" or
// "_"; anything else counts as no id.
std::string page_id(std::string_view query)
{
    auto page = bridge_http::query_parameter(query, "page");
    if (!page || page->empty() || page->size() > 64)
        return {};
    for (char character : *page) {
        bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '-' || character == '_';
        if (!allowed)
            return {};
    }
    return *page;
}

std::string json_text(std::string_view text)
{
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string lowercase(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lowered;
}

std::map<std::string, std::string> header_map(const Request& request)
{
    std::map<std::string, std::string> headers;
    for (const auto& field : request) {
        auto [entry, inserted] = headers.try_emplace(lowercase(field.name_string()), field.value());
        if (!inserted)
            entry->second += fmt::format(", {}", field.value());
    }
    return headers;
}

std::string_view media_type(std::string_view content_type)
{
    content_type = content_type.substr(0, content_type.find(';'));
    while (!content_type.empty() && content_type.back() == ' ')
        content_type.remove_suffix(1);
    return content_type;
}

Payload make_payload(const Request& request)
{
    const std::string& body = request.body();
    if (lowercase(media_type(request[http::field::content_type])) == "application/octet-stream")
        return Bytes(body.begin(), body.end());
    if (body.empty())
        return Json::object();
    try {
        return Json::parse(body);
    } catch (const Json::exception& exception) {
        return MalformedJson { std::string(bridge_http::json_error_detail(exception.what())) };
    }
}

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
    template<typename Executor, typename Function>
    bool post(const Executor& executor, Function&& function)
    {
        std::lock_guard lock(m_connections_mutex);
        if (!m_accepting_posts)
            return false;
        net::post(executor, std::forward<Function>(function));
        return true;
    }

    bool adopt(const std::shared_ptr<Connection>& connection);
    void forget(uint64_t connection_id);

    bool is_own_host(std::string_view host) const;
    bool is_own_origin(std::string_view origin) const;

    std::string register_window(const std::string& label);
    void unregister_window(const std::string& label);
    std::optional<std::string> label_for_token(std::string_view token) const;
    std::optional<std::string> token_for_label(const std::string& label) const;
    // Binds an event socket to the token's window, atomically with the check;
    // `opened` runs with the label before the socket's first frame is queued.
    std::optional<std::string> attach_socket(std::string_view token, const std::shared_ptr<WebSocketSession>& socket,
        const std::function<void(const std::string&)>& opened);
    void detach_socket(const std::string& label, const WebSocketSession* socket);
    void send(const std::string& label, const std::string& frame);

    void add_scheme(std::string name, UriSchemeHandler handler);
    UriSchemeHandler scheme(const std::string& name) const;

private:
    void accept_next();
    void find_label_locked(std::string_view token, std::optional<std::string>& label) const;

    Bridge::Handlers m_handlers;
    BridgeLimits m_limits;
    net::io_context m_io;
    tcp::acceptor m_acceptor { net::make_strand(m_io) };
    net::steady_timer m_accept_retry { m_acceptor.get_executor() };
    std::atomic<uint16_t> m_port { 0 };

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
    uint64_t m_next_connection_id = 1;
    bool m_accepting_posts = false;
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

    // Closes the socket from its own strand; used when the server stops.
    virtual void close_now() = 0;
    void set_id(uint64_t id) { m_id = id; }

protected:
    // Declared first so it outlives the sockets of the derived classes.
    std::shared_ptr<Core> m_core;

private:
    uint64_t m_id = 0;
};

class WebSocketSession final : public Connection, public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(std::shared_ptr<Core> core, tcp::socket socket)
        : Connection(std::move(core))
        , m_socket(std::move(socket))
        , m_token_deadline(m_socket.get_executor())
    {
    }

    ~WebSocketSession() override
    {
        if (!m_label.empty())
            m_core->detach_socket(m_label, this);
    }

    void accept(Request request, std::string page)
    {
        m_page = std::move(page);
        const auto& limits = m_core->limits();
        beast::get_lowest_layer(m_socket).expires_never();
        // Pings keep a quiet but healthy page connected and find half-open peers.
        m_socket.set_option(websocket::stream_base::timeout { limits.read_timeout, limits.read_timeout, true });
        m_socket.read_message_max(limits.max_body_bytes);
        m_socket.async_accept(request, beast::bind_front_handler(&WebSocketSession::on_accept, shared_from_this()));
    }

    void close_now() override
    {
        net::post(m_socket.get_executor(), [self = shared_from_this()] { self->close_socket(); });
    }

    // Any thread. Frames are written one at a time in the order queued.
    void enqueue(std::string frame)
    {
        {
            std::lock_guard lock(m_queue_mutex);
            if (m_dropped || m_close_requested)
                return;
            if (m_queue.size() >= m_core->limits().max_pending_frames) {
                // A page that stopped reading must not pile frames up in memory.
                m_dropped = true;
                m_queue.clear();
                m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->close_socket(); });
                return;
            }
            m_queue.push_back(std::move(frame));
            if (m_writing)
                return;
            m_writing = true;
        }
        m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->write_next(); });
    }

    // Any thread: a normal close after the frame being written, if any.
    void request_close()
    {
        {
            std::lock_guard lock(m_queue_mutex);
            if (m_dropped || m_close_requested)
                return;
            m_close_requested = true;
            m_queue.clear();
            if (m_writing)
                return;
            m_writing = true;
        }
        m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->write_next(); });
    }

private:
    void on_accept(beast::error_code error)
    {
        if (error)
            return close_socket();
        m_token_deadline.expires_after(m_core->limits().read_timeout);
        m_token_deadline.async_wait([self = shared_from_this()](beast::error_code timer_error) {
            if (!timer_error && self->m_label.empty())
                self->close_socket();
        });
        m_socket.async_read(m_buffer, beast::bind_front_handler(&WebSocketSession::on_token, shared_from_this()));
    }

    void on_token(beast::error_code error, size_t)
    {
        m_token_deadline.cancel();
        if (error)
            return close_socket();
        std::string token = beast::buffers_to_string(m_buffer.data());
        m_buffer.consume(m_buffer.size());

        // The handler runs before the ready frame is queued, so whatever it
        // posts to the event loop comes before any call the page makes once
        // it has seen that frame.
        auto opened = [this](const std::string& label) {
            const auto& on_socket_open = m_core->handlers().on_socket_open;
            if (!on_socket_open)
                return;
            try {
                on_socket_open(label, m_page);
            } catch (const std::exception& exception) {
                log_warn(log_target, fmt::format("socket-open handler failed: {}", exception.what()));
            }
        };
        std::optional<std::string> label;
        if (m_socket.got_text())
            label = m_core->attach_socket(token, shared_from_this(), opened);
        if (!label) {
            m_socket.async_close(websocket::close_code::policy_error,
                [self = shared_from_this()](beast::error_code) { self->close_socket(); });
            return;
        }
        m_label = *label;
        read_next();
    }

    // Pages send nothing after the token; reading keeps control frames flowing.
    void read_next()
    {
        m_socket.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->close_socket();
            self->m_buffer.consume(self->m_buffer.size());
            self->read_next();
        });
    }

    void write_next()
    {
        bool close = false;
        {
            std::lock_guard lock(m_queue_mutex);
            if (m_dropped)
                return;
            if (m_queue.empty()) {
                if (!m_close_requested) {
                    m_writing = false;
                    return;
                }
                close = true;
            } else {
                m_current = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (close) {
            m_socket.async_close(websocket::close_code::normal,
                [self = shared_from_this()](beast::error_code) { self->close_socket(); });
            return;
        }
        m_socket.text(true);
        m_socket.async_write(net::buffer(m_current), [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->close_socket();
            self->write_next();
        });
    }

    void close_socket()
    {
        m_token_deadline.cancel();
        auto& stream = beast::get_lowest_layer(m_socket);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
    }

    websocket::stream<beast::tcp_stream> m_socket;
    net::steady_timer m_token_deadline;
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

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Core> core, tcp::socket socket)
        : Connection(std::move(core))
        , m_stream(std::move(socket))
    {
    }

    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    void close_now() override
    {
        net::post(m_stream.get_executor(), [self = shared_from_this()] { self->close_socket(); });
    }

private:
    enum class Close { No, Yes };

    struct Exchange {
        unsigned version = 11;
        bool keep_alive = true;
        bool head = false;
    };

    void read_header()
    {
        m_parser.emplace();
        m_parser->body_limit(m_core->limits().max_body_bytes);
        // One deadline for the whole request, so a client trickling bytes
        // cannot hold the connection longer than the limit.
        m_stream.expires_after(m_core->limits().read_timeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
    }

    void on_header(beast::error_code error)
    {
        if (error)
            return on_read_error(error);
        const auto& request = m_parser->get();
        if (!is_own_request(request))
            return refuse(http::status::forbidden, "forbidden");
        if (m_parser->is_done())
            return handle_request();
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            m_continue = {};
            m_continue.version(request.version());
            m_continue.result(http::status::continue_);
            http::async_write(m_stream, m_continue, [self = shared_from_this()](beast::error_code write_error, size_t) {
                if (write_error)
                    return self->close_socket();
                self->read_body();
            });
            return;
        }
        read_body();
    }

    void read_body()
    {
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->on_read_error(error);
            self->handle_request();
        });
    }

    void on_read_error(beast::error_code error)
    {
        if (error == http::error::body_limit)
            return refuse(http::status::payload_too_large, "request body too large");
        if (error == http::error::header_limit)
            return refuse(http::status::request_header_fields_too_large, "request header too large");
        bool parse_failure = error.category() == http::make_error_code(http::error::bad_target).category()
            && error != http::error::end_of_stream && error != http::error::partial_message;
        if (parse_failure)
            return refuse(http::status::bad_request, "malformed request");
        close_socket();
    }

    // DNS rebinding and cross-site requests: only our own host and origin.
    bool is_own_request(const Request& request) const
    {
        if (request.count(http::field::host) != 1 || !m_core->is_own_host(request[http::field::host]))
            return false;
        auto origins = request.count(http::field::origin);
        if (origins > 1)
            return false;
        return origins == 0 || m_core->is_own_origin(request[http::field::origin]);
    }

    void handle_request()
    {
        Request request = m_parser->release();
        m_stream.expires_never();
        m_exchange = { request.version(), request.keep_alive(), request.method() == http::verb::head };

        std::string_view target = request.target();
        size_t question = target.find('?');
        std::string_view path = target.substr(0, question);
        std::string_view query = question == std::string_view::npos ? std::string_view {} : target.substr(question + 1);

        if (request.method() == http::verb::options)
            return respond_text(http::status::method_not_allowed, "method not allowed");
        if (path == "/events") {
            if (request.method() != http::verb::get)
                return respond_text(http::status::method_not_allowed, "method not allowed");
            if (!websocket::is_upgrade(request))
                return respond_text(http::status::bad_request, "expected a WebSocket upgrade");
            return upgrade(std::move(request), query);
        }
        if (path.starts_with("/ipc/")) {
            if (request.method() != http::verb::post)
                return respond_text(http::status::method_not_allowed, "method not allowed");
            return handle_ipc(std::move(request), path.substr(5));
        }
        if (path.starts_with("/plugin/"))
            return handle_scheme("plugin", request, path.substr(8), query);
        if (path.starts_with("/asset/"))
            return handle_scheme("asset", request, path.substr(7), query);
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return respond_text(http::status::method_not_allowed, "method not allowed");
        handle_asset(request, path);
    }

    void upgrade(Request request, std::string_view query)
    {
        std::string page = page_id(query);
        auto socket = std::make_shared<WebSocketSession>(m_core, m_stream.release_socket());
        if (m_core->adopt(socket))
            socket->accept(std::move(request), std::move(page));
    }

    void handle_ipc(Request request, std::string_view encoded_name)
    {
        auto command = bridge_http::percent_decode(encoded_name);
        if (!command)
            return respond(make_response(http::status::bad_request, "application/json", json_text("malformed command name")));
        auto label = m_core->label_for_token(request[token_header]);
        if (!label)
            return respond(make_response(http::status::unauthorized, "application/json", json_text("unknown token")));

        IpcCall call { *command, *label, make_payload(request), header_map(request) };
        // The reply may outlive the call by far; it keeps this session only
        // until it is answered.
        auto pending = std::make_shared<std::shared_ptr<HttpSession>>(shared_from_this());
        auto reply = std::make_shared<Reply>([pending](bool ok, std::string text) {
            auto self = std::exchange(*pending, nullptr);
            if (!self)
                return;
            auto executor = self->m_stream.get_executor();
            self->m_core->post(executor, [self, ok, text = std::move(text)]() mutable {
                self->respond(self->make_response(ok ? http::status::ok : http::status::bad_request,
                    "application/json", std::move(text)));
            });
        });

        const auto& on_ipc = m_core->handlers().on_ipc;
        if (!on_ipc)
            return reply->reject(command_not_found(call.command));
        try {
            on_ipc(std::move(call), reply);
        } catch (const std::exception& exception) {
            log_warn(log_target, fmt::format("command handler failed: {}", exception.what()));
            reply->reject(exception.what());
        }
    }

    void handle_scheme(const std::string& name, const Request& request, std::string_view encoded_path, std::string_view query)
    {
        auto handler = m_core->scheme(name);
        if (!handler)
            return respond_text(http::status::not_found, "not found");
        auto path = bridge_http::percent_decode(encoded_path);
        if (!path)
            return respond_text(http::status::bad_request, "malformed path");

        UriRequest uri_request;
        uri_request.method = std::string(request.method_string());
        uri_request.path = std::move(*path);
        uri_request.query = std::string(query);
        uri_request.headers = header_map(request);
        std::optional<std::string> token;
        if (request.count(token_header) != 0)
            token = std::string(request[token_header]);
        else
            token = bridge_http::query_parameter(query, "token");
        if (token)
            uri_request.window_label = m_core->label_for_token(*token).value_or("");

        UriResponse uri_response;
        try {
            uri_response = handler(uri_request);
        } catch (const std::exception& exception) {
            log_warn(log_target, fmt::format("{} scheme handler failed: {}", name, exception.what()));
            return respond_text(http::status::internal_server_error, "internal error");
        }
        if (uri_response.status < 200 || uri_response.status > 599)
            return respond_text(http::status::internal_server_error, "internal error");

        Response response { static_cast<http::status>(uri_response.status), m_exchange.version };
        for (const auto& [field, value] : uri_response.headers) {
            // Framing is ours, and the bridge never opens itself to other origins.
            if (beast::iequals(field, "Content-Length") || beast::iequals(field, "Transfer-Encoding")
                || beast::iequals(field, "Connection") || beast::iequals(field, "Access-Control-Allow-Origin"))
                continue;
            response.insert(field, value);
        }
        if (response.result() != http::status::no_content && response.result() != http::status::not_modified)
            response.body() = std::move(uri_response.body);
        respond(std::move(response));
    }

    void handle_asset(const Request& request, std::string_view path)
    {
        auto key = bridge_http::percent_decode(path);
        const AssetTables* tables = m_core->handlers().assets;
        if (!key || !tables)
            return respond_text(http::status::not_found, "not found");
        if (*key == "/")
            *key = "/index.html";
        const Asset* asset = tables->find(*key);
        if (!asset)
            return respond_text(http::status::not_found, "not found");

        std::string_view content_type = bridge_http::content_type_for(*key);
        bool brotli = bridge_http::accepts_brotli(request[http::field::accept_encoding]);
        std::string body;
        if (brotli) {
            body.assign(reinterpret_cast<const char*>(asset->brotli.data()), asset->brotli.size());
        } else {
            auto plain = bridge_http::brotli_decompress(asset->brotli, asset->size);
            if (!plain) {
                log_warn(log_target, fmt::format("embedded asset {} does not decompress", *key));
                return respond_text(http::status::internal_server_error, "internal error");
            }
            body = std::move(*plain);
        }

        Response response = make_response(http::status::ok, content_type, std::move(body));
        if (brotli)
            response.set(http::field::content_encoding, "br");
        response.set(http::field::vary, "Accept-Encoding");
        response.set(http::field::cache_control,
            key->starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
        if (content_type.starts_with("text/html")) {
            if (const auto& page_policy = m_core->handlers().page_policy) {
                std::string policy;
                try {
                    policy = page_policy(*key, m_core->port());
                } catch (const std::exception& exception) {
                    log_warn(log_target, fmt::format("page policy failed: {}", exception.what()));
                    return respond_text(http::status::internal_server_error, "internal error");
                }
                if (!policy.empty())
                    response.set("Content-Security-Policy", policy);
            }
        }
        respond(std::move(response));
    }

    Response make_response(http::status status, std::string_view content_type, std::string body) const
    {
        Response response { status, m_exchange.version };
        response.set(http::field::content_type, content_type);
        response.body() = std::move(body);
        return response;
    }

    void respond_text(http::status status, std::string_view text)
    {
        respond(make_response(status, "text/plain; charset=utf-8", std::string(text)));
    }

    // A request we will not read further: answer and close.
    void refuse(http::status status, std::string_view text)
    {
        m_exchange = { 11, false, false };
        respond(make_response(status, "text/plain; charset=utf-8", std::string(text)), Close::Yes);
    }

    void respond(Response response, Close close = Close::No)
    {
        m_response = std::move(response);
        bool keep_alive = close == Close::No && m_exchange.keep_alive;
        m_response.keep_alive(keep_alive);
        m_response.prepare_payload();
        if (m_exchange.head)
            m_response.body().clear();
        m_stream.expires_after(m_core->limits().read_timeout);
        http::async_write(m_stream, m_response, [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
            if (error)
                return self->close_socket();
            if (keep_alive)
                return self->read_header();
            self->linger_close();
        });
    }

    // Closing with unread request bytes would reset the connection and could
    // destroy the answer before the client reads it; drain until it hangs up.
    void linger_close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(m_core->limits().read_timeout);
        drain();
    }

    void drain()
    {
        m_stream.async_read_some(net::buffer(m_drain), [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->close_socket();
            self->drain();
        });
    }

    void close_socket()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::empty_body> m_continue;
    Response m_response;
    Exchange m_exchange;
    std::array<char, 4096> m_drain {};
};

tl::expected<uint16_t, std::string> Core::listen()
{
    beast::error_code error;
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    if (!m_acceptor.is_open()) {
        m_acceptor.open(endpoint.protocol(), error);
        if (error)
            return host::error(fmt::format("bridge: cannot open a socket: {}", error.message()));
        m_acceptor.bind(endpoint, error);
        if (!error)
            m_acceptor.listen(net::socket_base::max_listen_connections, error);
        if (error) {
            beast::error_code ignored;
            m_acceptor.close(ignored);
            return host::error(fmt::format("bridge: cannot listen on 127.0.0.1: {}", error.message()));
        }
    }
    auto local = m_acceptor.local_endpoint(error);
    if (error)
        return host::error(fmt::format("bridge: cannot read the bound port: {}", error.message()));
    m_port = local.port();
    return local.port();
}

void Core::begin_accepting()
{
    {
        std::lock_guard lock(m_connections_mutex);
        m_accepting_posts = true;
    }
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] { self->accept_next(); });
}

void Core::accept_next()
{
    m_acceptor.async_accept(net::make_strand(m_io), [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || !self->m_acceptor.is_open())
            return;
        if (error) {
            // Typically out of descriptors: wait a little instead of spinning.
            log_warn(log_target, fmt::format("accept failed: {}", error.message()));
            self->m_accept_retry.expires_after(accept_retry_delay);
            self->m_accept_retry.async_wait([self](beast::error_code timer_error) {
                if (!timer_error && self->m_acceptor.is_open())
                    self->accept_next();
            });
            return;
        }
        auto session = std::make_shared<HttpSession>(self, std::move(socket));
        if (self->adopt(session))
            session->start();
        self->accept_next();
    });
}

void Core::wind_down()
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_connections_mutex);
        m_accepting_posts = false;
        for (auto& [id, weak] : m_connections) {
            if (auto connection = weak.lock())
                open.push_back(std::move(connection));
        }
    }
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->m_accept_retry.cancel();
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
    return true;
}

void Core::forget(uint64_t connection_id)
{
    std::lock_guard lock(m_connections_mutex);
    m_connections.erase(connection_id);
}

bool Core::is_own_host(std::string_view host) const
{
    uint16_t port = m_port.load();
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool Core::is_own_origin(std::string_view origin) const
{
    uint16_t port = m_port.load();
    return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
}

std::string Core::register_window(const std::string& label)
{
    std::string token = make_token();
    if (token.empty()) {
        log_error(log_target, "no random bytes for a window token");
        return {};
    }
    std::lock_guard lock(m_windows_mutex);
    m_token_by_label[label] = token;
    return token;
}

void Core::unregister_window(const std::string& label)
{
    std::vector<std::shared_ptr<WebSocketSession>> sockets;
    {
        std::lock_guard lock(m_windows_mutex);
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
    for (const auto& [window, known] : m_token_by_label) {
        if (known.size() == token.size() && CRYPTO_memcmp(known.data(), token.data(), token.size()) == 0)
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

std::optional<std::string> Core::attach_socket(std::string_view token, const std::shared_ptr<WebSocketSession>& socket,
    const std::function<void(const std::string&)>& opened)
{
    std::optional<std::string> label;
    std::lock_guard lock(m_windows_mutex);
    find_label_locked(token, label);
    if (!label)
        return std::nullopt;
    opened(*label);
    // Queued before the socket is reachable by send(), so it is the first frame.
    socket->enqueue(ready_frame(*label));
    m_sockets_by_label.emplace(*label, SocketEntry { socket.get(), socket });
    return label;
}

void Core::detach_socket(const std::string& label, const WebSocketSession* socket)
{
    std::lock_guard lock(m_windows_mutex);
    auto [first, last] = m_sockets_by_label.equal_range(label);
    for (auto entry = first; entry != last;) {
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
    return found == m_handlers.schemes.end() ? UriSchemeHandler {} : found->second;
}

} // namespace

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
                core->io().run();
                break;
            } catch (const std::exception& exception) {
                log_error(log_target, fmt::format("bridge thread caught: {}", exception.what()));
            }
        }
        std::lock_guard lock(finished_mutex);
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
    if (!m_impl->threads.empty())
        return core.port();
    auto port = core.listen();
    if (!port)
        return port;

    core.io().restart();
    m_impl->work.emplace(net::make_work_guard(core.io()));
    m_impl->finished_threads = 0;
    core.begin_accepting();
    for (int index = 0; index < thread_count; ++index)
        m_impl->threads.emplace_back([impl = m_impl.get()] { impl->run_io(); });
    return port;
}

void Bridge::stop()
{
    std::lock_guard lock(m_impl->lifecycle_mutex);
    if (m_impl->threads.empty())
        return;
    auto& core = *m_impl->core;
    core.wind_down();
    m_impl->work.reset();
    {
        // Closed sockets end every operation at once; the bound only guards
        // against a handler that never returns.
        std::unique_lock finished_lock(m_impl->finished_mutex);
        bool finished = m_impl->finished_changed.wait_for(finished_lock, stop_grace,
            [&] { return m_impl->finished_threads == thread_count; });
        if (!finished) {
            log_warn(log_target, "bridge threads did not finish in time; stopping the loop");
            core.io().stop();
        }
    }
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
    return fmt::format("http://127.0.0.1:{}/?label={}#{}", port(), bridge_http::percent_encode(label),
        m_impl->core->token_for_label(label).value_or(""));
}

void Bridge::send(const std::string& label, const std::string& frame)
{
    m_impl->core->send(label, frame);
}

} // namespace host
