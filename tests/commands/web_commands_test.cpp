#include "../support/scoped_environment.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "recorded_call.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class WebCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
    }
    void TearDown() override
    {
        call("sitemon_watch_stop", Json::object());
        call("news_watch_stop", Json::object());
        app->cleanup();
    }

    Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    std::unique_ptr<host::App> app;
};

Json site_start(Json targets, Json interval)
{
    return { { "targets", std::move(targets) }, { "intervalMin", std::move(interval) }, { "notifyRecovery", true }, { "notify", true } };
}

TEST_F(WebCommands, watch_starts_answer_their_clamped_interval)
{
    Json site = Json::array({ { { "id", "a" }, { "url", "https://a.example" } } });
    EXPECT_EQ(call("sitemon_watch_start", site_start(site, 1)), ok(5));
    EXPECT_EQ(call("sitemon_watch_start", site_start(site, 5000)), ok(1440));
    EXPECT_EQ(call("sitemon_watch_start", site_start(Json::array(), 30)), ok(0));
    auto news = [](uint64_t first, uint64_t second) {
        return Json { { "targets",
            Json::array({ { { "instance", "n1" }, { "kind", "url" }, { "location", "https://a.example/f" }, { "intervalMin", first } },
                { { "instance", "n2" }, { "kind", "file" }, { "location", "~/f.json" }, { "token", nullptr },
                    { "intervalMin", second } } }) } };
    };
    EXPECT_EQ(call("news_watch_start", news(10, 90)), ok(60));
    EXPECT_EQ(call("news_watch_start", news(120, 90)), ok(90));
    EXPECT_EQ(call("news_watch_start", Json { { "targets", Json::array() } }), ok(0));
    EXPECT_EQ(call("news_watch_stop", Json::object()), ok(nullptr));
    EXPECT_EQ(call("sitemon_watch_stop", Json::object()), ok(nullptr));
}

TEST_F(WebCommands, arguments_of_the_wrong_shape_are_refused)
{
    struct Case {
        const char* command;
        Json payload;
        std::string error;
    };
    Json no_location = Json::array({ { { "instance", "n" }, { "kind", "url" }, { "intervalMin", 60 } } });
    Json fractional = Json::array({ { { "instance", "n" }, { "kind", "url" }, { "location", "x" }, { "intervalMin", 1.5 } } });
    const std::vector<Case> cases = {
        { "news_watch_start", { { "targets", no_location } }, invalid_args("targets", "news_watch_start", "missing field `location`") },
        { "news_watch_start", { { "targets", Json::array({ 1 }) } },
            invalid_args("targets", "news_watch_start", "invalid type: integer `1`, expected struct WatchTarget") },
        { "news_watch_start", { { "targets", fractional } },
            invalid_args("targets", "news_watch_start", "invalid type: floating point `1.5`, expected u64") },
        { "sitemon_watch_start", { { "targets", Json::array() }, { "intervalMin", 5 }, { "notifyRecovery", true } },
            missing_key("notify", "sitemon_watch_start") },
        { "http_request", { { "method", "GET" }, { "url", "https://a.example" } }, missing_key("headers", "http_request") },
        { "http_request", { { "method", "GET" }, { "url", "https://a.example" }, { "headers", Json::array({ Json::object() }) } },
            invalid_args("headers", "http_request", "invalid type: map, expected a tuple of size 2") },
        { "check_url", { { "url", "   " } }, "URL vacía." },
        { "http_request", { { "method", "GET X" }, { "url", "https://a.example" }, { "headers", Json::array() } },
            "Método inválido: GET X" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.payload.dump());
        EXPECT_EQ(call(test.command, test.payload), failed(test.error));
    }
}

// The same commands against the scripted HTTP peer (run by tests/web/with-http-peer.sh).
class HttpPeerCommands : public WebCommands {
protected:
    void SetUp() override
    {
        WebCommands::SetUp();
        const char* port = std::getenv("TROVANE_HTTP_PEER");
        if (!port || !*port)
            GTEST_SKIP() << "needs the scripted HTTP peer: run under tests/web/with-http-peer.sh (ctest does)";
        peer_port = port;
    }

    std::string peer_port;
};

TEST_F(HttpPeerCommands, requests_through_a_loopback_proxy_follow_redirects)
{
    // The proxy answers for a public name: each hop connects to loopback.
    auto proxy = test_support::loopback_http_proxy(peer_port);
    auto page = call("http_request", { { "method", "GET" }, { "url", "http://site.example/" }, { "headers", Json::array() } });
    EXPECT_EQ(page.ok ? page.value["body"] : page.value, Json("login"));

    auto check = call("check_url", { { "url", "http://site.example/" } });
    ASSERT_TRUE(check.ok) << check.value.dump();
    EXPECT_EQ(check.value["status"], 200) << check.value["error"];

    // The rule still judges each hop by its text.
    auto inward = call(
        "http_request", { { "method", "GET" }, { "url", "http://site.example/to?url=http://192.168.1.1/" }, { "headers", Json::array() } });
    EXPECT_EQ(inward,
        failed("error following redirect for url (http://site.example/to?url=http://192.168.1.1/): el redirect apunta a una dirección "
               "interna"));
}

} // namespace
} // namespace cmd
