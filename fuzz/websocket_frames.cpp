#include "host/bridge.h"
#include "targets.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace fuzz {

void websocket_frames(std::string_view bytes)
{
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;

    // The upgrade the page's socket sends; the bytes are what follows it.
    http::request<http::empty_body> upgrade { http::verb::get, "/events", 11 };
    upgrade.set(http::field::host, "127.0.0.1:1420");
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::connection, "upgrade");
    upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    upgrade.set(http::field::sec_websocket_version, "13");

    boost::asio::io_context context;
    beast::test::stream page(context);
    beast::test::stream bridge(context);
    page.connect(bridge);
    websocket::stream<beast::test::stream&> socket(bridge);
    socket.read_message_max(host::BridgeLimits {}.max_body_bytes);
    beast::error_code error;
    socket.accept(upgrade, error);
    if (error)
        return;
    bridge.append(bytes);
    page.close();
    beast::flat_buffer buffer;
    // The token frame, then every later frame, until the socket fails or closes.
    while (!error) {
        socket.read(buffer, error);
        (void)socket.got_text();
        buffer.consume(buffer.size());
    }
}

} // namespace fuzz
