// The bridge's HTTP connection: reading and screening a request's head and body, the plain responses, its deadline and its close.
#include "host/bridge_http_session.h"

#include "base/json_text.h"
#include "base/text.h"
#include "base/url.h"
#include "host/bridge_http.h"
#include "host/log.h"

#include <fmt/format.h>

namespace host::bridge_detail {

void HttpSession::fresh_parser()
{
    m_parser.emplace();
    m_parser->body_limit(m_core->limits().max_body_bytes);
    m_call_label.reset();
}

void HttpSession::read_header()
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

void HttpSession::expires_for_head()
{
    const auto& limits = m_core->limits();
    m_short_deadline = true;
    expires_after(std::min<Clock::duration>(limits.tokenless_head_timeout, limits.read_timeout));
}

void HttpSession::await_head()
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

void HttpSession::read_header_now()
{
    http::async_read_header(
        m_socket, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
}

void HttpSession::on_header(beast::error_code error)
{
    m_waiting_for_header = false;
    if (error)
        return on_read_error(error);
    const auto& request = m_parser->get();
    auto fields = screened_fields(request);
    if (!is_own_request(fields))
        return refuse(http::status::forbidden, "forbidden");
    if (!is_known_framing(fields))
        return refuse(http::status::bad_request, "unsupported transfer encoding");
    // Nothing of a body is read before its token is known.
    std::string_view target = request.target();
    bool ipc_call = request.method() == http::verb::post && target.starts_with("/ipc/");
    if (ipc_call) {
        m_call_label = m_core->label_for_token(fields.token.value);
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
    if (beast::iequals(fields.expect.value, "100-continue")) {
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

void HttpSession::read_body()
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
void HttpSession::read_body_straight(uint64_t rest)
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
bool HttpSession::parse_buffered_body()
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

void HttpSession::on_read_error(beast::error_code error)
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
bool HttpSession::is_known_framing(const ScreenedFields& fields)
{
    const auto& codings = fields.transfer_encoding;
    return codings.count == 0 || (codings.count == 1 && beast::iequals(codings.value, "chunked"));
}

// DNS rebinding and cross-site requests: only our own host and origin.
bool HttpSession::is_own_request(const ScreenedFields& fields) const
{
    if (fields.host.count != 1 || !m_core->is_own_host(fields.host.value))
        return false;
    if (fields.origin.count > 1)
        return false;
    return fields.origin.count == 0 || m_core->is_own_origin(fields.origin.value);
}

Response HttpSession::make_response(http::status status, std::string_view content_type, std::string body) const
{
    Response response { status, m_exchange.version };
    response.set(http::field::content_type, content_type);
    response.body() = std::move(body);
    return response;
}

void HttpSession::respond_text(http::status status, std::string_view text)
{
    respond(make_response(status, "text/plain; charset=utf-8", std::string(text)));
}

// A request we will not read further: answer and close.
void HttpSession::refuse(http::status status, std::string_view text)
{
    refuse(make_response(status, "text/plain; charset=utf-8", std::string(text)));
}

void HttpSession::refuse(Response response)
{
    m_exchange = { 11, false, false };
    respond(std::move(response), Close::Yes);
}

void HttpSession::respond(Response response, Close close)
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
void HttpSession::linger_close()
{
    m_lingering = true;
    m_waiting_from = Clock::now();
    beast::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    expires_after(m_core->limits().read_timeout);
    drain();
}

void HttpSession::drain()
{
    m_socket.async_read_some(net::buffer(m_drain), [self = shared_from_this()](beast::error_code error, size_t) {
        if (error)
            return self->close_socket();
        self->drain();
    });
}

void HttpSession::close_socket()
{
    {
        std::lock_guard lock(m_send_mutex);
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }
    m_watchdog.cancel();
}

void HttpSession::set_deadline(Clock::time_point deadline)
{
    set_deadline_only(deadline);
    if (!m_watching || deadline < m_watch_expiry)
        arm_watchdog(deadline);
}

void HttpSession::arm_watchdog(Clock::time_point at)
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

void HttpSession::on_watchdog(uint64_t generation, beast::error_code error)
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

void start_http_session(std::shared_ptr<Core> core, tcp::socket socket)
{
    auto session = std::make_shared<HttpSession>(core, std::move(socket));
    if (core->adopt(session))
        session->start();
}

} // namespace host::bridge_detail