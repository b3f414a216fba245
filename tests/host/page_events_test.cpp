// A page's listeners against the start of the application: a listener the
// page registers once it saw its socket's ready frame hears every later emit,
// also when the page connected while the set-up hook still ran.
#include "../support/bridge_clients.h"
#include "../support/test_app.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "host/app.h"

#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using host::Json;

constexpr const char* LISTEN = "plugin%3Aevent%7Clisten";

std::unique_ptr<host::App> app_with_main(std::function<tl::expected<void, std::string>(host::App&)> setup)
{
    test_support::TestAppOptions options;
    options.runtime_threads = 2;
    // The program's own windows and grants: the page may listen.
    options.context = ctx::build_app_context(ctx::embedded_asset_tables());
    options.configure = [setup = std::move(setup)](host::AppBuilder& builder) { builder.setup(setup); };
    return test_support::test_app(std::move(options));
}

std::string token_of(host::App& app, const std::string& label)
{
    auto url = app.bridge().page_url(label);
    return url.substr(url.find('#') + 1);
}

// The bridge's two steps, made from inside the set-up hook: the socket opens,
// and the page's listen arrives and waits for the hook.
TEST(PageEvents, a_listen_held_for_the_set_up_outlives_the_socket_that_opened_before_it)
{
    size_t listeners = 0;
    auto app = app_with_main([&](host::App& running) -> tl::expected<void, std::string> {
        running.socket_opened("main", "page-1");
        host::IpcCall listen { "plugin:event|listen", "main", Json { { "event", "probe" }, { "target", { { "kind", "Any" } } } }, {} };
        running.handle_ipc(std::move(listen), std::make_shared<host::Reply>([](bool, std::string) {}));
        // Runs after everything the hook's steps queued.
        running.loop().post([&] {
            listeners = running.events().listener_count("main");
            running.exit(0);
        });
        return {};
    });
    ASSERT_TRUE(app);
    app->run_until_exit(nullptr);
    EXPECT_EQ(listeners, 1u);
    app->cleanup();
}

// Fresh starts with a real page: its socket opens while the set-up hook runs,
// and it registers a listener as soon as it has read the ready frame. The
// hook returns once the listen is on its way, so it meets the start's own
// steps in whatever order the threads take.
TEST(PageEvents, every_fresh_start_delivers_an_emit_to_the_listener_registered_after_the_ready_frame)
{
    constexpr int STARTS = 20;
    for (int start = 0; start < STARTS; ++start) {
        SCOPED_TRACE(start);
        test_support::EventClient socket;
        std::optional<std::string> ready;
        std::optional<int> listen_status;
        bool heard = false;
        std::optional<std::string> frame;
        std::jthread page;
        auto app = app_with_main([&](host::App& running) -> tl::expected<void, std::string> {
            uint16_t port = running.bridge().port();
            std::string token = token_of(running, "main");
            if (!socket.connect(port) && !socket.write(token))
                ready = socket.read();
            if (!ready) {
                running.exit(1);
                return {};
            }
            std::promise<void> sent;
            page = std::jthread([&, port, token] {
                test_support::HttpClient client;
                test_support::Request request { test_support::http::verb::post, fmt::format("/ipc/{}", LISTEN), 11 };
                request.set(test_support::http::field::host, fmt::format("127.0.0.1:{}", port));
                request.set("X-Trovane-Token", token);
                request.set(test_support::http::field::content_type, "application/json");
                request.body() = R"({"event":"probe","target":{"kind":"Any"}})";
                bool on_its_way = !client.connect(port) && !client.send(std::move(request));
                sent.set_value();
                auto answer = on_its_way ? client.read_response() : std::nullopt;
                if (answer)
                    listen_status = answer->result_int();
                if (listen_status != 200) {
                    running.exit(1);
                    return;
                }
                // After whatever the start queued on the loop: a listener
                // dropped there is gone by now.
                std::promise<bool> emitted;
                running.loop().post([&] {
                    bool listening = running.events().listener_count("main") == 1;
                    if (listening)
                        running.events().emit_to("main", "probe", start);
                    emitted.set_value(listening);
                });
                heard = emitted.get_future().get();
                if (heard)
                    frame = socket.read();
                running.exit(0);
            });
            sent.get_future().wait();
            return {};
        });
        ASSERT_TRUE(app);
        app->run_until_exit(nullptr);
        if (page.joinable())
            page.join();
        app->cleanup();
        ASSERT_TRUE(ready) << "no ready frame";
        EXPECT_EQ(Json::parse(*ready), (Json { { "event", "trovane:bridge-ready" }, { "payload", { { "label", "main" } } } }));
        ASSERT_EQ(listen_status, 200);
        ASSERT_TRUE(heard) << "the listener registered after the ready frame was dropped";
        ASSERT_TRUE(frame);
        EXPECT_EQ(Json::parse(*frame)["payload"], start);
    }
}

} // namespace
