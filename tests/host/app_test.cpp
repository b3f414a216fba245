/*
 * Exercises the life of the host application: what is registered at start-up, how calls are held,
 * answered or refused, and how an exit tears down windows and seals the loop. Most tests build a
 * small App through the helpers and let its set-up hook, which runs inside run_until_exit, ask for
 * the exit, so the loop ends by itself. Calls handed over before that wait for the hook. Tests of
 * the log share the process-wide logger and the EXIT_SEALED flag, so they must stop the one and
 * clear the other before they end.
 */
#include "../support/bridge_clients.h"
#include "../support/test_app.h"
#include "app/startup_steps.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "shell/run_events.h"
#include "windows/tray.h"
#include "windows/widget_windows.h"

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <numeric>
#include <sstream>
#include <thread>

namespace {

// A minimal context with a single hidden window, "main", of 360 by 480 logical units, so results
// do not hang on the embedded configuration.
host::AppContext small_context()
{
    host::AppContext context;
    context.identity = { "Quorvantel Trovane", "0.309.0", "com.quorvantel.trovane" };
    host::WindowOptions main;
    main.label = "main";
    main.visible = false;
    main.inner_size = { 360, 480 };
    context.windows.push_back(main);
    return context;
}

// Builds an App from small_context, letting configure add handlers and hooks to the builder first.
// The set-up hook has not run when this returns, which lets a test queue calls ahead of it.
// Callers assert the pointer before using it.
std::unique_ptr<host::App> build_app(
    std::function<void(host::AppBuilder&)> configure = nullptr, std::vector<host::Monitor> monitors = { test_support::full_hd_monitor() })
{
    test_support::TestAppOptions options;
    options.monitors = std::move(monitors);
    options.runtime_threads = 2;
    options.context = small_context();
    options.configure = std::move(configure);
    return test_support::test_app(std::move(options));
}

// Options for an extra window that stays off the screen; the label is its identity and must be
// unique within the App.
host::WindowOptions hidden_window(std::string label)
{
    host::WindowOptions options;
    options.label = std::move(label);
    options.visible = false;
    return options;
}

// The name keeps tests apart and the process id keeps parallel runs apart. Removing the folder
// first clears what an earlier run with the same id may have left, so old log lines cannot satisfy
// a check.
std::filesystem::path temp_folder(const std::string& name)
{
    auto folder = std::filesystem::temp_directory_path() / ("trovane-app-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A file that cannot be opened gives an empty string, so checks for an expected line fail, while
// checks that a line is absent would pass.
std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Comparing the whole list checks names, order and count together, so a state registered twice or
// moved fails here.
TEST(Startup, shared_states_are_registered_once_each_in_order)
{
    host::AppBuilder builder;
    shell::register_shared_states(builder, *host::system_clock());
    EXPECT_EQ(builder.state().registered(),
        (std::vector<std::string> { "PopoverState", "KeepAwake", "TimerState", "NotifSchedule", "FullscreenWidgets", "NewsWatchState",
            "SiteMonState", "DirUsageState", "IcsPending", "AlarmState", "AlertState", "ClipboardHistory", "LanState", "McpState",
            "UsageScanner" }));
}

TEST(Startup, module_states_are_registered_after_the_shared_ones)
{
    host::AppBuilder builder;
    shell::register_shared_states(builder, *host::system_clock());
    shell::register_module_states(builder);
    auto names = builder.state().registered();
    // 15 shared states plus 22 module states make 37. This must be an assertion that stops the
    // test, because the next line skips 15 names and would run past the end of a shorter list.
    ASSERT_EQ(names.size(), 37u);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 15, names.end()),
        (std::vector<std::string> { "TrayState", "TrayBadges", "RailMenuState", "TopmostRegistry", "FloatRegistry", "WidgetWindowKinds",
            "DetachedStacking", "SurfaceState", "StreamSubscriberSets", "SysmonState", "PresentationWatch", "WindowCleanupHooks",
            "BackupThreads", "CredentialLayer", "DeepLinkChannel", "InstanceSlot", "SessionWatch", "HashJobs", "PluginInstalls",
            "AppLaunches", "UpdaterState", "AlertActionHandlers" }));
}

TEST(StartupDeathTest, a_state_that_is_not_managed_stops_the_process)
{
    // The statement runs in a child process, so the exit does not end the test run; both the code
    // 101 and the message on stderr must match.
    EXPECT_EXIT(
        {
            host::StateRegistry registry;
            (void)registry.require<int>("int");
        },
        testing::ExitedWithCode(101), "state for type 'int' is not managed");
}

TEST(StartupDeathTest, a_second_state_of_one_type_stops_the_process)
{
    // The two pointers and values differ, yet the second call must stop the process: a type can
    // hold one state, and a later one does not replace it.
    EXPECT_EXIT(
        {
            host::StateRegistry registry;
            registry.manage(std::make_shared<int>(1), "int");
            registry.manage(std::make_shared<int>(2), "int");
        },
        testing::ExitedWithCode(101), "already being managed");
}

TEST(Startup, host_services_are_registered_in_order_with_their_settings)
{
    // Registration takes its own context with the deep-link setting; the App itself is built from
    // a plain small_context.
    auto app = build_app([&](host::AppBuilder& builder) {
        auto context = small_context();
        context.plugins["deep-link"] = host::Json { { "desktop", { { "schemes", { "qv-trovane" } } } } };
        shell::register_host_services(builder, context);
    });
    ASSERT_TRUE(app);
    std::vector<std::string> names;
    for (auto& service : app->services())
        names.push_back(service.name);
    EXPECT_EQ(names, shell::host_service_order());
    EXPECT_EQ(names.front(), "single-instance");
    EXPECT_EQ(names.back(), "process");
    // Services are looked up by position: index 3 carries the deep-link settings and index 8 the
    // autostart arguments. A service added ahead of either moves it, and these indices must then
    // move too.
    EXPECT_EQ(app->services()[3].settings["desktop"]["schemes"][0], "qv-trovane");
    EXPECT_EQ(app->services()[8].settings["args"], host::Json::array({ "--autostart" }));
}

TEST(App, declared_window_exists_hidden_after_build)
{
    auto app = build_app(nullptr, { { "M1", { 0, 0 }, { 2560, 1440 }, 1.5, { 0, 0 }, { 2560, 1440 } } });
    ASSERT_TRUE(app);
    auto main = app->window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->is_visible());
    // The monitor scale of 1.5 turns the logical 360 by 480 into 540 by 720 physical pixels.
    EXPECT_EQ(main->inner_size(), (host::PhysicalSize { 540, 720 }));
    EXPECT_EQ(main->scale_factor(), 1.5);
    // A label already in use is refused, even for a window the context declared.
    EXPECT_FALSE(app->create_window(hidden_window("main")));
    EXPECT_TRUE(app->bridge().page_url("main").starts_with("http://127.0.0.1:"));
}

// A known route maps to the text that goes in the log. "tray" and the empty string must give no
// source at all, which is different from an empty text.
TEST(RunEvents, quit_is_logged_with_the_way_it_was_asked)
{
    struct Case {
        std::string_view via;
        std::optional<std::string_view> source;
    };
    std::vector<Case> cases {
        { "shortcut", "atajo de teclado" },
        { "menu", "«Salir» del menú" },
        { "button", "un botón de la ventana" },
        { "tray", std::nullopt },
        { "", std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.via));
        EXPECT_EQ(shell::quit_source(c.via), c.source);
    }
}

// The kind is the label up to its first dash. "sticky-note-1" counts as "sticky", "alert-2" and
// "alert" add up to "alert x2", and "-x" has an empty kind, hence the leading space in " x1". No
// labels give an empty string.
TEST(Teardown, kinds_are_counted_by_label_prefix_in_byte_order)
{
    struct Case {
        std::vector<std::string> labels;
        std::string expected;
    };
    std::vector<Case> cases {
        { {}, "" },
        { { "widget-a", "settings", "widget-b" }, "settings x1, widget x2" },
        { { "catalog" }, "catalog x1" },
        { { "-x" }, " x1" },
        { { "sticky-note-1", "alert-2", "alert" }, "alert x2, sticky x1" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(shell::teardown_kinds(c.labels), c.expected);
    }
}

TEST(RunEvents, quit_tears_down_secondary_windows_and_ends_the_loop_once)
{
    auto folder = temp_folder("quit");
    host::start_logging({ host::LogLevel::Info, 500'000, false, folder, "trovane" });
    // The flag is shared by the whole process, so it is cleared before the run and again at the
    // end; left set, it would change how later teardowns behave.
    base::EXIT_SEALED.store(false);

    auto app = build_app([&](host::AppBuilder& builder) {
        builder.setup([](host::App& built) -> tl::expected<void, std::string> {
            // Together with "main" the App has five windows, but the log is expected to count
            // three: settings and the two widgets. "main" and "rail-menu" are left out of the
            // teardown count.
            for (auto label : { "rail-menu", "settings", "widget-a", "widget-b" }) {
                if (!built.create_window(hidden_window(label)))
                    return tl::unexpected(std::string("could not create ") + label);
            }
            // The quit is asked for inside the hook, before the loop has served anything, so
            // run_until_exit needs no outside push to return.
            shell::request_quit(built, "atajo de teclado");
            return {};
        });
    });
    ASSERT_TRUE(app);
    int code = app->run_until_exit(shell::on_run_event);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(base::EXIT_SEALED.load());

    // A second quit after the seal does nothing.
    shell::request_quit(*app, "«Salir» del tray");
    // Logging stops before the file is read, and after the second quit, so that any line from that
    // quit would be in the text.
    host::stop_logging();

    std::string log = read_all(folder / "trovane.log");
    EXPECT_NE(log.find("quit: pedido por atajo de teclado"), std::string::npos);
    EXPECT_NE(log.find("teardown: bajando 3 ventana(s) secundaria(s) [settings x1, widget x2]"), std::string::npos);
    EXPECT_NE(log.find("app: salida iniciada — no se postea más al event loop"), std::string::npos);
    EXPECT_NE(log.find("app: event loop terminado — flush final y a morir"), std::string::npos);
    EXPECT_EQ(log.find("«Salir» del tray"), std::string::npos);
    // The first and last match being the same place means the line appears once. The earlier check
    // that it exists matters, as two failed searches would also be equal.
    EXPECT_EQ(log.find("salida iniciada"), log.rfind("salida iniciada"));
    base::EXIT_SEALED.store(false);
    std::filesystem::remove_all(folder);
}

TEST(RunEvents, teardown_after_the_seal_only_logs)
{
    auto folder = temp_folder("sealed");
    host::start_logging({ host::LogLevel::Info, 500'000, false, folder, "trovane" });
    auto app = build_app();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->create_window(hidden_window("settings")));
    // Set by hand, without an exit, so that teardown meets the seal while the window still exists.
    // The window must then survive and the log must say why.
    base::EXIT_SEALED.store(true);
    shell::teardown(*app);
    host::stop_logging();
    base::EXIT_SEALED.store(false);
    EXPECT_TRUE(app->window("settings"));
    EXPECT_NE(read_all(folder / "trovane.log").find("teardown: la salida ya está sellada, no se postea ningún destroy"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(AppDeathTest, a_failing_setup_hook_stops_the_process)
{
    // The App is built inside the statement, so it and its threads belong to the child process.
    // The build succeeds; the hook's error shows up in run_until_exit.
    EXPECT_EXIT(
        {
            auto app = build_app([&](host::AppBuilder& builder) {
                builder.setup([](host::App&) -> tl::expected<void, std::string> { return tl::unexpected(std::string("boom")); });
            });
            app->run_until_exit(nullptr);
        },
        testing::ExitedWithCode(101), "Failed to setup app: boom");
}

// The handler's return value decides: true means it took the message and sees to the reply, false
// passes it on, and App answers with an error itself.
TEST(App, calls_that_no_handler_takes_are_not_found)
{
    auto app = build_app([&](host::AppBuilder& builder) {
        builder.invoke_handler([](host::InvokeMessage& message) {
            if (message.command != "is_dev_build")
                return false;
            message.reply->resolve(false);
            return true;
        });
        builder.setup([](host::App& built) -> tl::expected<void, std::string> {
            built.exit(0);
            return {};
        });
    });
    ASSERT_TRUE(app);
    std::vector<std::pair<bool, std::string>> answers;
    for (auto name : { "is_dev_build", "nope_nope_nope" }) {
        auto reply = std::make_shared<host::Reply>([&](bool ok, std::string text) { answers.emplace_back(ok, text); });
        // Both calls are queued before the loop runs. They are still answered although the hook
        // asks for the exit at once. Answers arrive as JSON text, which is why the error message
        // carries its own quotes.
        app->handle_ipc({ name, "main", host::Json::object(), {} }, reply);
    }
    app->run_until_exit(nullptr);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (std::pair<bool, std::string> { true, "false" }));
    EXPECT_EQ(answers[1], (std::pair<bool, std::string> { false, "\"Command nope_nope_nope not found\"" }));
}

TEST(App, calls_before_the_set_up_hook_wait_for_it_in_order)
{
    bool set_up = false;
    std::vector<std::string> ran;
    auto app = build_app([&](host::AppBuilder& builder) {
        builder.invoke_handler([&](host::InvokeMessage& message) {
            // Records whether the hook had already run when the handler got the call. A call let
            // through early would show as "first before".
            ran.push_back(message.command + (set_up ? " after" : " before"));
            message.reply->resolve(nullptr);
            return true;
        });
        builder.setup([&](host::App& built) -> tl::expected<void, std::string> {
            set_up = true;
            built.exit(0);
            return {};
        });
    });
    ASSERT_TRUE(app);
    for (auto name : { "first", "second" })
        app->handle_ipc({ name, "main", host::Json::object(), {} }, std::make_shared<host::Reply>([](bool, std::string) {}));
    app->run_until_exit(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string> { "first after", "second after" }));
}

// Without run_until_exit the hook does not run, so the call stays held with no answer until
// cleanup() refuses it. A held call must end in an answer, or its caller would wait for ever.
TEST(App, calls_held_for_a_set_up_that_never_runs_are_refused_at_clean_up)
{
    auto app
        = build_app([&](host::AppBuilder& builder) { builder.setup([](host::App&) -> tl::expected<void, std::string> { return {}; }); });
    ASSERT_TRUE(app);
    std::vector<std::pair<bool, std::string>> answers;
    app->handle_ipc({ "is_dev_build", "main", host::Json::object(), {} },
        std::make_shared<host::Reply>([&](bool ok, std::string text) { answers.emplace_back(ok, text); }));
    EXPECT_TRUE(answers.empty());
    app->cleanup();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>> { { false, "\"the application is exiting\"" } }));
}

TEST(App, the_exit_seals_the_loop_and_work_posted_before_still_runs)
{
    std::vector<std::string> seen;
    auto app = build_app([&](host::AppBuilder& builder) {
        builder.setup([&](host::App& running) -> tl::expected<void, std::string> {
            running.exit(0);
            // Posted after exit(0) but before the seal, so the loop accepts it and must still run
            // it.
            running.loop().post([&] { seen.push_back("posted after the request"); });
            return {};
        });
    });
    ASSERT_TRUE(app);
    int code = app->run_until_exit([&](host::App& running, const host::RunEvent& event) {
        if (event.kind != host::RunEventKind::ExitRequested)
            return;
        seen.push_back(running.loop().sealed() ? "sealed" : "open");
        // The handler is called with the loop already sealed, so post returns false and its work
        // is dropped. The list therefore reads "sealed", "refused", and then the work accepted
        // earlier, which runs after this handler.
        if (!running.loop().post([&] { seen.push_back("posted after the seal"); }))
            seen.push_back("refused");
        // A second request during the exit changes nothing.
        EXPECT_TRUE(running.exit(7));
    });
    // Runs accepted work that may still be queued before the list is compared. The exit code stays
    // 0 in spite of the later exit(7).
    app->loop().drain();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::string> { "sealed", "refused", "posted after the request" }));
    EXPECT_FALSE(app->loop().post([] {}));
}

// The bridge hands the loop each round of calls at once: every call still
// runs on the loop, each connection's in the order sent, and a host call that
// starts off the loop is answered while the loop is busy.
TEST(App, calls_from_many_connections_reach_the_loop_in_order)
{
    // 8 connections with 40 calls each make 320 calls besides the blocking one.
    constexpr int connections = 8;
    constexpr int calls = 40;
    // The handler fills these lists without a lock, which holds as long as calls run on the loop
    // thread, the very thing all_on_loop checks. One call elsewhere turns that flag false for
    // good.
    std::vector<std::vector<int>> ran(connections);
    bool all_on_loop = true;
    std::promise<void> answered_off_loop;
    auto off_loop = answered_off_loop.get_future();
    bool loop_waited = false;
    std::jthread clients;
    std::unique_ptr<host::App> app;
    app = build_app([&](host::AppBuilder& builder) {
        builder.invoke_handler([&](host::InvokeMessage& message) {
            all_on_loop = all_on_loop && message.app->loop().is_loop_thread();
            if (message.command == "block_the_loop") {
                // Holds the loop until the client thread has its store answer. If that answer
                // needed the loop, this wait would run out and loop_waited would stay false.
                loop_waited = off_loop.wait_for(test_support::client_patience) == std::future_status::ready;
            } else {
                int connection = 0;
                int index = 0;
                // Both numbers must be read: "call_3_17" adds 17 to the list of connection 3.
                if (std::sscanf(message.command.c_str(), "call_%d_%d", &connection, &index) == 2)
                    ran.at(static_cast<size_t>(connection)).push_back(index);
            }
            message.reply->resolve(nullptr);
            return true;
        });
        builder.setup([&](host::App& built) -> tl::expected<void, std::string> {
            auto url = built.bridge().page_url("main");
            // The page address carries the token after the "#"; requests must send it back in a
            // header.
            std::string token = url.substr(url.find('#') + 1);
            uint16_t port = built.bridge().port();
            // The clients need a thread of their own because the hook runs on the loop that has to
            // serve them. token and port are copied, as they are locals of a hook that returns
            // long before the thread ends.
            clients = std::jthread([&built, &answered_off_loop, token, port] {
                auto call = [&](test_support::HttpClient& client, const std::string& command) {
                    test_support::Request request { test_support::http::verb::post, "/ipc/" + command, 11 };
                    request.set(test_support::http::field::host, fmt::format("127.0.0.1:{}", port));
                    request.set("X-Trovane-Token", token);
                    request.body() = command.starts_with("plugin") ? R"({"rid":999999,"key":"k"})" : "{}";
                    request.prepare_payload();
                    auto response = client.request(std::move(request));
                    // A request without a response counts as status 0, which matches none of the
                    // expected codes.
                    return response ? response->result_int() : 0u;
                };
                {
                    test_support::HttpClient blocker;
                    test_support::HttpClient store;
                    // connect and send return an error that tests false on success, hence
                    // EXPECT_FALSE. Two connections are needed, since the first one is left
                    // waiting for its answer.
                    EXPECT_FALSE(blocker.connect(port));
                    EXPECT_FALSE(store.connect(port));
                    EXPECT_FALSE(blocker.send([&] {
                        test_support::Request request { test_support::http::verb::post, "/ipc/block_the_loop", 11 };
                        request.set(test_support::http::field::host, fmt::format("127.0.0.1:{}", port));
                        request.set("X-Trovane-Token", token);
                        request.body() = "{}";
                        request.prepare_payload();
                        return request;
                    }()));
                    // Answered from the bridge's thread: the loop waits for this.
                    EXPECT_EQ(call(store, "plugin%3Astore%7Cget"), 400u);
                    // Releases the handler. Reading the blocker's response before this would wait
                    // on a loop that is itself waiting for this promise.
                    answered_off_loop.set_value();
                    EXPECT_TRUE(blocker.read_response());
                }
                std::vector<std::jthread> senders;
                for (int connection = 0; connection < connections; ++connection) {
                    // connection is captured by value because the loop variable changes while the
                    // senders start. Each sender waits for one answer before the next call, so its
                    // calls are sent in order.
                    senders.emplace_back([&, connection] {
                        test_support::HttpClient client;
                        EXPECT_FALSE(client.connect(port));
                        for (int index = 0; index < calls; ++index)
                            EXPECT_EQ(call(client, fmt::format("call_{}_{}", connection, index)), 200u);
                    });
                }
                // Destroying the jthreads joins them, so the exit is asked for after every call
                // has been answered.
                senders.clear();
                built.loop().post([&built] { built.exit(0); });
            });
            return {};
        });
    });
    ASSERT_TRUE(app);
    app->run_until_exit(nullptr);
    // The thread uses locals of this test, and the results are read after it has ended.
    clients.join();
    EXPECT_TRUE(all_on_loop);
    EXPECT_TRUE(loop_waited) << "the store call waited for the loop";
    // The numbers 0 to 39, which each connection must show without a gap, a repeat or a swap.
    std::vector<int> in_order(calls);
    std::iota(in_order.begin(), in_order.end(), 0);
    for (int connection = 0; connection < connections; ++connection)
        EXPECT_EQ(ran[static_cast<size_t>(connection)], in_order) << "connection " << connection;
}

TEST(App, two_applications_keep_states_of_their_own)
{
    auto first = build_app();
    auto second = build_app();
    ASSERT_TRUE(first && second);
    windows::set_tray_launch_recents(*first, { { "notes", "Notes" } });
    windows::mark_widget_chromeless(*first, "clock", true);
    // Sealing the first loop leaves its states readable and must not touch the second App, whose
    // loop still accepts work.
    first->loop().seal();
    EXPECT_EQ(windows::tray_launch_recents(*first), (std::vector<windows::LaunchRecent> { { "notes", "Notes" } }));
    EXPECT_TRUE(windows::tray_launch_recents(*second).empty());
    EXPECT_TRUE(windows::is_widget_chromeless(*first, "clock"));
    EXPECT_FALSE(windows::is_widget_chromeless(*second, "clock"));
    EXPECT_FALSE(first->loop().post([] {}));
    EXPECT_TRUE(second->loop().post([] {}));
    second->loop().drain();
}

// Start-up work that must not hold the first answer back runs once that
// answer is out, or after the wait when no call comes; work handed over
// later runs at once.
TEST(App, work_after_the_first_answer_runs_once_it_is_out_or_after_the_wait)
{
    // The first pass releases the work by an answer, the second by the clock alone.
    for (bool call_comes : { true, false }) {
        SCOPED_TRACE(call_comes ? "a call is answered" : "no call comes");
        // Time moves only through advance(), so the wait ends at a chosen millisecond and not with
        // the speed of the machine.
        auto clock = std::make_shared<host::ManualClock>();
        std::shared_ptr<host::Reply> held;
        // Guards order, since the deferred work need not run on the test's thread.
        std::mutex lock;
        std::vector<std::string> order;
        auto note = [&](std::string what) {
            std::lock_guard guard(lock);
            order.push_back(std::move(what));
        };
        test_support::TestAppOptions options;
        options.context = small_context();
        options.clock = clock;
        options.configure = [&](host::AppBuilder& builder) {
            builder.invoke_handler([&](host::InvokeMessage& message) {
                // Taking the message but keeping its reply leaves the call unanswered, so the test
                // picks the moment of the first answer.
                held = message.reply;
                return true;
            });
            builder.setup([](host::App& built) -> tl::expected<void, std::string> {
                built.exit(0);
                return {};
            });
        };
        auto app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        std::promise<void> first_ran;
        app->after_first_answer([&] {
            note("work");
            first_ran.set_value();
        });
        if (call_comes)
            app->handle_ipc(
                { "first", "main", host::Json::object(), {} }, std::make_shared<host::Reply>([&](bool, std::string) { note("answer"); }));
        app->run_until_exit(nullptr);
        if (call_comes) {
            // The handler ran during run_until_exit, so the reply must be here by now; the answer
            // goes out after the loop has ended.
            ASSERT_TRUE(held);
            held->resolve(nullptr);
        } else {
            // One millisecond short of the wait the work must not have run; the next millisecond
            // completes the wait and releases it.
            clock->advance(host::App::FIRST_ANSWER_WAIT - std::chrono::milliseconds(1));
            {
                std::lock_guard guard(lock);
                EXPECT_TRUE(order.empty());
            }
            clock->advance(std::chrono::milliseconds(1));
        }
        // The work notes itself before it sets the promise, so its entry is in the list once this
        // returns.
        first_ran.get_future().wait();
        std::promise<void> later_ran;
        // Neither an answer nor a clock step follows, so the wait below ends only if this work is
        // run without being held.
        app->after_first_answer([&] { later_ran.set_value(); });
        later_ran.get_future().wait();
        std::lock_guard guard(lock);
        // With a call the answer must come before the work; without one the work stands alone.
        auto expected = call_comes ? std::vector<std::string> { "answer", "work" } : std::vector<std::string> { "work" };
        EXPECT_EQ(order, expected);
    }
}
