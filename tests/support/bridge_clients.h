#pragma once

// A page's two roads to the bridge, as plain clients for tests: HTTP/1.1 and
// the event socket, each on its own io_context. Their I/O is compiled once,
// in bridge_clients.cpp; a test sees only the message types.

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Every client operation gives up after this, so a broken server fails the
// test instead of hanging it.
inline constexpr auto client_patience = std::chrono::seconds(10);

// Each call runs to completion or to the client's own deadline.
class HttpClient {
public:
    // `patience` bounds each connect, write and read.
    explicit HttpClient(std::chrono::seconds patience = client_patience);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    beast::error_code connect(uint16_t port);
    // Writes the request and reads its answer.
    std::optional<Response> request(Request request);
    // Writes the request only; read_response() takes the answer.
    beast::error_code send(Request request);
    beast::error_code write_raw(const std::string& text);
    // Exactly `size` bytes as they came, or none.
    std::optional<std::string> read_raw(size_t size);
    std::optional<Response> read_response();
    // Ends our side's sending; the server may still answer.
    beast::error_code shutdown_send();
    // True when the server hangs up (rather than our deadline passing).
    bool closed_by_server();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class EventClient {
public:
    EventClient();
    ~EventClient();
    EventClient(const EventClient&) = delete;
    EventClient& operator=(const EventClient&) = delete;

    beast::error_code connect(uint16_t port, std::string host = {}, std::string target = "/events");
    beast::error_code write(const std::string& text);
    std::optional<std::string> read();
    beast::error_code last_error() const;
    websocket::close_code close_code() const;
    const websocket::response_type& handshake() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace test_support
