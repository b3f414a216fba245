/*
 * Runs the set-up sequence of a built app and holds the small rules that decide its steps. Stored
 * files are migrated and pruned before flags are read from them, hooks and callbacks are put in
 * place before the parts that use them start, and the popover comes last. Steps share data through
 * the objects in app.state(), and the helpers here skip their work when the object they need is
 * absent. The configuration folder is resolved once in setup_app and handed on as an optional, so
 * a missing folder, file or flag leads to a default instead of an error.
 */
#include "app/setup.h"

#include "alerts/presentation.h"
#include "app/startup_steps.h"
#include "base/build_flags.h"
#include "base/unicode.h"
#include "config/folders.h"
#include "config/icloud.h"
#include "config/json_value.h"
#include "config/profiles.h"
#include "config/store_files.h"
#include "files/ics.h"
#include "host/app.h"
#include "host/host_commands.h"
#include "host/log.h"
#include "host/panic.h"
#include "lan/lan_alerts.h"
#include "platform/files.h"
#include "platform/front_window.h"
#include "power/sysmon.h"
#include "shell/crash.h"
#include "shell/deeplink.h"
#include "shell/run_events.h"
#include "texts/native_text.h"
#include "updater/relaunch.h"
#include "updater/updater.h"
#include "widgets/plugins.h"
#include "windows/alert_windows.h"
#include "windows/display.h"
#include "windows/hotkeys.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows/streams.h"
#include "windows/surface.h"
#include "windows/tray.h"
#include "windows/tray_icon.h"

#include <charconv>
#include <fmt/format.h>

namespace shell {

namespace fs = std::filesystem;

namespace {

// The sampler reads the stream subscriptions and the tray's choice, and
// hands its figures to the tray.
void start_sampler(host::App& app)
{
    // The links capture the app by reference and are moved into the sampler, so the app must
    // outlive it.
    power::SamplerLinks links;
    links.streaming = [&app] { return windows::cpu_stream_wanted(app); };
    links.apps_wanted = [&app] { return windows::apps_stream_wanted(app); };
    // Answers 0 when the badge state is missing. The choice is loaded anew at each call, so a
    // change in the tray reaches the sampler without a restart.
    links.tray_metric = [&app] {
        auto badges = app.state().get<windows::TrayBadges>();
        return badges ? static_cast<uint8_t>(badges->metric.load()) : uint8_t { 0 };
    };
    // The figures go over by position, so their order here must match what publish_tray_figures
    // expects.
    links.publish = [&app](const power::TrayValues& values) {
        windows::publish_tray_figures(app, { values.cpu, values.mem, values.vram, values.gpu, values.gpu_temp });
    };
    links.update_tray = [&app](std::span<const float> history) { windows::update_tray_metric(app, history); };
    power::start_sysmon_sampler(app, std::move(links));
}

// The headless back end has no desktop to look at: what is in front comes
// from TROVANE_FRONT_WINDOW ("ordinary", "fullscreen" or "game"), unknown
// when unset.
std::shared_ptr<platform::FrontWindowSource> front_window_source(host::App& app)
{
    if (app.backend().name() != "headless")
        return platform::make_front_window_source();
    std::optional<platform::FrontWindow> front;
    // An empty variable counts as unset and gives no warning. A value that cannot be parsed is
    // logged and leaves `front` empty, which has the same effect as unset.
    if (const char* setting = std::getenv("TROVANE_FRONT_WINDOW"); setting && *setting) {
        front = platform::parse_front_window(setting);
        if (!front)
            host::log_warn("host::headless", fmt::format("TROVANE_FRONT_WINDOW \"{}\" is not ordinary, fullscreen or game", setting));
    }
    return std::make_shared<platform::FixedFrontWindowSource>(front);
}

// The alert core reads the mode; the watcher reads our own full-screen
// widgets and rebuilds the tray menu after each announcement.
void wire_presentation(host::App& app)
{
    // The two states are wired independently: without an AlertState the watcher below still gets
    // its links, and the other way round.
    if (auto alerts_state = app.state().get<alerts::AlertState>())
        alerts_state->presentation = [&app] { return alerts::presentation_state(app); };
    auto watch = app.state().get<alerts::PresentationWatch>();
    if (!watch)
        return;
    // Held over all three assignments, so code that takes the same lock does not see a half-wired
    // watcher.
    std::lock_guard lock(watch->lock);
    watch->source = front_window_source(app);
    // Looks the state up and takes its own lock at each call, so the count is current. Without the
    // state there are no full-screen widgets to discount, hence 0.
    watch->own_fullscreen_widgets = [&app]() -> size_t {
        auto fullscreen = app.state().get<windows::FullscreenWidgets>();
        if (!fullscreen)
            return 0;
        std::lock_guard widgets(fullscreen->lock);
        return fullscreen->ids.size();
    };
    watch->rebuild_tray = [](host::App& target) { windows::rebuild_tray_menu(target); };
}

constexpr std::string_view PRODUCT_NAME = "Quorvantel Trovane";
// The system and architecture names are fixed at compile time and appear only in the first log
// line of setup_app.
constexpr std::string_view OS_NAME = "linux";
#if defined(__x86_64__)
constexpr std::string_view ARCH_NAME = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view ARCH_NAME = "aarch64";
#else
constexpr std::string_view ARCH_NAME = "unknown";
#endif

// The "data" object of a store file, nothing when it has none.
std::optional<host::Json> store_data(const fs::path& file)
{
    // An unreadable file, broken JSON and a "data" that is not an object all end in the same empty
    // answer, so callers cannot tell them apart and must have one default for all three.
    auto text = platform::read_file_bytes(file);
    if (!text)
        return std::nullopt;
    auto value = config::parse_json_value(*text);
    if (!value)
        return std::nullopt;
    auto data = config::json_member(*value, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    // Handed out by value, since the parsed document is local to this call.
    return *data;
}

// Zero doubles as the failure value. That loses nothing, because quiet_marker_valid turns down a
// marker of 0 anyway.
uint64_t parse_marker(std::string_view text)
{
    std::string_view digits = base::trim_white_space(text);
    // from_chars accepts no leading plus, so one is dropped here: " +1500 " reads as 1500, while
    // "++1500" still fails.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is not a digit, so `end` has to reach the end
    // of the text: "1500x" yields 1500 but is turned down. A number too large for 64 bits sets
    // `error` and counts as 0 as well.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

// The configuration folder is required, the active profile's folder is not: without a profile,
// store_dirs_to_prune gets an empty optional and decides from the main folder alone.
void prune_store_files(host::App& app)
{
    auto folder = config::config_dir(app);
    if (!folder)
        return;
    std::optional<fs::path> profile;
    if (auto found = config::active_profile_dir(app))
        profile = *found;
    for (const auto& each : config::store_dirs_to_prune(*folder, profile))
        config::prune_empty_store_files(each, app.clock().now_ms());
}

// Installs cut short leave their staging folders; none runs before the
// pages load, and the install lock keeps any from starting meanwhile.
void sweep_plugin_staging(host::App& app)
{
    auto plugins = widgets::plugins_dir(app);
    auto installs = app.state().get<widgets::PluginInstalls>();
    if (!plugins || !installs)
        return;
    // The guard lives until the function returns, so the sweep has ended before an install can
    // take the lock.
    auto held = installs->hold();
    widgets::sweep_install_staging(*plugins);
}

void listen_to_alert_actions(host::App& app)
{
    // The update banner's actions and a file's verdict come from the alert
    // windows' command alone, never from a page's copy of "alert-action".
    updater::listen_to_banner_actions(app);
    lan::answer_alert_actions(app);
}

// Three cases reach the updater: true, false, or nothing when the folder, file or flag is missing.
// The empty case is passed on undecided instead of being turned into false here.
void apply_auto_update_switch(host::App& app, const std::optional<fs::path>& config_folder)
{
    std::optional<bool> disabled;
    if (config_folder)
        disabled = read_store_flag(*config_folder / "device.json", "autoUpdateDisabled");
    if (app.state().get<updater::UpdaterState>())
        updater::read_auto_update_setting(app, disabled);
}

// The updater's tray item and the pages' self-update service.
void wire_updater(host::App& app)
{
    if (!app.state().get<updater::UpdaterState>())
        return;
    // The first hook fills the update fields of the menu's inputs, the second runs when the update
    // is started from the tray. setup_app calls this before it builds the tray menu, so the hooks
    // are there for the first build.
    windows::set_tray_update_hooks(app,
        { [](host::App& owner, windows::TrayMenuInputs& inputs) {
             inputs.install_state = updater::install_state(owner);
             inputs.pending_version = updater::pending_update_version(owner);
             inputs.pending_required = updater::update_required(owner);
             inputs.staged_version = updater::staged_update_version(owner);
         },
            [](host::App& owner) { updater::update_from_tray(owner); } });
    host::register_extra_operation(
        "plugin:updater|check", [](host::App& owner, const std::string& label, const host::Json&, host::HostAnswer answer) {
            updater::page_check(owner, label, std::move(answer));
        });
    host::register_extra_operation("plugin:updater|download_and_install",
        [](host::App& owner, const std::string& label, const host::Json& args, host::HostAnswer answer) {
            // The order of the tests matters: presence first, since indexing a constant object
            // needs an existing key, then the type, then the range. So -1 and "7" fail as not
            // unsigned, 4294967295 passes and 4294967296 is refused, and the conversion to 32 bits
            // below cannot cut a value short.
            if (!args.contains("rid") || !args["rid"].is_number_unsigned() || args["rid"].get<uint64_t>() > UINT32_MAX)
                return answer(host::error("invalid args `rid` for command `plugin:updater|download_and_install`: expected a resource id"));
            updater::page_download_and_install(owner, label, args["rid"].get<uint32_t>(), std::move(answer));
        });
}

// Each flag is read on its own, so one that is missing or malformed does not affect the other.
void apply_presence_modes(host::App& app, const std::optional<fs::path>& config_folder)
{
    std::optional<bool> taskbar_disabled;
    std::optional<bool> in_app_switcher;
    if (config_folder) {
        taskbar_disabled = read_store_flag(*config_folder / "app.config.json", "taskbarDisabled");
        in_app_switcher = read_store_flag(*config_folder / "app.config.json", "showInAppSwitcher");
    }
    // The stored flag is negative and the mode positive, so a missing flag becomes !false and the
    // taskbar mode is on by default. The app switcher mode defaults to off.
    windows::apply_taskbar_mode(app, !taskbar_disabled.value_or(false));
    windows::apply_app_switcher_mode(app, in_app_switcher.value_or(false));
}

void show_popover_at_start(host::App& app, const std::optional<fs::path>& config_folder)
{
    // Terms not yet accepted keep the popover up until the user answers them.
    if (config_folder && !terms_accepted(*config_folder)) {
        // Pinned before show_popover runs, so the popover is already held when it appears. Without
        // a configuration folder the acceptance cannot be looked up, and nothing is pinned.
        if (auto popover = app.state().get<windows::PopoverState>())
            popover->pinned.store(true);
    }
    windows::show_popover(app);
}

} // namespace

std::optional<bool> read_store_flag(const fs::path& file, std::string_view key)
{
    auto data = store_data(file);
    if (!data)
        return std::nullopt;
    auto value = config::json_member(*data, key);
    // No conversion takes place: the string "true" or the number 1 counts as missing, and the
    // caller's default applies.
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

bool quiet_marker_valid(std::string_view text, uint64_t now_ms)
{
    uint64_t marker = parse_marker(text);
    // The test against now_ms must stand before the subtraction, which would wrap round for a
    // marker in the future. With now_ms at 1,000,000 a marker of 880,000 is exactly 120,000 old
    // and valid, 879,999 is too old, and 1,000,001 is refused before anything is subtracted.
    return marker > 0 && marker <= now_ms && now_ms - marker <= QUIET_MARKER_VALIDITY_MS;
}

std::optional<bool> take_quiet_marker(const fs::path& config_folder, uint64_t now_ms)
{
    auto path = config_folder / updater::QUIET_MARKER_FILE;
    // Read as bytes: a marker that is not text parses as 0, so it is consumed like any invalid one.
    auto text = platform::read_file_bytes(path);
    if (!text)
        return std::nullopt;
    std::error_code ignored;
    // Removed before it is judged, so a stale or malformed marker goes too. A failed removal lands
    // in `ignored` and does not hold up the start.
    fs::remove(path, ignored);
    bool valid = quiet_marker_valid(*text, now_ms);
    host::log_info(SETUP_TARGET, fmt::format("arranque: marcador silencioso encontrado (vigente={})", valid));
    return valid;
}

bool quiet_start_requested(const std::vector<std::string>& args)
{
    for (const auto& argument : args) {
        if (argument == "--autostart" || argument == "--quiet")
            return true;
    }
    return false;
}

bool should_show_popover(bool crash_report_left, bool quiet_argument, bool quiet_marker)
{
    if (crash_report_left)
        return true;
    // Either sign of a quiet start is enough to keep the popover down.
    return !quiet_argument && !quiet_marker;
}

bool terms_accepted(const fs::path& config_folder)
{
    auto data = store_data(config_folder / "legal.json");
    if (!data)
        return false;
    auto accepted = config::json_member(*data, "acceptedVersion");
    // Any value but null counts as accepted, whatever its type; the version itself is not
    // compared. A missing or broken file counts as not accepted.
    return accepted && !accepted->is_null();
}

windows::TrayIconOptions tray_icon_options(std::string_view identifier)
{
    bool development = base::is_dev_identifier(identifier);
    // The values go by position, and the two flags in the middle are opposites: swapping them
    // would still compile but would reverse the choice of image.
    return { windows::TRAY_ICON_ID, std::string(PRODUCT_NAME), development, !development, { restart_app, request_quit } };
}

int register_hotkeys_with_fallbacks(const windows::ConfiguredHotkeys& configured, const RegisterHotkeys& register_hotkeys)
{
    const std::string fallback = windows::DEFAULT_POPOVER_HOTKEY;
    // One result covers all three shortcuts, so a failure does not say which of them caused it. If
    // only the configured popover shortcut is taken, this call fails, the second succeeds with the
    // default in its place, and the answer is 2.
    auto first = register_hotkeys(configured.popover, configured.library, configured.note);
    if (first)
        return 1;
    host::log_warn(SETUP_TARGET,
        fmt::format("hotkey: no pude registrar popover={} + library={} + note={} ({}); reintento con el default", configured.popover,
            configured.library, configured.note, first.error()));

    auto second = register_hotkeys(fallback, configured.library, configured.note);
    if (second)
        return 2;
    host::log_warn(SETUP_TARGET,
        fmt::format("hotkey: el default {} + library={} + note={} tampoco ({}); los SECUNDARIOS se quedan sin atajo", fallback,
            configured.library, configured.note, second.error()));

    auto third = register_hotkeys(fallback, "", "");
    if (!third)
        host::log_error(SETUP_TARGET, fmt::format("hotkey: la app se queda sin NINGÚN atajo global ({})", third.error()));
    // The answer is 3 whether or not the last attempt succeeded; only the error in the log tells
    // the two apart.
    return 3;
}

tl::expected<void, std::string> setup_app(host::App& app)
{
    // No tray exists yet, so there is nothing to rebuild.
    if (auto locale = host::system_locale())
        texts::set_native_locale(texts::parse_native_locale(*locale));

    host::log_info(SETUP_TARGET, fmt::format("{} v{} starting — {} {}", PRODUCT_NAME, app.context().identity.version, OS_NAME, ARCH_NAME));

    // Migration and pruning stand before the first read of a stored flag below, so those reads see
    // the files in their settled state.
    config::migrate_device_settings(app);
    prune_store_files(app);
    sweep_plugin_staging(app);
    // Starts the start-up pull only when automatic sync is on.
    if (!config::icloud_spawn_pull_retry(app))
        host::fatal("failed to spawn thread");

    if (auto registered = windows::register_global_shortcuts(app); !registered)
        return registered;
    // Shared by the steps below. It stays empty when no folder can be determined, and set-up goes
    // on with defaults.
    std::optional<fs::path> config_folder;
    if (auto found = config::config_dir(app))
        config_folder = *found;
    // The number of attempts is dropped on purpose: unlike the shortcut service above, missing
    // hotkeys do not stop the start.
    register_hotkeys_with_fallbacks(windows::configured_hotkeys(config_folder),
        [&app](const std::string& popover, const std::string& library, const std::string& note) {
            return windows::register_global_hotkeys(app, popover, library, note);
        });

    register_deep_link_handler(app);
    // Set before the cold start below, so a calendar file handled there can already bring up the
    // popover.
    if (auto pending = app.state().get<files::IcsPending>())
        pending->show_popover = [](host::App& shown) { windows::show_popover(shown); };
    files::ics_cold_start(app);

    if (auto main = app.window("main")) {
        windows::init_surface(*main);
        windows::install_main_window_handler(app, *main);
    }

    alerts::load_presentation_settings(app, config_folder);
    // Must come before start_presentation_watcher, so the watcher finds its source and callbacks
    // in place.
    wire_presentation(app);
    windows::install_alert_windows(app);
    windows::install_timer_tray(app);
    alerts::apply_alerts_on_all_screens(app, config_folder);
    windows::watch_display_changes(app);
    alerts::start_presentation_watcher(app);
    listen_to_alert_actions(app);

    apply_auto_update_switch(app, config_folder);
    wire_updater(app);
    wire_keep_awake(app);
    wire_alarms(app);

    if (auto menu = windows::build_tray_menu(app); !menu)
        return menu;
    if (auto icon = windows::build_tray_icon(app, tray_icon_options(app.context().identity.identifier)); !icon)
        return icon;

    // Started only once the tray menu and icon are built, because its links push figures into the
    // tray.
    start_sampler(app);
    apply_presence_modes(app, config_folder);

    // Taken before the decision below, so the marker is used up even when a crash report or a
    // quiet argument settles the matter. The && skips the call when there is no folder to look in.
    bool quiet_marker = config_folder && take_quiet_marker(*config_folder, app.clock().now_ms()).value_or(false);
    if (should_show_popover(last_crash_file(), quiet_start_requested(app.args()), quiet_marker))
        show_popover_at_start(app, config_folder);
    return {};
}

} // namespace shell
