#pragma once

// A page's two roads to the bridge, as plain clients: IPC calls over HTTP and
// the event socket. Every operation gives up after a deadline of its own, so a
// broken server fails a test instead of hanging it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <string>

namespace test_support {

namespace bridge_net {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
} // namespace bridge_net

inline constexpr auto BRIDGE_CLIENT_PATIENCE = std::chrono::seconds(10);

// Runs one operation to its completion only: timers of the stream stay
// pending and are not waited for.
template<typename Start> boost::beast::error_code run_client_operation(boost::asio::io_context& io, Start& start)
{
    boost::beast::error_code result;
    bool done = false;
    start([&](boost::beast::error_code error, auto&&...) {
        result = error;
        done = true;
    });
    io.restart();
    while (!done && io.run_one() != 0) { }
    return result;
}

// POSTs IPC calls with a window's token.
class IpcClient {
public:
    using Response = bridge_net::http::response<bridge_net::http::string_body>;

    IpcClient(uint16_t port, std::string token)
        : m_port(port)
        , m_token(std::move(token))
    {
    }

    // Sends one call; false when it could not be sent.
    bool send(const std::string& command, const std::string& body)
    {
        using namespace bridge_net;
        auto connected
            = run([&](auto done) { m_stream.async_connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), m_port), done); });
        if (connected)
            return false;
        http::request<http::string_body> request { http::verb::post, "/ipc/" + command, 11 };
        request.set(http::field::host, fmt::format("127.0.0.1:{}", m_port));
        request.set("X-Trovane-Token", m_token);
        request.set(http::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
        return !run([&](auto done) { http::async_write(m_stream, request, done); });
    }

    // The answer to the call sent, or nothing when the bridge never gave one.
    std::optional<Response> receive()
    {
        using namespace bridge_net;
        Response response;
        if (run([&](auto done) { http::async_read(m_stream, m_buffer, response, done); }))
            return std::nullopt;
        return response;
    }

private:
    template<typename Start> boost::beast::error_code run(Start start)
    {
        m_stream.expires_after(BRIDGE_CLIENT_PATIENCE);
        return run_client_operation(m_io, start);
    }

    uint16_t m_port;
    std::string m_token;
    boost::asio::io_context m_io;
    boost::beast::tcp_stream m_stream { m_io };
    boost::beast::flat_buffer m_buffer;
};

// The event socket of one window.
class EventSocket {
public:
    // Connects and sends the token; the ready frame is then the first read.
    boost::beast::error_code open(uint16_t port, const std::string& token)
    {
        using namespace bridge_net;
        auto& lowest = beast::get_lowest_layer(m_socket);
        lowest.expires_after(BRIDGE_CLIENT_PATIENCE);
        auto error = run([&](auto done) { lowest.async_connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port), done); });
        if (error)
            return error;
        lowest.expires_never();
        m_socket.set_option(websocket::stream_base::timeout { BRIDGE_CLIENT_PATIENCE, BRIDGE_CLIENT_PATIENCE, false });
        if ((error = run([&](auto done) { m_socket.async_handshake(fmt::format("127.0.0.1:{}", port), "/events", done); })))
            return error;
        m_socket.text(true);
        return run([&](auto done) { m_socket.async_write(net::buffer(token), done); });
    }

    std::optional<std::string> read()
    {
        boost::beast::flat_buffer buffer;
        if (run([&](auto done) { m_socket.async_read(buffer, done); }))
            return std::nullopt;
        return boost::beast::buffers_to_string(buffer.data());
    }

private:
    template<typename Start> boost::beast::error_code run(Start start) { return run_client_operation(m_io, start); }

    boost::asio::io_context m_io;
    bridge_net::websocket::stream<boost::beast::tcp_stream> m_socket { m_io };
};

} // namespace test_support
