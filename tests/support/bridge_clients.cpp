#include "bridge_clients.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

namespace test_support {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Runs one operation to its completion only: timers of the stream (the
// WebSocket idle timer) stay pending and must not be waited for.
template<typename Start> beast::error_code run_until_done(net::io_context& io, Start& start)
{
    beast::error_code result;
    bool done = false;
    start([&](beast::error_code error, auto&&...) {
        result = error;
        done = true;
    });
    io.restart();
    while (!done && io.run_one() != 0) { }
    return result;
}

tcp::endpoint loopback(uint16_t port)
{
    return tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port);
}

} // namespace

struct HttpClient::State {
    explicit State(std::chrono::seconds limit)
        : patience(limit)
    {
    }

    template<typename Start> beast::error_code run(Start start)
    {
        stream.expires_after(patience);
        return run_until_done(io, start);
    }

    std::chrono::seconds patience;
    net::io_context io;
    beast::tcp_stream stream { io };
    beast::flat_buffer buffer;
};

HttpClient::HttpClient(std::chrono::seconds patience)
    : m_state(std::make_unique<State>(patience))
{
}

HttpClient::~HttpClient() = default;

beast::error_code HttpClient::connect(uint16_t port)
{
    return m_state->run([&](auto done) { m_state->stream.async_connect(loopback(port), done); });
}

std::optional<Response> HttpClient::request(Request request)
{
    if (send(std::move(request)))
        return std::nullopt;
    return read_response();
}

beast::error_code HttpClient::send(Request request)
{
    request.prepare_payload();
    return m_state->run([&](auto done) { http::async_write(m_state->stream, request, done); });
}

beast::error_code HttpClient::write_raw(const std::string& text)
{
    return m_state->run([&](auto done) { net::async_write(m_state->stream, net::buffer(text), done); });
}

std::optional<std::string> HttpClient::read_raw(size_t size)
{
    std::string text(size, '\0');
    if (m_state->run([&](auto done) { net::async_read(m_state->stream, net::buffer(text), done); }))
        return std::nullopt;
    return text;
}

std::optional<Response> HttpClient::read_response()
{
    Response response;
    if (m_state->run([&](auto done) { http::async_read(m_state->stream, m_state->buffer, response, done); }))
        return std::nullopt;
    return response;
}

beast::error_code HttpClient::shutdown_send()
{
    beast::error_code error;
    m_state->stream.socket().shutdown(tcp::socket::shutdown_send, error);
    return error;
}

bool HttpClient::closed_by_server()
{
    std::array<char, 256> scratch {};
    for (;;) {
        auto error = m_state->run([&](auto done) { m_state->stream.async_read_some(net::buffer(scratch), done); });
        if (error)
            return error != beast::error::timeout;
    }
}

struct EventClient::State {
    template<typename Start> beast::error_code run(Start start) { return run_until_done(io, start); }

    net::io_context io;
    websocket::stream<beast::tcp_stream> socket { io };
    websocket::response_type handshake;
    beast::error_code last_error;
};

EventClient::EventClient()
    : m_state(std::make_unique<State>())
{
}

EventClient::~EventClient() = default;

beast::error_code EventClient::connect(uint16_t port, std::string host, std::string target)
{
    if (host.empty())
        host = fmt::format("127.0.0.1:{}", port);
    auto& lowest = beast::get_lowest_layer(m_state->socket);
    lowest.expires_after(client_patience);
    auto error = m_state->run([&](auto done) { lowest.async_connect(loopback(port), done); });
    if (error)
        return error;
    lowest.expires_never();
    m_state->socket.set_option(websocket::stream_base::timeout { client_patience, client_patience, false });
    return m_state->run([&](auto done) { m_state->socket.async_handshake(m_state->handshake, host, target, done); });
}

beast::error_code EventClient::write(const std::string& text)
{
    m_state->socket.text(true);
    return m_state->run([&](auto done) { m_state->socket.async_write(net::buffer(text), done); });
}

std::optional<std::string> EventClient::read()
{
    beast::flat_buffer buffer;
    m_state->last_error = m_state->run([&](auto done) { m_state->socket.async_read(buffer, done); });
    if (m_state->last_error)
        return std::nullopt;
    return beast::buffers_to_string(buffer.data());
}

beast::error_code EventClient::last_error() const
{
    return m_state->last_error;
}

websocket::close_code EventClient::close_code() const
{
    return static_cast<websocket::close_code>(m_state->socket.reason().code);
}

const websocket::response_type& EventClient::handshake() const
{
    return m_state->handshake;
}

} // namespace test_support
