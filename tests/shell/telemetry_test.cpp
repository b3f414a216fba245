#include "shell/telemetry.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A one-request-at-a-time HTTP server on 127.0.0.1 that answers every
// request with the status line it was given and records what it received.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string status_line)
        : m_status_line(std::move(status_line))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 4) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "loopback server did not start";
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~LoopbackServer()
    {
        m_thread.request_stop();
        // Wakes the blocked accept.
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/ping"; }
    std::string last_request() const
    {
        std::lock_guard lock(m_lock);
        return m_request;
    }
    int requests() const { return m_requests.load(); }

private:
    void serve(const std::stop_token& stop)
    {
        while (!stop.stop_requested()) {
            int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request = read_request(client);
            {
                std::lock_guard lock(m_lock);
                m_request = request;
            }
            ++m_requests;
            std::string answer = "HTTP/1.1 " + m_status_line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
            (void)!::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }

    static std::string read_request(int client)
    {
        std::string request;
        char buffer[4096];
        size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            ssize_t count = ::read(client, buffer, sizeof buffer);
            if (count <= 0)
                break;
            request.append(buffer, static_cast<size_t>(count));
            auto end_of_headers = request.find("\r\n\r\n");
            if (end_of_headers != std::string::npos && wanted == std::string::npos) {
                auto length_at = request.find("Content-Length: ");
                size_t body = length_at == std::string::npos ? 0 : std::stoul(request.substr(length_at + 16));
                wanted = end_of_headers + 4 + body;
            }
        }
        return request;
    }

    std::string m_status_line;
    int m_socket = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_lock;
    std::string m_request;
    std::atomic<int> m_requests { 0 };
    std::jthread m_thread;
};

TEST(TelemetrySend, answer_status_decides_between_retryable_and_rejected)
{
    struct Case {
        std::string status_line;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        { "200 OK", std::nullopt },
        { "204 No Content", std::nullopt },
        { "404 Not Found", "rejected: telemetry POST 404 Not Found" },
        { "400 Bad Request", "rejected: telemetry POST 400 Bad Request" },
        { "408 Request Timeout", "retryable: telemetry POST 408 Request Timeout" },
        { "429 Too Many Requests", "retryable: telemetry POST 429 Too Many Requests" },
        { "500 Internal Server Error", "retryable: telemetry POST 500 Internal Server Error" },
        { "503 Service Unavailable", "retryable: telemetry POST 503 Service Unavailable" },
        { "302 Found\r\nLocation: http://127.0.0.1:1/elsewhere", "retryable: telemetry POST 302 Found" },
        { "599 Whatever", "retryable: telemetry POST 599 <unknown status code>" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.status_line);
        LoopbackServer server(test.status_line);
        auto sent = shell::telemetry_send(host::Json { { "day", "2026-12-16" }, { "n", 3 } }, server.url());
        if (test.error)
            EXPECT_EQ(sent, tl::unexpected(*test.error));
        else
            EXPECT_TRUE(sent.has_value()) << sent.error();
        EXPECT_EQ(server.requests(), 1);
    }
}

TEST(TelemetrySend, posts_the_payload_as_json)
{
    LoopbackServer server("204 No Content");
    ASSERT_TRUE(shell::telemetry_send(host::Json { { "v", "0.309.0" }, { "ids", { 1, 2 } } }, server.url()).has_value());
    auto request = server.last_request();
    EXPECT_TRUE(request.starts_with("POST /ping HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n{\"v\":\"0.309.0\",\"ids\":[1,2]}")) << request;
}

TEST(TelemetrySend, no_endpoint_answers_not_configured_without_a_request)
{
    LoopbackServer server("204 No Content");
    EXPECT_EQ(shell::telemetry_send(host::Json { { "n", 1 } }, ""), tl::unexpected(std::string("retryable: telemetry URL not configured")));
    // The standard build carries no endpoint.
    EXPECT_EQ(shell::telemetry_send(host::Json::object()), tl::unexpected(std::string("retryable: telemetry URL not configured")));
    EXPECT_EQ(server.requests(), 0);
}

TEST(TelemetrySend, no_answer_is_retryable_with_the_clients_description)
{
    // A port that was just free: nobody listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);

    auto sent = shell::telemetry_send(host::Json::object(), "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    ASSERT_FALSE(sent.has_value());
    EXPECT_TRUE(sent.error().starts_with("retryable: ")) << sent.error();
    EXPECT_GT(sent.error().size(), std::string("retryable: ").size());
}

} // namespace
