#pragma once

#include "host/asset_scope.h"
#include "host/backend.h"
#include "host/bridge.h"
#include "host/clock.h"
#include "host/context.h"
#include "host/event_loop.h"
#include "host/events.h"
#include "host/invoke.h"
#include "host/runtime.h"
#include "host/state.h"
#include "host/store.h"
#include "host/window.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

class App;

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
};

// A host service registered on the builder, in order. Its on_build runs when
// the application is built (the logging service opens its file there).
struct HostService {
    std::string name;
    Json settings;
    std::function<void(App&)> on_build;
};

using SetupHook = std::function<tl::expected<void, std::string>(App&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
using PageLoadHandler = std::function<void(Window&, PageLoadKind)>;

// The exit code a restart request carries.
inline constexpr int RESTART_EXIT_CODE = 2147483647;

// The application handle: what commands, services and threads reach the host through.
class App {
public:
    ~App();

    const AppContext& context() const { return m_context; }
    // Tells application instances of one process apart (tests build many).
    uint64_t serial() const { return m_serial; }
    StateRegistry& state() { return m_state; }
    const StateRegistry& state() const { return m_state; }
    EventLoop& loop() { return m_loop; }
    Runtime& runtime() { return *m_runtime; }
    Events& events() { return m_events; }
    Bridge& bridge() { return *m_bridge; }
    Backend& backend() { return *m_backend; }
    const Clock& clock() const { return *m_clock; }
    // The clock for a thread that may outlive the application.
    std::shared_ptr<const Clock> shared_clock() const { return m_clock; }
    StoreService& stores() { return *m_stores; }
    // The files the page may load through the asset scheme.
    AssetScope& asset_scope() { return m_asset_scope; }
    const std::vector<std::string>& args() const { return m_args; }
    const std::vector<HostService>& services() const { return m_services; }

    // Windows.
    tl::expected<std::shared_ptr<Window>, std::string> create_window(const WindowOptions& options);
    std::shared_ptr<Window> window(const std::string& label) const;
    std::vector<std::shared_ptr<Window>> windows() const;
    std::vector<Monitor> monitors() const;
    std::optional<Monitor> primary_monitor() const;
    std::optional<Monitor> monitor_from_point(PhysicalPosition point) const;

    // The exit travels through the event loop: the loop is sealed,
    // ExitRequested runs, then the loop ends and Exit follows.
    // Answers false when the loop is already gone.
    bool exit(int code);
    void set_restart_on_exit(bool on) { m_restart.store(on); }
    bool restart_on_exit() const { return m_restart.load(); }
    // Host clean-up and re-exec of the program with the same arguments.
    [[noreturn]] void restart_now();

    // Runs the event loop until the exit; then cleans up and ends the process
    // (restarting it when asked). Never returns.
    [[noreturn]] void run(RunEventHandler on_run_event);
    // The same up to the end of the loop; answers the exit code. For tests.
    int run_until_exit(RunEventHandler on_run_event);
    // Host clean-up: bridge and runtime stopped. Idempotent.
    void cleanup();

    // Runs `work` once `delay` has passed on the application's clock, on the
    // clock's timer thread; dropped once the application is gone.
    void after(std::chrono::milliseconds delay, std::function<void()> work);
    // Runs work only while the application lives, as `after` does, and
    // answers whether it ran. Copies may outlive the application: for
    // answers that arrive later on another component's thread.
    using WhileAlive = std::function<bool(const std::function<void()>&)>;
    WhileAlive while_alive() const;
    // Runs `work` on the blocking pool once the first call has been
    // answered, or after FIRST_ANSWER_WAIT on the clock when none comes: for
    // start-up work the first answer must not wait behind (disk flushes).
    static constexpr std::chrono::milliseconds FIRST_ANSWER_WAIT { 5000 };
    void after_first_answer(std::function<void()> work);
    PhysicalPosition cursor_position() const;

    // For the window model and the back ends.
    void window_event(Window& window, const WindowEvent& event);
    void page_load(const std::string& label, PageLoadKind kind);
    void forget_window(const std::string& label);
    // An event socket of `label` opened for the page `page`, on the bridge's
    // thread before the page may call.
    void socket_opened(const std::string& label, const std::string& page);
    // Program commands (after the host took "plugin:" calls).
    void handle_ipc(IpcCall&& call, std::shared_ptr<Reply> reply);

private:
    friend class AppBuilder;
    App() = default;
    // The back end's part of create_window, on the loop's thread; waits for it from other threads.
    tl::expected<void, std::string> show_created_window(const std::shared_ptr<Window>& window, const std::string& url);
    void install_signal_sources();
    void remove_signal_sources();
    // Runs the program's part of one call: on the loop's thread, or on the
    // bridge's for a host call that starts off the loop.
    void run_ipc(IpcCall& call, const std::shared_ptr<Reply>& reply);

    AppContext m_context;
    uint64_t m_serial = next_serial();
    static uint64_t next_serial();
    std::vector<std::string> m_args;
    EventLoop m_loop;
    std::unique_ptr<Runtime> m_runtime;
    Events m_events;
    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<Backend> m_backend;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<StoreService> m_stores;
    AssetScope m_asset_scope;
    // After the clock and the back end, so that the states (and the threads
    // they own) go before them.
    StateRegistry m_state;
    std::vector<HostService> m_services;
    InvokeHandler m_invoke_handler;
    std::vector<WindowEventHandler> m_window_event_handlers;
    PageLoadHandler m_page_load_handler;
    SetupHook m_setup;
    // Calls that reach the application before its set-up hook has run wait
    // for it, so that no command sees the state the hook has still to build.
    struct HeldCall {
        IpcCall call;
        std::shared_ptr<Reply> reply;
    };
    std::mutex m_held_lock;
    std::vector<HeldCall> m_held_calls;
    std::atomic<bool> m_setup_ran { false };
    // Ends the holding: later calls are posted. Answers what was held.
    std::vector<HeldCall> take_held_calls();
    // Runs the calls held until the set-up hook ran; on the loop's thread.
    void release_held_calls();
    std::map<std::string, UriSchemeHandler> m_schemes;
    std::mutex m_first_answer_lock;
    std::atomic<bool> m_first_answer_given { false };
    std::vector<std::function<void()>> m_after_first_answer;
    // Hands the work waiting for the first answer to the blocking pool; once.
    void first_answer_given();

    mutable std::mutex m_windows_lock;
    std::map<std::string, std::shared_ptr<Window>> m_windows;
    std::atomic<bool> m_restart { false };
    std::atomic<int> m_exit_code { 0 };
    std::atomic<bool> m_exit_requested { false };
    RunEventHandler m_on_run_event;
    std::vector<unsigned> m_signal_sources;
    bool m_cleaned_up = false;
    struct Liveness {
        // Recursive: work run while alive may hand on work that checks again.
        std::recursive_mutex lock;
        bool alive = true;
    };
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

class AppBuilder {
public:
    AppBuilder();

    AppBuilder& args(std::vector<std::string> args);
    AppBuilder& plugin(HostService service);
    template<class T> AppBuilder& manage(std::shared_ptr<T> object, std::string type_name)
    {
        m_app->m_state.manage<T>(std::move(object), std::move(type_name));
        return *this;
    }
    AppBuilder& on_page_load(PageLoadHandler handler);
    AppBuilder& on_window_event(WindowEventHandler handler);
    AppBuilder& invoke_handler(InvokeHandler handler);
    AppBuilder& register_uri_scheme(std::string name, UriSchemeHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& backend(std::unique_ptr<Backend> backend);
    AppBuilder& clock(std::shared_ptr<Clock> clock);
    AppBuilder& runtime_threads(size_t workers);
    // The Content-Security-Policy header of an embedded HTML page.
    AppBuilder& page_policy(std::function<std::string(const AppContext&, std::string_view page_key, uint16_t port)> policy);

    StateRegistry& state() { return m_app->m_state; }

    // Starts the bridge, runs the services' on_build and creates the windows
    // the context declares.
    tl::expected<std::unique_ptr<App>, std::string> build(AppContext context);

private:
    std::unique_ptr<App> m_app;
    size_t m_workers = 0;
    std::function<std::string(const AppContext&, std::string_view, uint16_t)> m_page_policy;
};

} // namespace host
