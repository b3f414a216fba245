// One file: a connection's head screening, deadlines, eviction and call
// dispatch act on the same session state.

#include "base/json_text.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "base/url.h"
#include "host/bridge_http.h"
#include "host/bridge_session.h"
#include "host/log.h"

#include <array>
#include <atomic>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace host::bridge_detail {

namespace {

constexpr std::string_view token_header = "X-Trovane-Token";
// The cookies pages set for the scheme paths, one per window.
constexpr std::string_view scheme_cookie_prefix = "trovane-token-";
// The least a chunked body is read in at a time.
constexpr size_t body_piece_bytes = 64 * 1024;
// A call body from this size is parsed off the io thread where the handlers
// give a way, so that no other connection waits for its parse.
constexpr size_t aside_parse_bytes = 64 * 1024;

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
    std::string literal;
    base::append_json_string(literal, text);
    return literal;
}

std::map<std::string, std::string> header_map(const Request& request)
{
    std::map<std::string, std::string> headers;
    for (const auto& field : request) {
        auto [entry, inserted] = headers.try_emplace(base::ascii_lowercase(field.name_string()), field.value());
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

struct Body {
    Payload payload;
    std::shared_ptr<const base::LongIntegers> long_integers;
    std::shared_ptr<const base::RepeatedKeys> repeated_keys;
};

bool carries_bytes(const Request& request)
{
    return beast::iequals(media_type(request[http::field::content_type]), "application/octet-stream");
}

// The body of a call as its payload, or why it is refused.
tl::expected<Body, std::string> parse_body(const Request& request)
{
    const std::string& body = request.body();
    if (carries_bytes(request))
        return Body { Bytes(body.begin(), body.end()), nullptr, nullptr };
    if (body.empty())
        return Body { Json::object(), nullptr, nullptr };
    // Deep nesting overflows the stack of every recursive copy and dump
    // of the value: refused before the parser builds one.
    if (base::json_nesting_exceeds(body))
        return tl::unexpected(json_text(fmt::format("request body nests deeper than {} levels", base::MAX_JSON_DEPTH)));
    try {
        auto parsed = base::parse_json_text(body);
        return Body { std::move(parsed.value), std::move(parsed.long_integers), std::move(parsed.repeated_keys) };
    } catch (const Json::exception& exception) {
        return Body { MalformedJson { std::string(bridge_http::json_error_detail(exception.what())) }, nullptr, nullptr };
    }
}

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Core> core, tcp::socket socket)
        : Connection(std::move(core))
        , m_socket(std::move(socket))
        , m_watchdog(m_socket.get_executor())
    {
    }

    void start()
    {
        net::dispatch(m_socket.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    void close_now() override
    {
        net::post(m_socket.get_executor(), [self = shared_from_this()] { self->close_socket(); });
    }

    std::optional<Clock::time_point> waiting_since() const override
    {
        if (m_lingering)
            return m_waiting_from;
        // Bytes it sent that we have not read yet mean it waits on us.
        beast::error_code error;
        if (m_waiting_for_header && (m_socket.available(error) == 0 || error))
            return m_waiting_from;
        return std::nullopt;
    }

private:
    enum class Close { No, Yes };

    struct Exchange {
        unsigned version = 11;
        bool keep_alive = true;
        bool head = false;
    };

    void fresh_parser()
    {
        m_parser.emplace();
        m_parser->body_limit(m_core->limits().max_body_bytes);
        m_call_label.reset();
    }

    void read_header()
    {
        const auto& limits = m_core->limits();
        fresh_parser();
        m_waiting_for_header = true;
        m_waiting_from = Clock::now();
        // One deadline for the whole request, so a client trickling bytes
        // cannot hold the connection longer than the limit. Without a token
        // the head has a shorter one: from the start for a new connection,
        // from the head's first byte for a later request.
        if (vouched())
            expires_after(limits.read_timeout);
        else if (!m_seen_header || m_buffer.size() > 0)
            expires_for_head();
        else
            return await_head();
        read_header_now();
    }

    void expires_for_head()
    {
        const auto& limits = m_core->limits();
        m_short_deadline = true;
        expires_after(std::min<Clock::duration>(limits.tokenless_head_timeout, limits.read_timeout));
    }

    void await_head()
    {
        expires_after(m_core->limits().read_timeout);
        m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            if (error)
                return self->close_socket();
            self->m_waiting_from = Clock::now();
            self->expires_for_head();
            self->read_header_now();
        });
    }

    void read_header_now()
    {
        http::async_read_header(
            m_socket, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
    }

    void on_header(beast::error_code error)
    {
        m_waiting_for_header = false;
        if (error)
            return on_read_error(error);
        const auto& request = m_parser->get();
        if (!is_own_request(request))
            return refuse(http::status::forbidden, "forbidden");
        if (!is_known_framing(request))
            return refuse(http::status::bad_request, "unsupported transfer encoding");
        // Nothing of a body is read before its token is known.
        std::string_view target = request.target();
        bool ipc_call = request.method() == http::verb::post && target.starts_with("/ipc/");
        if (ipc_call) {
            m_call_label = m_core->label_for_token(request[token_header]);
            if (!m_call_label)
                return refuse(make_response(http::status::unauthorized, "application/json", json_text("unknown token")));
            showed_token();
        } else if (m_parser->chunked() || m_parser->content_length().value_or(0) > 0) {
            // Only calls take a body.
            return refuse(http::status::payload_too_large, "request body too large");
        }
        m_seen_header = true;
        if (std::exchange(m_short_deadline, false))
            expires_after(m_core->limits().read_timeout);
        if (m_parser->is_done())
            return handle_request();
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            m_continue = {};
            m_continue.version(request.version());
            m_continue.result(http::status::continue_);
            http::async_write(m_socket, m_continue, [self = shared_from_this()](beast::error_code write_error, size_t) {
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
        if (parse_buffered_body())
            return;
        // A window may go while the body arrives: its token is looked up again.
        m_call_label.reset();
        if (!m_parser->chunked()) {
            if (auto rest = m_parser->content_length_remaining())
                return read_body_straight(*rest);
        }
        // A chunked body goes through the parser, read in pieces of the
        // buffer's whole capacity rather than of its 512-byte floor.
        m_buffer.reserve(body_piece_bytes);
        http::async_read(m_socket, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->on_read_error(error);
            self->handle_request();
        });
    }

    // The rest of a body of declared length goes straight into the body's
    // own buffer (the parser has reserved the declared length, within the
    // cap): each receive asks for all that is still due, so the socket
    // gives as much as it holds and nothing of a request behind it is read.
    void read_body_straight(uint64_t rest)
    {
        auto& body = m_parser->get().body();
        size_t have = body.size();
        body.resize(have + rest);
        auto due = [rest](const beast::error_code& error, size_t transferred) -> size_t {
            return error ? 0 : static_cast<size_t>(rest) - transferred;
        };
        net::async_read(m_socket, net::buffer(body.data() + have, rest), due, [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->on_read_error(error);
            self->handle_request();
        });
    }

    // A body that came whole with its header is parsed from the buffer, not
    // by an asynchronous read. True when that settled the request (handled
    // or refused); false when more must be read.
    bool parse_buffered_body()
    {
        while (m_buffer.size() > 0 && !m_parser->is_done()) {
            beast::error_code error;
            size_t used = m_parser->put(m_buffer.data(), error);
            m_buffer.consume(used);
            if (error == http::error::need_more)
                break;
            if (error) {
                on_read_error(error);
                return true;
            }
            if (used == 0)
                break;
        }
        if (!m_parser->is_done())
            return false;
        handle_request();
        return true;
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

    // Chunked, as the parser reads it, or none: with any other transfer
    // coding the body's length cannot be known.
    static bool is_known_framing(const Request& request)
    {
        auto codings = request.equal_range(http::field::transfer_encoding);
        if (codings.first == codings.second)
            return true;
        return std::next(codings.first) == codings.second && beast::iequals(codings.first->value(), "chunked");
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
        // A large chunked body's read buffer is not kept for the rest of the connection.
        if (m_buffer.capacity() > body_piece_bytes / 4)
            m_buffer.shrink_to_fit();
        expires_never();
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
        expires_never();
        m_watchdog.cancel();
        auto socket = std::make_shared<WebSocketSession>(m_core, std::move(m_socket));
        if (m_core->adopt(socket))
            socket->accept(std::move(request), std::move(page));
    }

    void handle_ipc(Request request, std::string_view encoded_name)
    {
        auto command = base::percent_decode(encoded_name);
        if (!command)
            return respond(make_response(http::status::bad_request, "application/json", json_text("malformed command name")));
        // Known from the header when the body came with it.
        auto label = std::exchange(m_call_label, std::nullopt);
        if (!label)
            label = m_core->label_for_token(request[token_header]);
        if (!label)
            return respond(make_response(http::status::unauthorized, "application/json", json_text("unknown token")));
        const auto& offload = m_core->handlers().offload;
        if (offload && !carries_bytes(request) && request.body().size() >= aside_parse_bytes) {
            // Nothing else of this connection runs until the call starts.
            auto held = std::make_shared<Request>(std::move(request));
            offload([self = shared_from_this(), executor = m_socket.get_executor(), held, command = std::move(*command),
                        label = std::move(*label)]() mutable {
                auto body = std::make_shared<tl::expected<Body, std::string>>(parse_body(*held));
                self->m_core->post(executor, [self, held, body, command = std::move(command), label = std::move(label)]() mutable {
                    self->start_call(*held, std::move(command), std::move(label), std::move(*body));
                });
            });
            return;
        }
        auto body = parse_body(request);
        start_call(request, std::move(*command), std::move(*label), std::move(body));
    }

    void start_call(const Request& request, std::string command, std::string label, tl::expected<Body, std::string> parsed)
    {
        if (!parsed)
            return respond(make_response(http::status::bad_request, "application/json", std::move(parsed.error())));
        auto& body = *parsed;
        IpcCall call { std::move(command), std::move(label), std::move(body.payload), header_map(request), std::move(body.long_integers),
            std::move(body.repeated_keys) };
        m_answer.store(Answer::Pending, std::memory_order_relaxed);
        // The reply may outlive the call by far; it keeps this session only
        // until it is answered (a reply answers once).
        auto reply = std::make_shared<Reply>([session = shared_from_this()](bool ok, std::string text) mutable {
            auto self = std::move(session);
            if (self)
                self->deliver_answer(ok, std::move(text));
        });

        const auto& on_ipc = m_core->handlers().on_ipc;
        if (!on_ipc) {
            reply->reject(command_not_found(call.command));
        } else {
            try {
                on_ipc(std::move(call), reply);
            } catch (const std::exception& exception) {
                log_warn(log_target, fmt::format("command handler failed: {}", exception.what()));
                reply->reject(exception.what());
            }
        }
        // The next request is read while the call runs, so that its arrival
        // wakes only this thread; it waits until the answer is out.
        if (m_exchange.keep_alive)
            read_ahead();
    }

    void read_ahead()
    {
        fresh_parser();
        http::async_read_header(
            m_socket, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) { self->on_header_ahead(error); });
    }

    // A request (or the end of the connection) that came while a call was
    // out: held until its answer is written, whoever writes it.
    void on_header_ahead(beast::error_code error)
    {
        if (m_answer.load(std::memory_order_acquire) != Answer::None) {
            m_held_error = error;
            auto expected = Answer::Pending;
            if (m_answer.compare_exchange_strong(expected, Answer::Held, std::memory_order_acq_rel, std::memory_order_acquire))
                return;
        }
        on_header(error);
    }

    // Any thread, once per call. The answering thread writes the answer
    // itself when the socket takes it whole (saving this thread a wake-up);
    // the rest, a closing answer, or a failed send go to the io thread.
    void deliver_answer(bool ok, std::string text)
    {
        compose_answer(ok, std::move(text));
        if (m_exchange.keep_alive && send_answer_here())
            return;
        m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->write_answer(); });
    }

    // The bytes a response with these fields is written as: Content-Type, a
    // Connection field where the version needs one, Content-Length.
    void compose_answer(bool ok, std::string text)
    {
        bool http10 = m_exchange.version == 10;
        std::string_view connection;
        if (http10 && m_exchange.keep_alive)
            connection = "Connection: keep-alive\r\n";
        else if (!http10 && !m_exchange.keep_alive)
            connection = "Connection: close\r\n";
        m_answer_head.clear();
        fmt::format_to(std::back_inserter(m_answer_head), "HTTP/{}.{} {}\r\nContent-Type: application/json\r\n{}Content-Length: {}\r\n\r\n",
            m_exchange.version / 10, m_exchange.version % 10, ok ? "200 OK" : "400 Bad Request", connection, text.size());
        m_answer_body = std::move(text);
        m_answer_sent = 0;
    }

    // One non-blocking send on the native socket, under the lock that keeps
    // the io thread from closing it meanwhile. True when it all went out and
    // the connection is ready for its next request.
    bool send_answer_here()
    {
        ssize_t sent;
        {
            std::lock_guard lock(m_send_mutex);
            if (!m_socket.is_open())
                return false;
            std::array<iovec, 2> parts { iovec { m_answer_head.data(), m_answer_head.size() },
                iovec { m_answer_body.data(), m_answer_body.size() } };
            msghdr message {};
            message.msg_iov = parts.data();
            message.msg_iovlen = parts.size();
            sent = ::sendmsg(m_socket.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (sent < 0)
            return false;
        m_answer_sent = static_cast<size_t>(sent);
        if (m_answer_sent < m_answer_head.size() + m_answer_body.size())
            return false;
        release_answer();
        set_deadline_only(Clock::now() + m_core->limits().read_timeout);
        if (answer_out())
            m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->on_header(self->m_held_error); });
        return true;
    }

    void handle_scheme(const std::string& name, const Request& request, std::string_view encoded_path, std::string_view query)
    {
        // Like every other route, the schemes serve windows only: by the
        // header, the query, or the cookie a page sets for media elements
        // and relative loads, which carry neither.
        std::optional<std::string> label;
        if (request.count(token_header) != 0)
            label = m_core->label_for_token(std::string(request[token_header]));
        if (auto token = bridge_http::query_parameter(query, "token"); token && !label)
            label = m_core->label_for_token(*token);
        // The cookies of windows gone are expired, so that they do not pile
        // up in the header as windows come and go.
        std::vector<std::string> expired;
        for (auto cookie : bridge_http::cookies_named(request[http::field::cookie], scheme_cookie_prefix)) {
            auto owner = m_core->label_for_token(std::string(cookie.value));
            if (!owner)
                expired.push_back(fmt::format("{}=; Path=/{}/; Max-Age=0; SameSite=Strict", cookie.name, name));
            else if (!label)
                label = std::move(owner);
        }
        auto expire = [&](Response& response) {
            for (const auto& cookie : expired)
                response.insert(http::field::set_cookie, cookie);
        };
        if (!label) {
            Response refused = make_response(http::status::unauthorized, "application/json", json_text("unknown token"));
            expire(refused);
            return respond(std::move(refused));
        }
        showed_token();
        auto handler = m_core->scheme(name);
        if (!handler)
            return respond_text(http::status::not_found, "not found");
        auto path = base::percent_decode(encoded_path);
        if (!path)
            return respond_text(http::status::bad_request, "malformed path");

        UriRequest uri_request;
        uri_request.method = std::string(request.method_string());
        uri_request.path = std::move(*path);
        uri_request.raw_path = std::string(encoded_path);
        uri_request.query = std::string(query);
        uri_request.headers = header_map(request);
        uri_request.window_label = std::move(*label);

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
            if (beast::iequals(field, "Content-Length") || beast::iequals(field, "Transfer-Encoding") || beast::iequals(field, "Connection")
                || beast::iequals(field, "Access-Control-Allow-Origin"))
                continue;
            response.insert(field, value);
        }
        if (response.result() != http::status::no_content && response.result() != http::status::not_modified)
            response.body() = std::move(uri_response.body);
        expire(response);
        respond(std::move(response));
    }

    void handle_asset(const Request& request, std::string_view path)
    {
        auto key = base::percent_decode(path);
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
        response.set(http::field::cache_control, key->starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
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

    // A call's answer, or what the answering thread could not send of it:
    // a head of its own beside the JSON text.
    void write_answer()
    {
        bool keep_alive = m_exchange.keep_alive;
        expires_after(m_core->limits().read_timeout);
        std::array<net::const_buffer, 2> parts { net::buffer(m_answer_head), net::buffer(m_answer_body) };
        auto rest = beast::buffers_suffix(parts);
        rest.consume(m_answer_sent);
        net::async_write(m_socket, rest, [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
            self->release_answer();
            if (error)
                return self->close_socket();
            if (!keep_alive)
                return self->linger_close();
            // The next request is already being read.
            self->expires_after(self->m_core->limits().read_timeout);
            if (self->answer_out())
                self->on_header(self->m_held_error);
        });
    }

    // The answer is out: true when the next request (or the end of the
    // connection) came meanwhile and waits to be taken up.
    bool answer_out() { return m_answer.exchange(Answer::None, std::memory_order_acq_rel) == Answer::Held; }

    // A large answer's buffer is not kept for the rest of the connection.
    void release_answer()
    {
        if (m_answer_body.capacity() > 4096)
            std::string().swap(m_answer_body);
        else
            m_answer_body.clear();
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
        refuse(make_response(status, "text/plain; charset=utf-8", std::string(text)));
    }

    void refuse(Response response)
    {
        m_exchange = { 11, false, false };
        respond(std::move(response), Close::Yes);
    }

    void respond(Response response, Close close = Close::No)
    {
        m_response = std::move(response);
        bool keep_alive = close == Close::No && m_exchange.keep_alive;
        m_response.keep_alive(keep_alive);
        m_response.prepare_payload();
        if (m_exchange.head)
            m_response.body().clear();
        expires_after(m_core->limits().read_timeout);
        http::async_write(m_socket, m_response, [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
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
        m_lingering = true;
        m_waiting_from = Clock::now();
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        expires_after(m_core->limits().read_timeout);
        drain();
    }

    void drain()
    {
        m_socket.async_read_some(net::buffer(m_drain), [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return self->close_socket();
            self->drain();
        });
    }

    void close_socket()
    {
        {
            std::lock_guard lock(m_send_mutex);
            beast::error_code ignored;
            m_socket.shutdown(tcp::socket::shutdown_both, ignored);
            m_socket.close(ignored);
        }
        m_watchdog.cancel();
    }

    // One timer watches the connection's deadline. Moving the deadline only
    // stores it; the timer is armed again when it fires, or sooner when the
    // deadline comes before the time it is armed for, so a request costs no
    // timer calls and no cancelled waits.
    void expires_after(Clock::duration limit) { set_deadline(Clock::now() + limit); }

    void expires_never() { set_deadline_only(Clock::time_point::max()); }

    void set_deadline(Clock::time_point deadline)
    {
        set_deadline_only(deadline);
        if (!m_watching || deadline < m_watch_expiry)
            arm_watchdog(deadline);
    }

    // Any thread. A deadline a whole read timeout away needs no earlier
    // wait: the watchdog is always armed within that much of now.
    void set_deadline_only(Clock::time_point deadline) { m_deadline.store(deadline, std::memory_order_relaxed); }

    void arm_watchdog(Clock::time_point at)
    {
        m_watching = true;
        m_watch_expiry = at;
        uint64_t generation = ++m_watch_generation;
        m_watchdog.expires_at(at);
        // Weakly held: a waiting watchdog does not keep a finished session alive.
        m_watchdog.async_wait([weak = weak_from_this(), generation](beast::error_code error) {
            if (auto self = weak.lock())
                self->on_watchdog(generation, error);
        });
    }

    void on_watchdog(uint64_t generation, beast::error_code error)
    {
        // A wait replaced by an earlier one, or cancelled with the socket.
        if (generation != m_watch_generation || error)
            return;
        m_watching = false;
        if (!m_socket.is_open())
            return;
        auto now = Clock::now();
        auto deadline = m_deadline.load(std::memory_order_relaxed);
        if (deadline <= now) {
            // As a timed-out read or write: the pending operation ends with an error.
            return close_socket();
        }
        arm_watchdog(deadline == Clock::time_point::max() ? now + m_core->limits().read_timeout : deadline);
    }

    tcp::socket m_socket;
    net::steady_timer m_watchdog;
    // Also moved by the thread that sends an answer.
    std::atomic<Clock::time_point> m_deadline { Clock::time_point::max() };
    Clock::time_point m_watch_expiry {};
    uint64_t m_watch_generation = 0;
    bool m_watching = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::empty_body> m_continue;
    Response m_response;
    Exchange m_exchange;
    bool m_seen_header = false;
    // The deadline is a token-less head's, moved on once the head is in.
    bool m_short_deadline = false;
    // What waiting_since answers from.
    bool m_waiting_for_header = false;
    bool m_lingering = false;
    Clock::time_point m_waiting_from = Clock::now();
    std::array<char, 4096> m_drain {};
    // The window of the call whose header was just read.
    std::optional<std::string> m_call_label;
    // A call's answer, written by the thread that answers it, then read by
    // the io thread when that thread could not send it all.
    std::string m_answer_head;
    std::string m_answer_body;
    size_t m_answer_sent = 0;
    // Where the answer to the call in flight stands: Held once the next
    // request (or a read error) came before it went out.
    enum class Answer : uint8_t { None, Pending, Held };
    std::atomic<Answer> m_answer { Answer::None };
    beast::error_code m_held_error;
    // Between an answering thread's send and the io thread's close of the socket.
    std::mutex m_send_mutex;
};

} // namespace

void start_http_session(std::shared_ptr<Core> core, tcp::socket socket)
{
    auto session = std::make_shared<HttpSession>(core, std::move(socket));
    if (core->adopt(session))
        session->start();
}

} // namespace host::bridge_detail
