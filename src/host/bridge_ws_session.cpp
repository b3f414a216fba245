/*
 * Carries text frames from the host to one page over a WebSocket. accept() starts the handshake,
 * on_accept() waits for the page's token, on_token() ties the socket to a window label, and
 * read_next() then reads until an error. Any thread may queue frames, while m_writing, guarded by
 * m_queue_mutex, keeps a single write chain running on the stream's executor. Pending handlers
 * hold a shared pointer to the session, so it is destroyed only after they are gone.
 */
#include "host/bridge_session.h"
#include "host/log.h"

#include <fmt/format.h>

namespace host::bridge_detail {

WebSocketSession::WebSocketSession(std::shared_ptr<Core> core, tcp::socket socket)
    : Connection(std::move(core))
    , m_socket(std::move(socket))
    , m_token_deadline(m_socket.get_executor())
{
}

// shared_from_this() no longer works in a destructor, so the session identifies itself by address.
// An empty label means no token was accepted and there is nothing to detach.
WebSocketSession::~WebSocketSession()
{
    if (!m_label.empty())
        m_core->detach_socket(m_label, this);
}

void WebSocketSession::accept(Request request, std::string page)
{
    m_page = std::move(page);
    const auto& limits = m_core->limits();
    // The websocket layer keeps its own timeouts, so the TCP layer's deadline is switched off; one
    // still armed could cut a healthy socket.
    beast::get_lowest_layer(m_socket).expires_never();
    // Pings keep a quiet but healthy page connected and find half-open peers.
    m_socket.set_option(websocket::stream_base::timeout { limits.read_timeout, limits.read_timeout, true });
    m_socket.read_message_max(limits.max_body_bytes);
    m_socket.async_accept(request, beast::bind_front_handler(&WebSocketSession::on_accept, shared_from_this()));
}

// Posts directly instead of through Core::post(), which refuses work once the server is stopping,
// just when this is needed.
void WebSocketSession::close_now()
{
    net::post(m_socket.get_executor(), [self = shared_from_this()] { self->close_socket(); });
}

void WebSocketSession::enqueue(std::string frame)
{
    {
        std::lock_guard lock(m_queue_mutex);
        if (m_dropped || m_close_requested)
            return;
        // The frame in m_current is not counted. With a limit of 3, one frame being written and
        // three waiting, the next call drops the session.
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
        // Set under the lock before posting, so a second caller only queues its frame and never
        // starts a competing write.
        m_writing = true;
    }
    m_core->post(m_socket.get_executor(), [self = shared_from_this()] { self->write_next(); });
}

// Waiting frames are discarded, but one already being written finishes, and its write_next() then
// finds the queue empty and closes. Otherwise this call starts the chain itself.
void WebSocketSession::request_close()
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

void WebSocketSession::on_accept(beast::error_code error)
{
    if (error)
        return close_socket();
    // Pongs would keep a page that never sends its token connected, so that wait has a deadline of
    // its own.
    m_token_deadline.expires_after(m_core->limits().read_timeout);
    // cancel() cannot recall an expiry already queued to run, hence the label check as well as the
    // error check.
    m_token_deadline.async_wait([self = shared_from_this()](beast::error_code timer_error) {
        if (!timer_error && self->m_label.empty())
            self->close_socket();
    });
    m_socket.async_read(m_buffer, beast::bind_front_handler(&WebSocketSession::on_token, shared_from_this()));
}

void WebSocketSession::on_token(beast::error_code error, size_t)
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
    // A binary frame leaves the label empty and is turned away just like an unknown token.
    if (m_socket.got_text())
        label = m_core->attach_socket(token, shared_from_this(), opened);
    if (!label) {
        m_socket.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) { self->close_socket(); });
        return;
    }
    m_label = *label;
    showed_token();
    read_next();
}

void WebSocketSession::read_next()
{
    m_socket.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, size_t) {
        if (error)
            return self->close_socket();
        self->m_buffer.consume(self->m_buffer.size());
        self->read_next();
    });
}

void WebSocketSession::write_next()
{
    bool close = false;
    {
        std::lock_guard lock(m_queue_mutex);
        if (m_dropped)
            return;
        if (m_queue.empty()) {
            if (!m_close_requested) {
                // Cleared under the same lock that enqueue() takes, so a frame is either seen here
                // or starts a new chain. On the closing path it stays set.
                m_writing = false;
                return;
            }
            close = true;
        } else {
            // async_write() does not copy the bytes, so the frame lives in a member until the
            // handler runs.
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    if (close) {
        m_socket.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->close_socket(); });
        return;
    }
    m_socket.text(true);
    m_socket.async_write(net::buffer(m_current), [self = shared_from_this()](beast::error_code error, size_t) {
        if (error)
            return self->close_socket();
        self->write_next();
    });
}

// May run more than once, as closing makes pending operations fail and their handlers come back
// here; shutdown errors are therefore ignored.
void WebSocketSession::close_socket()
{
    m_token_deadline.cancel();
    auto& stream = beast::get_lowest_layer(m_socket);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
}

} // namespace host::bridge_detail
