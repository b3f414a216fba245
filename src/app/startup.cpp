/*
 * Takes the process from its raw arguments to the running event loop. run() first deals with the
 * launches that end at once, then builds the application context, sets up logging and crash
 * reports, fills the builder with services, shared states and handlers, and enters the loop.
 * States are registered before the app exists, and set-up code and event handlers fetch them later
 * by type from app.state(). The two wire functions, called from setup_app, give the keep-awake and
 * alarm states their access to clock, tray, alerts and platform as closures over the app.
 */
#include "app/startup.h"

#include "alerts/alarms.h"
#include "alerts/alert.h"
#include "alerts/alert_actions.h"
#include "alerts/notifications.h"
#include "alerts/presentation.h"
#include "alerts/timer.h"
#include "app/command_line.h"
#include "app/setup.h"
#include "app/startup_steps.h"
#include "assistant/mcp.h"
#include "assistant/usage_scan.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "config/folders.h"
#include "config/icloud.h"
#include "config/secrets.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "context/csp.h"
#include "desktop/apps.h"
#include "desktop/clipboard.h"
#include "files/dir_usage.h"
#include "files/file_info.h"
#include "files/ics.h"
#include "host/app.h"
#include "host/log.h"
#include "host/panic.h"
#include "host/window_cleanup.h"
#include "lan/lan.h"
#include "platform/descriptor_limit.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/power_requests.h"
#include "platform/power_source.h"
#include "platform/screens.h"
#include "platform/session.h"
#include "platform/sound_player.h"
#include "power/keepawake.h"
#include "power/sysmon.h"
#include "shell/crash.h"
#include "shell/deeplink.h"
#include "shell/instance_claim.h"
#include "shell/logging.h"
#include "shell/run_events.h"
#include "updater/updater.h"
#include "web/watchers.h"
#include "widgets/float.h"
#include "widgets/plugin_scheme.h"
#include "widgets/plugins.h"
#include "windows/detached_windows.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows/rail_menu.h"
#include "windows/streams.h"
#include "windows/surface.h"
#include "windows/topmost.h"
#include "windows/tray.h"
#include "windows/tray_icon.h"
#include "windows/widget_windows.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <sys/resource.h>

namespace shell {

namespace {

// Serves both as the limit main_stack_suffices tests for and as the size of the extra thread's
// stack, so the context gets at least this much room either way.
constexpr size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

// Carries the result out of a thread routine that takes and returns only void pointers. After the
// job has run, either `context` is set or `failure` says why not. It lives on the stack of
// build_context_or_exit, so a thread using it must be joined before that function returns.
struct ContextJob {
    std::optional<host::AppContext> context;
    std::string failure;
};

// Has the signature pthread_create wants, yet is also called directly on the main thread. No
// exception may leave it: from a thread's start routine it would end the process through
// std::terminate, and finish_context could not report the reason.
void* build_context_job(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = ctx::build_app_context(ctx::embedded_asset_tables());
    } catch (const std::exception& exception) {
        job->failure = exception.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return nullptr;
}

// The main thread's stack grows to the stack limit: with 8 MiB or more the
// context is built there, without a thread (and its malloc arena) of its own.
bool main_stack_suffices()
{
    rlimit limit {};
    // When the limit cannot be read the stack counts as too small, and the thread with its known
    // stack size is used.
    if (::getrlimit(RLIMIT_STACK, &limit) != 0)
        return false;
    // The limit is in bytes and the comparison inclusive: a soft limit of exactly 8 MiB, 8,388,608
    // bytes, stays on the main thread, while 4 MiB leads to the extra thread.
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= CONTEXT_STACK_BYTES;
}

// Common end of both paths. The context is moved out of the job, so this may be called only once
// per job.
host::AppContext finish_context(ContextJob& job)
{
    if (!job.context) {
        // Written straight to standard error, since run() builds the context before it starts the
        // file log.
        std::fprintf(stderr, "building the generated application context panicked: %s\n", job.failure.c_str());
        std::exit(101);
    }
    return std::move(*job.context);
}

host::AppContext build_context_or_exit()
{
    ContextJob job;
    if (main_stack_suffices()) {
        // An ordinary call that fills the job before it returns, so no join is needed on this
        // path.
        build_context_job(&job);
        return finish_context(job);
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONTEXT_STACK_BYTES);
    pthread_t thread;
    // pthread_create returns its error number instead of setting errno, so the return value is
    // what has to be tested.
    if (pthread_create(&thread, &attributes, build_context_job, &job) != 0)
        host::fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attributes);
    // The join makes everything the thread wrote to `job` visible here and ends its use of this
    // stack frame.
    pthread_join(thread, nullptr);
    return finish_context(job);
}

// A native dialog has the focus while it is up: the popover's blur rule
// leaves the popover alone meanwhile.
void count_open_dialogs(host::App& app)
{
    windows::follow_dialogs(app);
}

} // namespace

// Services are registered in this order. The names are also the keys for the settings in
// context.plugins and are compared in register_host_services, so a changed spelling silently loses
// a service its settings or its build step.
std::vector<std::string> host_service_order()
{
    return { "single-instance", "trovane-ics", "log", "deep-link", "os", "opener", "positioner", "store", "autostart", "notification",
        "clipboard-manager", "dialog", "updater", "process" };
}

void register_host_services(host::AppBuilder& builder, const host::AppContext& context, DesktopServices desktop)
{
    for (auto& name : host_service_order()) {
        // Starts with empty settings and no build step; the context's settings and the cases below
        // replace these where they apply.
        host::HostService service { name, host::Json::object(), nullptr };
        if (auto settings = context.plugins.find(name); settings != context.plugins.end())
            service.settings = settings->second;
        if (name == "log")
            service.on_build = [](host::App&) { host::start_logging(log_settings()); };
        // Without attached desktop services this one and "deep-link" are still registered, only
        // without their build step.
        if (name == "single-instance" && desktop == DesktopServices::Attached)
            service.on_build = single_instance_on_build;
        if (name == "deep-link" && desktop == DesktopServices::Attached)
            service.on_build = deep_link_on_build;
        // Overrides any settings from the context. The argument is one that quiet_start_requested
        // looks for, so a start at log-in leaves the popover down unless a crash report is
        // waiting.
        if (name == "autostart")
            service.settings = host::Json { { "args", { "--autostart" } } };
        if (name == "dialog")
            service.on_build = count_open_dialogs;
        // The other services need nothing at build time: the host serves their operations.
        builder.plugin(std::move(service));
    }
}

void register_shared_states(host::AppBuilder& builder, const host::Clock& clock)
{
    // One reading serves both states that need a start time, so they begin at the same instant.
    auto now = clock.monotonic();
    builder.manage(std::make_shared<windows::PopoverState>(now), "PopoverState");
    builder.manage(std::make_shared<power::KeepAwake>(now), "KeepAwake");
    builder.manage(std::make_shared<alerts::TimerState>(), "TimerState");
    builder.manage(std::make_shared<alerts::NotifSchedule>(), "NotifSchedule");
    builder.manage(std::make_shared<windows::FullscreenWidgets>(), "FullscreenWidgets");
    builder.manage(std::make_shared<web::NewsWatchState>(), "NewsWatchState");
    builder.manage(std::make_shared<web::SiteMonState>(), "SiteMonState");
    builder.manage(std::make_shared<files::DirUsageState>(), "DirUsageState");
    builder.manage(std::make_shared<files::IcsPending>(), "IcsPending");
    builder.manage(std::make_shared<alerts::AlarmState>(), "AlarmState");
    builder.manage(std::make_shared<alerts::AlertState>(), "AlertState");
    builder.manage(std::make_shared<desktop::ClipboardHistory>(), "ClipboardHistory");
    builder.manage(std::make_shared<lan::LanState>(), "LanState");
    builder.manage(std::make_shared<assistant::McpState>(), "McpState");
    // The folders to scan are worked out inside the lambda, so this happens at each scan and not
    // once at registration.
    builder.manage(std::make_shared<assistant::UsageScanner>([](const assistant::UsageArgs& args, int64_t now_ms) {
        return assistant::scan_usage_logs(args, now_ms, assistant::usage_roots(assistant::usage_environment()));
    }),
        "UsageScanner");
}

void register_module_states(host::AppBuilder& builder)
{
    builder.manage(std::make_shared<windows::TrayState>(), "TrayState");
    builder.manage(std::make_shared<windows::TrayBadges>(), "TrayBadges");
    builder.manage(std::make_shared<windows::RailMenuState>(), "RailMenuState");
    builder.manage(std::make_shared<windows::TopmostRegistry>(), "TopmostRegistry");
    builder.manage(std::make_shared<widgets::FloatRegistry>(), "FloatRegistry");
    builder.manage(std::make_shared<windows::WidgetWindowKinds>(), "WidgetWindowKinds");
    builder.manage(std::make_shared<windows::DetachedStacking>(), "DetachedStacking");
    builder.manage(std::make_shared<windows::SurfaceState>(), "SurfaceState");
    builder.manage(std::make_shared<windows::StreamSubscriberSets>(), "StreamSubscriberSets");
    builder.manage(std::make_shared<power::SysmonState>(), "SysmonState");
    builder.manage(std::make_shared<alerts::PresentationWatch>(), "PresentationWatch");
    // Collects what has to happen when a window closes. All hooks are set while this local pointer
    // still owns the object alone, before the builder gets it.
    auto cleanup = std::make_shared<host::WindowCleanupHooks>();
    windows::register_stream_cleanup(*cleanup);
    // The state is looked up when the hook runs, since no app exists yet at registration. The
    // label tells which window's hold is to be dealt with.
    cleanup->set(host::WindowCleanupStep::RearmKeepAwake, [](host::App& app, const std::string& label) {
        if (auto keep_awake = app.state().get<power::KeepAwake>())
            power::rearm_after_close(*keep_awake, label);
    });
    cleanup->set(host::WindowCleanupStep::ReleaseUpdateLock,
        [](host::App& app, const std::string& label) { updater::release_window_install(app, label); });
    // The move leaves `cleanup` empty, so further hooks must be set above this line.
    builder.manage(std::move(cleanup), "WindowCleanupHooks");
    builder.manage(std::make_shared<config::BackupThreads>(), "BackupThreads");
    builder.manage(std::make_shared<config::CredentialLayer>(), "CredentialLayer");
    register_deep_link_states(builder);
    builder.manage(std::make_shared<platform::SessionWatch>(), "SessionWatch");
    builder.manage(std::make_shared<files::HashJobs>(), "HashJobs");
    builder.manage(std::make_shared<widgets::PluginInstalls>(), "PluginInstalls");
    builder.manage(std::make_shared<desktop::AppLaunches>(), "AppLaunches");
    builder.manage(std::make_shared<updater::UpdaterState>(), "UpdaterState");
    builder.manage(std::make_shared<alerts::AlertActionHandlers>(), "AlertActionHandlers");
}

void wire_keep_awake(host::App& app)
{
    auto keep_awake = app.state().get<power::KeepAwake>();
    if (!keep_awake)
        return;
    // The closures keep a reference to the app, so the app has to outlive the state that stores
    // them.
    power::KeepAwakeEnv env;
    env.monotonic = [&app] { return app.clock().monotonic(); };
    env.now_ms = [&app] { return app.clock().now_ms(); };
    env.list_processes = [] { return platform::list_process_names(); };
    env.line_status = [] { return platform::read_line_status(platform::power_supply_root()); };
    env.requests = platform::make_power_requests();
    env.screens = platform::make_screen_control();
    // Resolved at each call. Nothing is answered when the app's folder cannot be determined, so
    // the keep-awake code has to cope without a session file.
    env.session_path = [&app]() -> std::optional<std::filesystem::path> {
        auto folder = config::app_dir(app);
        if (!folder)
            return std::nullopt;
        return *folder / power::SESSION_FILE;
    };
    env.emit_changed = [&app](const std::string& owner) { app.events().emit("keep-awake-changed", host::Json { { "owner", owner } }); };
    env.set_tooltip = [&app](const std::string& tooltip) -> tl::expected<void, std::string> {
        // No icon counts as success. setup_app wires this before it builds the tray icon, so a
        // tooltip may be set too early to be shown, and that must not look like a failure.
        if (!windows::tray_icon_exists(app))
            return {};
        return windows::tray_icon_set_tooltip(app, tooltip);
    };
    env.show_alert = [&app](const alerts::AlertItem& item) { alerts::show_alert(app, item); };
    env.dismiss_alert
        = [&app](std::string_view id, std::string_view reason) { alerts::dismiss_alert(app, std::string(id), std::string(reason)); };
    // The environment is moved away here, so each member has to be filled in above.
    keep_awake->set_env(std::move(env));
}

void wire_alarms(host::App& app)
{
    auto alarms = app.state().get<alerts::AlarmState>();
    if (!alarms)
        return;
    alerts::AlarmEnv env;
    // The screen control and its mutex are held by shared pointers captured by value: each copy of
    // the closure uses the same pair, and both live as long as the last copy. The mutex lets
    // idle_ms be called from several threads, one at a time.
    auto screens = std::shared_ptr<platform::ScreenControl>(platform::make_screen_control());
    auto screens_lock = std::make_shared<std::mutex>();
    env.idle_ms = [screens, screens_lock] {
        std::lock_guard lock(*screens_lock);
        return screens->idle_ms();
    };
    // The tray's own attention mark does not follow the unread flag yet, so the flag goes along here.
    env.redraw_tray = [&app](bool attention) { windows::set_tray_base_icon(app, attention); };
    // Headless runs (tests, CI) have no sound server: their player only records.
    if (app.backend().name() == "headless")
        env.player = std::make_shared<platform::RecordedSoundPlayer>();
    else
        env.player = platform::make_theme_sound_player();
    // Without an app folder `fired_file` keeps its default, and the rest of the environment is
    // still handed over.
    if (auto folder = config::app_dir(app))
        env.fired_file = *folder / alerts::FIRED_FILE;
    alarms->set_env(std::move(env));
    // Has to follow set_env, because the path of the file with the fired alarms reaches the alarm
    // state through it.
    alerts::load_fired_alarms(app);
}

std::unique_ptr<host::Backend> choose_backend(const std::vector<std::string>& args)
{
    auto backend = host::make_backend(args);
    if (!backend)
        host::fatal("error while building the application: " + backend.error());
    // Relies on host::fatal not returning: after a failure there would be no back end to take out
    // of the result.
    return std::move(*backend);
}

void run(int argc, char** argv)
{
    // The program's own name stays in front; early_answer counts on that when it starts at the
    // second entry.
    std::vector<std::string> args(argv, argv + argc);
    // Before anything else: no instance claimed, no link handed over, no
    // folder or log touched.
    if (auto answer = early_answer(args)) {
        std::fputs(answer->text.c_str(), stdout);
        std::fflush(stdout);
        std::exit(answer->exit_code);
    }
    // Before any folder is resolved, by this program or by a library.
    platform::drop_relative_folder_variables();
    // Next, before anything heavy is loaded or built: a later launch hands
    // its arguments over and ends here.
    claim_single_instance_early(ctx::BUNDLE_IDENTIFIER, args);

    // An exception that nobody catches ends in host::fatal with its text. The handler is in place
    // before the context is built, so it covers the rest of the start and the event loop.
    std::set_terminate([] {
        std::string description = "uncaught exception";
        if (auto current = std::current_exception()) {
            try {
                // Throwing the exception again is how its type can be examined here. One not
                // derived from std::exception leaves the description as it is.
                std::rethrow_exception(current);
            } catch (const std::exception& exception) {
                description += ": " + std::string(exception.what());
            } catch (...) {
            }
        }
        host::fatal(description);
    });

    host::AppContext context = build_context_or_exit();
    // Settled as soon as the identifier is known, ahead of logging, the builder and set-up, so
    // that code which asks for the kind of build later gets the final answer.
    base::IS_DEV_BUILD.store(base::is_dev_identifier(context.identity.identifier));
    // Folders made before they were created private lose their wider rights.
    for (const auto& folder :
        { platform::roaming_app_dir(context.identity.identifier), platform::local_app_dir(context.identity.identifier) }) {
        if (folder)
            platform::make_folder_private(*folder);
    }
    init_file_logging();
    install_panic_hook();
    // Neither this nor the descriptor limit below is essential: a failure is reported on standard
    // error and the start goes on.
    if (auto installed = install_crash_signal_report(); !installed)
        std::fprintf(stderr, "crash report on fatal signals: %s\n", installed.error().c_str());
    if (auto raised = platform::raise_descriptor_limit(); !raised)
        std::fprintf(stderr, "descriptor limit: %s\n", raised.error().c_str());

    host::AppBuilder builder;
    builder.args(args);
    // Reads the plugin settings out of `context`, so it must run before build() takes the context
    // over.
    register_host_services(builder, context, DesktopServices::Attached);
    register_shared_states(builder, *host::system_clock());
    register_module_states(builder);
    // The "plugin" handler keeps its own copy of the identifier, because `context` is moved from
    // before the first request can arrive.
    builder.on_page_load(on_page_load)
        .on_window_event(on_window_event)
        .invoke_handler(cmd::invoke_handler)
        .register_uri_scheme("plugin",
            [identifier = context.identity.identifier](const host::UriRequest& request) {
                // A request without this header passes an empty range on to serve_plugin_file.
                auto range = request.headers.find("range");
                return widgets::serve_plugin_file(
                    widgets::plugins_dir(identifier), request.raw_path, range == request.headers.end() ? "" : range->second);
            })
        .setup(setup_app)
        .page_policy(ctx::page_policy)
        .backend(choose_backend(args));

    // From here on `context` is moved from and must not be read.
    auto app = builder.build(std::move(context));
    if (!app)
        host::fatal("error while building the application: " + app.error());
    // On the loop's thread, so the signals arrive on the event loop; once
    // the first call is answered, since loading the bus library and
    // connecting take longer than the rest of the start.
    host::App& started = **app;
    started.after_first_answer(
        [&started] { started.loop().post([&started] { started.state().require<platform::SessionWatch>("SessionWatch").start(); }); });
    // `app` stays in scope for the whole call, which keeps the references held by the closures and
    // posted tasks valid while the loop runs.
    started.run(on_run_event);
}

} // namespace shell
