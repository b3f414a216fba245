// The bridge's calls over HTTP: routing a request, reading a call's body and writing its answer.
#include "base/json_text.h"
#include "base/text.h"
#include "base/url.h"
#include "host/bridge_http.h"
#include "host/bridge_http_session.h"
#include "host/log.h"

#include <charconv>
#include <fmt/format.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/uio.h>

namespace host::bridge_detail {

namespace {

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

std::string_view media_type(std::string_view content_type)
{
    content_type = content_type.substr(0, content_type.find(';'));
    while (!content_type.empty() && content_type.back() == ' ')
        content_type.remove_suffix(1);
    return content_type;
}

bool carries_bytes(std::string_view content_type)
{
    return beast::iequals(media_type(content_type), "application/octet-stream");
}

// The body of a call as its payload, or why it is refused.
tl::expected<Body, std::string> parse_body(const Request& request, bool bytes)
{
    const std::string& body = request.body();
    if (bytes)
        return Body { Bytes(body.begin(), body.end()), nullptr, nullptr };
    // A call without arguments: the parser's set-up would cost more than the call.
    if (body.empty() || body == "{}")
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

} // namespace

void HttpSession::handle_request()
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

void HttpSession::upgrade(Request request, std::string_view query)
{
    std::string page = page_id(query);
    expires_never();
    m_watchdog.cancel();
    auto socket = std::make_shared<WebSocketSession>(m_core, std::move(m_socket));
    if (m_core->adopt(socket))
        socket->accept(std::move(request), std::move(page));
}

void HttpSession::handle_ipc(Request request, std::string_view encoded_name)
{
    auto command = base::percent_decode(encoded_name);
    if (!command)
        return respond(make_response(http::status::bad_request, "application/json", json_text("malformed command name")));
    auto fields = screened_fields(request);
    // Known from the header when the body came with it.
    auto label = std::exchange(m_call_label, std::nullopt);
    if (!label)
        label = m_core->label_for_token(fields.token.value);
    if (!label)
        return respond(make_response(http::status::unauthorized, "application/json", json_text("unknown token")));
    const auto& offload = m_core->handlers().offload;
    bool bytes = carries_bytes(fields.content_type.value);
    if (offload && !bytes && request.body().size() >= aside_parse_bytes) {
        // Nothing else of this connection runs until the call starts.
        auto held = std::make_shared<Request>(std::move(request));
        offload([self = shared_from_this(), executor = m_socket.get_executor(), held, command = std::move(*command),
                    label = std::move(*label)]() mutable {
            auto body = std::make_shared<tl::expected<Body, std::string>>(parse_body(*held, false));
            self->m_core->post(executor, [self, held, body, command = std::move(command), label = std::move(label)]() mutable {
                self->start_call(*held, std::move(command), std::move(label), std::move(*body));
            });
        });
        return;
    }
    auto body = parse_body(request, bytes);
    start_call(request, std::move(*command), std::move(*label), std::move(body));
}

void HttpSession::start_call(const Request& request, std::string command, std::string label, tl::expected<Body, std::string> parsed)
{
    if (!parsed)
        return respond(make_response(http::status::bad_request, "application/json", std::move(parsed.error())));
    auto& body = *parsed;
    IpcCall call { std::move(command), std::move(label), std::move(body.payload), request_headers(request), std::move(body.long_integers),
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

void HttpSession::read_ahead()
{
    fresh_parser();
    http::async_read_header(
        m_socket, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) { self->on_header_ahead(error); });
}

// A request (or the end of the connection) that came while a call was
// out: held until its answer is written, whoever writes it.
void HttpSession::on_header_ahead(beast::error_code error)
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
void HttpSession::deliver_answer(bool ok, std::string text)
{
    compose_answer(ok, std::move(text));
    if (m_exchange.keep_alive && send_answer_here())
        return;
    m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->write_answer(); });
}

// The bytes a response with these fields is written as: Content-Type, a
// Connection field where the version needs one, Content-Length.
void HttpSession::compose_answer(bool ok, std::string text)
{
    bool http10 = m_exchange.version == 10;
    std::string_view connection;
    if (http10 && m_exchange.keep_alive)
        connection = "Connection: keep-alive\r\n";
    else if (!http10 && !m_exchange.keep_alive)
        connection = "Connection: close\r\n";
    char length[24];
    auto length_end = std::to_chars(std::begin(length), std::end(length), text.size()).ptr;
    m_answer_head.clear();
    m_answer_head.append("HTTP/");
    m_answer_head.push_back(static_cast<char>('0' + m_exchange.version / 10 % 10));
    m_answer_head.push_back('.');
    m_answer_head.push_back(static_cast<char>('0' + m_exchange.version % 10));
    m_answer_head.append(ok ? " 200 OK\r\n" : " 400 Bad Request\r\n");
    m_answer_head.append("Content-Type: application/json\r\n");
    m_answer_head.append(connection);
    m_answer_head.append("Content-Length: ");
    m_answer_head.append(length, length_end);
    m_answer_head.append("\r\n\r\n");
    m_answer_body = std::move(text);
    m_answer_sent = 0;
}

// One non-blocking send on the native socket, under the lock that keeps
// the io thread from closing it meanwhile. True when it all went out and
// the connection is ready for its next request.
bool HttpSession::send_answer_here()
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

// A call's answer, or what the answering thread could not send of it:
// a head of its own beside the JSON text.
void HttpSession::write_answer()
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

// A large answer's buffer is not kept for the rest of the connection.
void HttpSession::release_answer()
{
    if (m_answer_body.capacity() > 4096)
        std::string().swap(m_answer_body);
    else
        m_answer_body.clear();
}

} // namespace host::bridge_detail
