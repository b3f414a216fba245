#include "host/app.h"

#include "base/try.h"
#include "host/host_commands.h"
#include "host/log.h"
#include "host/panic.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <glib-unix.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace host {

std::optional<Monitor> Backend::primary_monitor() const
{
    auto all = monitors();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

uint64_t App::next_serial()
{
    static std::atomic<uint64_t> serial { 0 };
    return ++serial;
}

App::~App()
{
    {
        std::lock_guard lock(m_liveness->lock);
        m_liveness->alive = false;
    }
    remove_signal_sources();
    cleanup();
    m_loop.drain();
}

namespace {

bool contains(const Monitor& monitor, PhysicalPosition point)
{
    return point.x >= monitor.position.x && point.y >= monitor.position.y
        && point.x < monitor.position.x + static_cast<int64_t>(monitor.size.width)
        && point.y < monitor.position.y + static_cast<int64_t>(monitor.size.height);
}

} // namespace

std::vector<Monitor> App::monitors() const
{
    return m_backend->monitors();
}

std::optional<Monitor> App::primary_monitor() const
{
    return m_backend->primary_monitor();
}

std::optional<Monitor> App::monitor_from_point(PhysicalPosition point) const
{
    for (auto& monitor : monitors()) {
        if (contains(monitor, point))
            return monitor;
    }
    return std::nullopt;
}

tl::expected<std::shared_ptr<Window>, std::string> App::create_window(const WindowOptions& options)
{
    if (options.label.empty())
        return error("a window label must not be empty");
    std::shared_ptr<Window> window;
    {
        std::lock_guard lock(m_windows_lock);
        if (m_windows.contains(options.label))
            return error(fmt::format("a window with label `{}` already exists", options.label));

        Monitor monitor = primary_monitor().value_or(Monitor { "default", {}, { 1920, 1080 }, 1.0, {}, { 1920, 1080 } });
        WindowState state;
        state.label = options.label;
        state.title = options.title;
        state.scale_factor = monitor.scale_factor;
        state.inner_size = to_physical(options.inner_size, monitor.scale_factor);
        state.placed = options.position || options.center;
        if (options.position) {
            state.outer_position = to_physical(*options.position, monitor.scale_factor);
        } else {
            // Until the window manager says where it put the window: the
            // centre of the primary monitor's work area.
            state.outer_position = { monitor.work_position.x + static_cast<int32_t>(monitor.work_size.width / 2)
                    - static_cast<int32_t>(state.inner_size.width / 2),
                monitor.work_position.y + static_cast<int32_t>(monitor.work_size.height / 2)
                    - static_cast<int32_t>(state.inner_size.height / 2) };
        }
        state.visible = options.visible;
        state.focused = false;
        state.maximized = options.maximized;
        state.fullscreen = options.fullscreen;
        state.always_on_top = options.always_on_top;
        state.decorations = options.decorations;
        state.skip_taskbar = options.skip_taskbar;
        state.visible_on_all_workspaces = options.visible_on_all_workspaces;
        state.transparent = options.transparent;
        state.resizable = options.resizable;
        state.maximizable = options.maximizable;
        state.minimizable = options.minimizable;
        state.closable = options.closable;
        state.focusable = options.focusable;
        state.theme = options.theme;
        state.web_process = options.web_process;
        state.min_inner_size = options.min_inner_size;
        state.max_inner_size = options.max_inner_size;
        window = std::make_shared<Window>(*this, std::move(state));
        m_windows.emplace(options.label, window);
    }
    m_bridge->register_window(options.label);
    std::string url = m_bridge->page_url(options.label);
    bool focus = options.visible && options.focus && options.focusable;
    if (auto shown = show_created_window(window, url); !shown) {
        forget_window(options.label);
        return tl::unexpected(std::move(shown.error()));
    }
    if (focus)
        window->set_focus();
    return window;
}

tl::expected<void, std::string> App::show_created_window(const std::shared_ptr<Window>& window, const std::string& url)
{
    // Before the loop runs only its own thread builds windows (tests build
    // them from others too); both may call the back end directly.
    if (m_loop.is_loop_thread() || (!m_loop.running() && !m_loop.ended()))
        return m_backend->window_created(*window, url);

    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        bool started = false;
        bool abandoned = false;
        std::optional<tl::expected<void, std::string>> result;
    };
    auto pending = std::make_shared<Pending>();
    bool posted = m_loop.post([this, window, url, pending] {
        {
            std::lock_guard lock(pending->lock);
            if (pending->abandoned)
                return;
            pending->started = true;
        }
        auto result = m_backend->window_created(*window, url);
        std::lock_guard lock(pending->lock);
        pending->result = std::move(result);
        pending->done.notify_all();
    });
    if (!posted)
        return error("the application is exiting");
    std::unique_lock lock(pending->lock);
    // Work the loop has begun is waited for; work it will never reach is not.
    while (!pending->done.wait_for(lock, std::chrono::milliseconds(100), [&] { return pending->result.has_value(); })) {
        if (!pending->started && !m_loop.running()) {
            pending->abandoned = true;
            return error("the event loop is not running");
        }
    }
    return std::move(*pending->result);
}

std::shared_ptr<Window> App::window(const std::string& label) const
{
    std::lock_guard lock(m_windows_lock);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const
{
    std::lock_guard lock(m_windows_lock);
    std::vector<std::shared_ptr<Window>> all;
    for (auto& [label, window] : m_windows)
        all.push_back(window);
    return all;
}

void App::forget_window(const std::string& label)
{
    {
        std::lock_guard lock(m_windows_lock);
        m_windows.erase(label);
    }
    m_bridge->unregister_window(label);
    m_events.forget_window(label);
    m_stores->forget_window(label);
}

void App::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    m_clock->call_after(delay, [liveness = m_liveness, work = std::move(work)] {
        std::lock_guard lock(liveness->lock);
        if (liveness->alive)
            work();
    });
}

App::WhileAlive App::while_alive() const
{
    return [liveness = m_liveness](const std::function<void()>& work) {
        std::lock_guard lock(liveness->lock);
        if (liveness->alive)
            work();
        return liveness->alive;
    };
}

PhysicalPosition App::cursor_position() const
{
    return m_backend->cursor_position();
}

void App::window_event(Window& window, const WindowEvent& event)
{
    // A drop is the user's choice of those files; the page hears of it.
    if (event.kind == WindowEventKind::DragDrop) {
        for (const auto& path : event.paths)
            m_asset_scope.note_chosen(path);
        Json position = { { "x", event.position.x }, { "y", event.position.y } };
        m_events.emit_to(event.label, "trovane://drag-drop", Json { { "paths", event.paths }, { "position", position } });
    }
    // A page that keeps its window's place (floats, sticky notes) hears of moves and resizes.
    if (event.kind == WindowEventKind::Moved || event.kind == WindowEventKind::Resized) {
        Json payload
            = { { "x", event.position.x }, { "y", event.position.y }, { "width", event.size.width }, { "height", event.size.height } };
        m_events.emit_to(event.label, event.kind == WindowEventKind::Moved ? WINDOW_MOVED_EVENT : WINDOW_RESIZED_EVENT, payload);
    }
    window.notify_listeners(event);
    for (auto& handler : m_window_event_handlers)
        handler(window, event);
}

void App::page_load(const std::string& label, PageLoadKind kind)
{
    auto found = window(label);
    if (found && m_page_load_handler)
        m_page_load_handler(*found, kind);
}

void App::socket_opened(const std::string& label, const std::string& page)
{
    // Only a new page loses its stores and counts as a page load. The stores'
    // calls run where they arrive, not on the loop, so the page is noted now:
    // a call the page makes once it sees the socket open finds its stores so.
    bool new_page = stores().page_opened(label, page);
    // Every socket starts without listeners: the page registers its own
    // again once it sees the ready frame, so the old ones go now. Posted, a
    // listen held for the set-up hook could run first and then be forgotten.
    events().forget_window(label);
    if (new_page)
        m_loop.post([this, label] { page_load(label, PageLoadKind::Started); });
}

void App::after_first_answer(std::function<void()> work)
{
    {
        std::lock_guard lock(m_first_answer_lock);
        if (!m_first_answer_given.load(std::memory_order_relaxed)) {
            m_after_first_answer.push_back(std::move(work));
            after(FIRST_ANSWER_WAIT, [this] { first_answer_given(); });
            return;
        }
    }
    m_runtime->spawn_blocking(std::move(work));
}

void App::first_answer_given()
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(m_first_answer_lock);
        if (m_first_answer_given.exchange(true))
            return;
        waiting.swap(m_after_first_answer);
    }
    for (auto& work : waiting)
        m_runtime->spawn_blocking(std::move(work));
}

void App::handle_ipc(IpcCall&& call, std::shared_ptr<Reply> reply)
{
    if (!m_first_answer_given.load(std::memory_order_acquire))
        reply->after_answer([alive = while_alive(), this] { alive([this] { first_answer_given(); }); });
    if (m_setup && !m_setup_ran.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_held_lock);
        if (!m_setup_ran.load(std::memory_order_relaxed)) {
            m_held_calls.push_back({ std::move(call), std::move(reply) });
            return;
        }
    }
    // A host call whose work runs off the loop starts here, without waking it.
    if (starts_off_loop(call.command)) {
        if (m_loop.sealed() || m_loop.ended())
            return reply->reject("the application is exiting");
        return run_ipc(call, reply);
    }
    bool posted = m_loop.post([this, call = std::move(call), reply]() mutable { run_ipc(call, reply); });
    if (!posted)
        reply->reject("the application is exiting");
}

void App::run_ipc(IpcCall& call, const std::shared_ptr<Reply>& reply)
{
    if (call.command.starts_with("plugin:")) {
        if (auto* malformed = std::get_if<MalformedJson>(&call.payload)) {
            reply->reject(fmt::format("invalid args for command `{}`: {}", call.command, malformed->detail));
            return;
        }
        Json* args = std::get_if<Json>(&call.payload);
        call_host_command(*this, call.window_label, call.command, args ? std::move(*args) : Json::object(),
            [reply](JsonResult result) { reply->answer(result); });
        return;
    }
    // Built whole: a message made first and filled after would build an
    // empty object for its payload only to drop it.
    InvokeMessage message { .command = std::move(call.command),
        .payload = std::move(call.payload),
        .window_label = std::move(call.window_label),
        .headers = std::move(call.headers),
        .app = this,
        .reply = reply,
        .long_integers = std::move(call.long_integers),
        .repeated_keys = std::move(call.repeated_keys) };
    bool taken = m_invoke_handler && m_invoke_handler(message);
    if (!taken)
        reply->reject(command_not_found(message.command));
}

std::vector<App::HeldCall> App::take_held_calls()
{
    std::vector<HeldCall> held;
    std::lock_guard lock(m_held_lock);
    held.swap(m_held_calls);
    m_setup_ran.store(true, std::memory_order_release);
    return held;
}

void App::release_held_calls()
{
    // Calls arriving from now on are posted, so they run after these.
    for (auto& entry : take_held_calls())
        run_ipc(entry.call, entry.reply);
}

bool App::exit(int code)
{
    // Sealed while the loop still runs: the exit is under way and a later
    // request changes nothing.
    if (m_loop.sealed() && m_loop.running())
        return true;
    return m_loop.post([this, code] {
        if (m_exit_requested.exchange(true))
            return;
        m_exit_code.store(code);
        m_loop.seal();
        if (m_on_run_event)
            m_on_run_event(*this, RunEvent { RunEventKind::ExitRequested, code });
        m_loop.quit();
    });
}

namespace {

gboolean on_terminate_signal(gpointer data)
{
    static_cast<App*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

} // namespace

// Installed when the application is built, so that a signal during the rest
// of the start-up ends the program through the loop too, once it runs.
void App::install_signal_sources()
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        m_signal_sources.push_back(g_unix_signal_add(signal, on_terminate_signal, this));
}

void App::remove_signal_sources()
{
    for (guint source : m_signal_sources)
        g_source_remove(source);
    m_signal_sources.clear();
}

int App::run_until_exit(RunEventHandler on_run_event)
{
    m_on_run_event = std::move(on_run_event);
    m_loop.post([this] {
        if (m_setup) {
            auto result = m_setup(*this);
            if (!result)
                fatal("Failed to setup app: " + result.error());
        }
        if (m_on_run_event)
            m_on_run_event(*this, RunEvent { RunEventKind::Ready, 0 });
        release_held_calls();
    });
    m_loop.run();
    remove_signal_sources();
    int code = m_exit_code.load();
    if (m_on_run_event)
        m_on_run_event(*this, RunEvent { RunEventKind::Exit, code });
    return code;
}

void App::cleanup()
{
    if (m_cleaned_up)
        return;
    m_cleaned_up = true;
    for (auto& entry : take_held_calls())
        entry.reply->reject("the application is exiting");
    if (m_bridge)
        m_bridge->stop();
    if (m_runtime)
        m_runtime->stop();
}

void App::run(RunEventHandler on_run_event)
{
    int code = run_until_exit(std::move(on_run_event));
    if (m_restart.load())
        restart_now();
    cleanup();
    std::fflush(nullptr);
    stop_logging();
    std::exit(code & 0xff);
}

void App::restart_now()
{
    cleanup();
    std::fflush(nullptr);
    log_info("desktop_lib::host", "app: reiniciando el programa");
    stop_logging();
    auto failed = platform::reexecute_self(m_args);
    std::fprintf(stderr, "restart failed: %s\n", failed.error().c_str());
    std::_Exit(1);
}

AppBuilder::AppBuilder()
    : m_app(new App)
{
}

AppBuilder& AppBuilder::args(std::vector<std::string> args)
{
    m_app->m_args = std::move(args);
    return *this;
}

AppBuilder& AppBuilder::plugin(HostService service)
{
    m_app->m_services.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::on_page_load(PageLoadHandler handler)
{
    m_app->m_page_load_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler)
{
    m_app->m_window_event_handlers.push_back(std::move(handler));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler)
{
    m_app->m_invoke_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::register_uri_scheme(std::string name, UriSchemeHandler handler)
{
    m_app->m_schemes[std::move(name)] = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook)
{
    m_app->m_setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::backend(std::unique_ptr<Backend> backend)
{
    m_app->m_backend = std::move(backend);
    return *this;
}

AppBuilder& AppBuilder::clock(std::shared_ptr<Clock> clock)
{
    m_app->m_clock = std::move(clock);
    return *this;
}

AppBuilder& AppBuilder::runtime_threads(size_t workers)
{
    m_workers = workers;
    return *this;
}

AppBuilder& AppBuilder::page_policy(std::function<std::string(const AppContext&, std::string_view, uint16_t)> policy)
{
    m_page_policy = std::move(policy);
    return *this;
}

tl::expected<std::unique_ptr<App>, std::string> AppBuilder::build(AppContext context)
{
    App* app = m_app.get();
    app->m_context = std::move(context);
    if (!app->m_clock)
        app->m_clock = system_clock();
    if (!app->m_backend)
        app->m_backend = make_headless_backend();
    // Before the back end, which keeps the runtime for its blocking work.
    app->m_runtime = std::make_unique<Runtime>(m_workers);
    app->m_backend->attach(*app);
    app->install_signal_sources();
    app->m_stores = std::make_unique<StoreService>(StoreService::Dependencies {
        .app_dir = [app] { return platform::roaming_app_dir(app->m_context.identity.identifier); },
        .emit_to
        = [app](const std::string& label, const std::string& event, const Json& payload) { app->m_events.emit_to(label, event, payload); },
        .heard = [app](const std::string& label, const std::string& event) { return app->m_events.heard(label, event); },
    });

    Bridge::Handlers handlers;
    handlers.on_ipc = [app](IpcCall&& call, std::shared_ptr<Reply> reply) { app->handle_ipc(std::move(call), std::move(reply)); };
    handlers.on_socket_open = [app](const std::string& label, const std::string& page) { app->socket_opened(label, page); };
    handlers.page_policy = [app, policy = m_page_policy](std::string_view page_key, uint16_t port) {
        return policy ? policy(app->m_context, page_key, port) : std::string();
    };
    handlers.assets = &app->m_context.assets;
    handlers.offload = [app](std::function<void()> work) { app->m_runtime->spawn(std::move(work)); };
    handlers.schemes = app->m_schemes;
    if (!handlers.schemes.contains("asset"))
        handlers.schemes["asset"] = [app](const UriRequest& request) { return app->m_asset_scope.serve(request); };
    app->m_bridge = std::make_unique<Bridge>(std::move(handlers));
    auto port = app->m_bridge->start();
    if (!port)
        return tl::unexpected("the bridge could not start: " + port.error());
    app->m_events.set_window_sink([app](const std::string& label, const std::string& frame) { app->m_bridge->send(label, frame); });

    for (auto& service : app->m_services) {
        if (service.on_build)
            service.on_build(*app);
    }
    for (auto& options : app->m_context.windows) {
        TRY(app->create_window(options));
    }
    return std::move(m_app);
}

} // namespace host
