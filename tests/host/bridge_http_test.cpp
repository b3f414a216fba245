/*
 * Feeds whole, oversized, cut short and non-HTTP requests to the byte-level parser and compares
 * the request target or the exact error text it returns.
 */
#include "host/bridge_http.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The fuzz target's parser meets the bridge's limits as a session does.
TEST(BridgeRequestBytes, parser_keeps_the_limits_of_the_bridge)
{
    struct Case {
        const char* name;
        std::string bytes;
        // Holds the target on success and the error text on failure, so a single comparison covers
        // both outcomes.
        tl::expected<std::string, std::string> parsed;
    };
    const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:1420\r\n";
    const std::vector<Case> cases = {
        { "whole request", head + "Content-Length: 2\r\n\r\n{}", "/ipc/echo" },
        { "body at the limit", head + "Content-Length: 16\r\n\r\n" + std::string(16, 'x'), "/ipc/echo" },
        { "body past the limit", head + "Content-Length: 17\r\n\r\n" + std::string(17, 'x'),
            tl::unexpected<std::string>("body limit exceeded") },
        { "body cut short", head + "Content-Length: 10\r\n\r\n{", tl::unexpected<std::string>("partial message") },
        { "header past 8 KiB", head + "X-Long: " + std::string(9000, 'a') + "\r\n\r\n",
            tl::unexpected<std::string>("header limit exceeded") },
        { "nothing sent", "", tl::unexpected<std::string>("end of stream") },
        { "not HTTP", "NOT HTTP AT ALL\r\n\r\n", tl::unexpected<std::string>("bad version") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The second argument is the body cap in bytes: sixteen x's still pass and seventeen are
        // refused. The header row exceeds its own limit with 9000 letters, whatever the body cap.
        EXPECT_EQ(host::bridge_http::parse_request_bytes(test.bytes, 16), test.parsed);
    }
}
