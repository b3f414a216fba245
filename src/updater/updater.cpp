// One file: checks, download, verification and install share the updater's
// state and its install lock.

#include "updater/updater.h"

#include "alerts/alert.h"
#include "alerts/alert_actions.h"
#include "alerts/presentation.h"
#include "alerts/ringer.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "base/http_status.h"
#include "base/json_text.h"
#include "base/text.h"
#include "base/web_url.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/install_tree.h"
#include "platform/opener.h"
#include "platform/screens.h"
#include "power/keepawake.h"
#include "texts/native_text.h"
#include "web/download.h"
#include "web/http.h"
#include "windows/tray.h"

#include <charconv>
#include <cstdlib>
#include <fmt/format.h>
#include <future>
#include <limits>
#include <thread>

namespace updater {

namespace {

constexpr std::string_view UPDATER_LOG_TARGET = "desktop_lib::updater";
constexpr uint64_t MAX_U64 = std::numeric_limits<uint64_t>::max();

using texts::NativeText;

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return a > MAX_U64 - b ? MAX_U64 : a + b;
}

std::string text_of(uint8_t locale, NativeText key)
{
    return std::string(texts::native_text(locale, key));
}

std::optional<std::string> read_environment(host::App& app, const char* name)
{
    auto& hooks = updater_state(app).hooks;
    if (hooks.environment)
        return hooks.environment(name);
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool is_dev(host::App& app)
{
    return base::is_dev_identifier(app.context().identity.identifier);
}

const host::Json* updater_settings(host::App& app)
{
    auto found = app.context().plugins.find("updater");
    return found == app.context().plugins.end() ? nullptr : &found->second;
}

host::Json configured_endpoints(host::App& app)
{
#ifdef TROVANE_TEST_SIGNING_KEYS
    // A test build may be pointed at a test's own endpoint.
    if (auto endpoint = read_environment(app, "TROVANE_TEST_UPDATE_ENDPOINT"); endpoint && !endpoint->empty())
        return host::Json::array({ *endpoint });
#endif
    const host::Json* settings = updater_settings(app);
    if (!settings || !settings->is_object() || !settings->contains("endpoints"))
        return nullptr;
    return (*settings)["endpoints"];
}

std::string configured_pubkey(host::App& app)
{
    const host::Json* settings = updater_settings(app);
    if (!settings || !settings->is_object() || !settings->contains("pubkey") || !(*settings)["pubkey"].is_string())
        return {};
    return (*settings)["pubkey"].get<std::string>();
}

// Plain http to a loopback host, and a test authority, only where the build allows it.
bool local_transport_allowed([[maybe_unused]] host::App& app)
{
#ifdef TROVANE_TEST_SIGNING_KEYS
    return true;
#else
    return is_dev(app);
#endif
}

std::string test_ca_file([[maybe_unused]] host::App& app)
{
#ifdef TROVANE_TEST_SIGNING_KEYS
    if (auto ca = read_environment(app, "TROVANE_TEST_CA"))
        return *ca;
#endif
    return {};
}

std::optional<uint64_t> dev_override(host::App& app, const char* name)
{
    if (!is_dev(app))
        return std::nullopt;
    auto value = read_environment(app, name);
    if (!value)
        return std::nullopt;
    return parse_override(*value);
}

void rebuild_tray(host::App& app)
{
    auto& hooks = updater_state(app).hooks;
    if (hooks.rebuild_tray_menu)
        hooks.rebuild_tray_menu(app);
}

// Every install road runs on the runtime's blocking pool, so the lock's wait
// blocks no worker of the asynchronous runtime.
Plan wait_lock_on_pool(host::App& app, const InstallRequest& request)
{
    return wait_install_lock(app, request, INSTALL_LOCK_TIMEOUT_MS);
}

std::string update_user_agent(host::App& app)
{
    return fmt::format("trovane-updater/{}", app.context().identity.version);
}

CheckOutcome default_check(host::App& app)
{
    host::Json endpoints = configured_endpoints(app);
    std::vector<std::string> urls;
    if (endpoints.is_array()) {
        for (const auto& each : endpoints) {
            if (each.is_string())
                urls.push_back(each.get<std::string>());
        }
    }
    for (const auto& url : urls) {
        bool secure = url.starts_with("https://") || (local_transport_allowed(app) && url_host_is_local(url));
        if (!secure)
            return CheckFailed { "The configured updater endpoint must use a secure protocol like `https`." };
    }
    web::ClientSettings settings;
    settings.timeout = std::chrono::seconds(30);
    settings.ca_file = test_ca_file(app);
    std::string agent = update_user_agent(app);
    auto fetch = [settings, agent](const std::string& url) -> tl::expected<EndpointAnswer, std::string> {
        auto response
            = web::send_request("GET", url, { { "Accept", "application/json" }, { "User-Agent", agent } }, std::nullopt, settings);
        if (!response)
            return tl::unexpected(response.error());
        return EndpointAnswer { response->status, std::move(response->body) };
    };
    return check_endpoints(urls, app.context().identity.version, fetch, check_log(app));
}

tl::expected<void, std::string> stream_download(const std::string& url, const std::filesystem::path& destination, uint64_t cap,
    std::chrono::milliseconds deadline, const std::string& user_agent)
{
    auto parsed = base::parse_web_url(url);
    if (!parsed || !parsed->host)
        return tl::unexpected(fmt::format("invalid download URL `{}`", base::redact_url(url)));
    web::DownloadRequest request;
    request.url = std::move(*parsed);
    request.timeout = deadline;
    request.cap = cap;
    request.overflow_text = std::string(PACKAGE_TOO_LARGE_TEXT);
    request.header_lines = { "Accept: application/octet-stream", "User-Agent: " + user_agent };
    auto done = web::download(request, web::ToFile { destination });
    if (done)
        return {};
    if (done.error().kind == web::DownloadFailure::Kind::Status) {
        std::string_view reason = base::http_status_text(done.error().status);
        return tl::unexpected(fmt::format(
            "Download request failed with status: {} {}", done.error().status, reason.empty() ? "<unknown status code>" : reason));
    }
    return tl::unexpected(done.error().text);
}

std::string default_download_and_install(host::App& app, const OfferedUpdate& update, const std::function<void()>& downloaded)
{
    auto target = running_install_target(app.args());
    if (!target)
        return target.error();
    if (!update.download_url.starts_with("https://"))
        host::log_warn(
            UPDATER_LOG_TARGET, fmt::format("the update download URL {} does not use the `https` protocol", update.download_url));
    auto& hooks = updater_state(app).hooks;
    InstallSettings settings;
    settings.download = hooks.download_file;
    settings.user_agent = update_user_agent(app);
    settings.downloaded = downloaded;
    settings.relaunch = hooks.relaunch;
    settings.cap = hooks.package_cap;
    settings.keys = update_key_lines(configured_pubkey(app));
    return download_and_install_update(update, app.context().identity.version, *target, settings);
}

bool default_ask(host::App& app, const std::string& message, const std::string& accept, const std::string& decline, platform::MessageKind)
{
    auto answered = std::make_shared<std::promise<bool>>();
    auto future = answered->get_future();
    platform::ConfirmOptions options;
    options.title = product_version_title(app);
    options.text = message;
    options.accept_label = accept;
    options.reject_label = decline;
    bool posted = app.loop().post([&app, options, answered] {
        app.backend().dialogs().confirm(options, [answered](bool accepted) { answered->set_value(accepted); });
    });
    if (!posted)
        return false;
    return future.get();
}

void default_tell(host::App& app, const std::string& message, platform::MessageKind kind)
{
    auto closed = std::make_shared<std::promise<void>>();
    auto future = closed->get_future();
    platform::MessageOptions options;
    options.title = product_version_title(app);
    options.text = message;
    options.kind = kind;
    options.ok_label = text_of(texts::native_locale(), NativeText::UpdateClose);
    bool posted = app.loop().post([&app, options, closed] { app.backend().dialogs().message(options, [closed] { closed->set_value(); }); });
    if (posted)
        future.wait();
}

std::optional<uint64_t> default_idle_ms()
{
    static std::mutex lock;
    static std::unique_ptr<platform::ScreenControl> screens;
    std::lock_guard guard(lock);
    if (!screens)
        screens = platform::make_screen_control();
    return screens->idle_ms();
}

void start_on_runtime(host::App& app, std::function<void()> work)
{
    app.runtime().spawn_blocking(std::move(work));
}

} // namespace

std::optional<std::string_view> unsafe_reason(const SafeMoment& moment)
{
    if (moment.installing)
        return "hay una instalación en curso";
    if (moment.presenting)
        return "modo presentación";
    if (moment.popoverVisible)
        return "el popover está a la vista";
    if (moment.openWindows > 0)
        return "hay ventanas abiertas";
    if (moment.alarmRinging)
        return "hay una alarma sonando";
    if (moment.timerOrChime)
        return "hay un timer corriendo o una campanada sin aceptar";
    if (moment.unreadAlerts > 0)
        return "hay un aviso sin leer";
    if (moment.keepAwake)
        return "keep-awake activo";
    if (moment.idleKnown && moment.idleSecs < moment.idleThresholdSecs)
        return "el usuario está usando la máquina";
    return std::nullopt;
}

std::optional<uint64_t> parse_override(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// ---- state ------------------------------------------------------------------

UpdaterState::UpdaterState()
{
    hooks.check = default_check;
    hooks.download_and_install = default_download_and_install;
    hooks.download_file = stream_download;
    hooks.relaunch = exec_program;
    hooks.ask = default_ask;
    hooks.tell = default_tell;
    hooks.open_url = [](host::App&, const std::string& url) { (void)platform::opener()->open(url); };
    hooks.rebuild_tray_menu = [](host::App& app) { windows::rebuild_tray_menu(app); };
    hooks.probe = [](host::App& app) { return safe_moment_probe(app); };
    hooks.idle_ms = default_idle_ms;
}

UpdaterState::~UpdaterState()
{
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_threads_lock);
        threads = std::move(m_threads);
    }
    for (auto& thread : threads)
        thread.request_stop();
    m_wake.notify_all();
    threads.clear();
}

std::optional<std::string> UpdaterState::pending() const
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

bool UpdaterState::set_pending(std::optional<std::string> version)
{
    std::lock_guard lock(m_lock);
    bool changed = m_pending != version;
    m_pending = std::move(version);
    return changed;
}

std::string UpdaterState::frontend_label() const
{
    std::lock_guard lock(m_lock);
    return m_frontend_label;
}

void UpdaterState::set_frontend_label(std::string label)
{
    std::lock_guard lock(m_lock);
    m_frontend_label = std::move(label);
}

uint32_t UpdaterState::keep_offer(const std::string& label, OfferedUpdate update)
{
    std::lock_guard lock(m_lock);
    uint32_t rid = m_next_rid++;
    if (m_next_rid == 0)
        m_next_rid = 1;
    // A page holds the offer of its latest check; older ones are let go.
    auto& offers = m_offers[label];
    offers.clear();
    offers.emplace(rid, std::move(update));
    return rid;
}

std::optional<OfferedUpdate> UpdaterState::offer(const std::string& label, uint32_t rid) const
{
    std::lock_guard lock(m_lock);
    auto window = m_offers.find(label);
    if (window == m_offers.end())
        return std::nullopt;
    auto found = window->second.find(rid);
    if (found == window->second.end())
        return std::nullopt;
    return found->second;
}

void UpdaterState::forget_offers(const std::string& label)
{
    std::lock_guard lock(m_lock);
    m_offers.erase(label);
}

bool UpdaterState::failure_is_news()
{
    std::lock_guard lock(m_failures_lock);
    return !m_step_failed;
}

void UpdaterState::check_ended(bool failed)
{
    std::lock_guard lock(m_failures_lock);
    m_step_failed = failed;
}

void UpdaterState::set_recheck_step(uint64_t delay_ms)
{
    std::lock_guard lock(m_failures_lock);
    if (delay_ms != m_recheck_step)
        m_step_failed = false;
    m_recheck_step = delay_ms;
}

void UpdaterState::start_thread(std::function<void(std::stop_token)> body)
{
    std::lock_guard lock(m_threads_lock);
    // Threads that ended are joined here, so the list does not grow.
    std::erase_if(m_threads, [](std::jthread& thread) { return !thread.joinable(); });
    ++m_live;
    m_threads.emplace_back([this, body = std::move(body)](std::stop_token stop) {
        body(stop);
        std::lock_guard ended(m_threads_lock);
        --m_live;
        m_ended.notify_all();
    });
}

bool UpdaterState::wait_for_live_threads(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_threads_lock);
    return m_ended.wait_for(lock, limit, [&] { return m_live.load() <= count; });
}

bool UpdaterState::sleep_until(const host::Clock& clock, uint64_t deadline_ms, std::stop_token stop, const std::function<bool()>& retired)
{
    std::unique_lock lock(m_threads_lock);
    while (true) {
        if (stop.stop_requested() || retired())
            return false;
        uint64_t now = clock.now_ms();
        if (now >= deadline_ms)
            return true;
        auto slice = std::chrono::milliseconds(std::min<uint64_t>(deadline_ms - now, WAIT_SLICE_MS));
        m_wake.wait_for(lock, stop, slice, [&] { return retired() || clock.now_ms() >= deadline_ms; });
    }
}

void UpdaterState::wake_all()
{
    {
        std::lock_guard lock(m_threads_lock);
    }
    m_wake.notify_all();
}

UpdaterState& updater_state(host::App& app)
{
    return app.state().require<UpdaterState>("UpdaterState");
}

std::optional<std::string> pending_update_version(host::App& app)
{
    return updater_state(app).pending();
}

std::optional<std::string> staged_update_version(host::App&)
{
    // An update takes effect by its install and relaunch, never held back.
    return std::nullopt;
}

bool update_required(host::App& app)
{
    return updater_state(app).required.load();
}

uint8_t install_state(host::App& app)
{
    return updater_state(app).install_state.load();
}

// ---- install lock -------------------------------------------------------------

Plan wait_install_lock(host::App& app, const InstallRequest& request, uint64_t timeout_ms)
{
    auto& state = updater_state(app);
    const auto& clock = app.clock();
    uint64_t start = clock.now_ms();
    if (request.kind == RequestKind::UpToDate)
        return Plan::UpToDate;
    if (request.kind == RequestKind::Failed)
        return Plan::Fail;
    auto take = [&] {
        uint8_t idle = INSTALL_IDLE;
        return state.install_state.compare_exchange_strong(idle, INSTALL_RUNNING);
    };
    if (take())
        return Plan::Download;
    host::log_info(UPDATER_LOG_TARGET, "updater: hay un staging o una instalación en curso — espero a que termine");
    auto elapsed = [&](uint64_t now) { return now >= start ? now - start : 0; };
    if (start != 0 && elapsed(clock.now_ms()) >= timeout_ms)
        return Plan::TimeOut;
    if (timeout_ms == 0)
        return Plan::TimeOut;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_POLL_MS));
        if (take())
            return Plan::Download;
        uint64_t now = clock.now_ms();
        if (now == 0)
            continue;
        if (elapsed(now) >= timeout_ms)
            return Plan::TimeOut;
    }
}

// ---- offers and reminders -----------------------------------------------------

uint64_t nag_interval_ms(host::App& app, bool required)
{
    uint64_t interval = required ? REQUIRED_NAG_MS : SOFT_NAG_MS;
    const char* variable = required ? "TROVANE_REQUIRED_NAG_MS" : "TROVANE_SOFT_NAG_MS";
    if (auto value = dev_override(app, variable)) {
        host::log_info(
            UPDATER_LOG_TARGET, fmt::format("updater: intervalo del aviso pisado a {}ms por {} (build de dev)", *value, variable));
        interval = std::max<uint64_t>(*value, 1'000);
    }
    return interval;
}

namespace {

void reminder_thread(host::App& app, uint64_t delay, uint64_t generation, bool required, std::stop_token stop)
{
    auto& state = updater_state(app);
    const auto& clock = app.clock();
    auto retired = [&] { return state.nag_generation.load() != generation; };
    while (true) {
        uint64_t deadline = saturating_add(clock.now_ms(), delay);
        if (!state.sleep_until(clock, deadline, stop, retired))
            return;
        if (retired() || base::EXIT_SEALED.load() || !state.pending())
            return;
        uint64_t postpone = 0;
        if (state.install_state.load() != INSTALL_IDLE)
            postpone = 60'000;
        else if (alerts::presentation_state(app).on)
            postpone = 900'000;
        if (postpone) {
            host::log_info(
                UPDATER_LOG_TARGET, fmt::format("updater: aviso postergado {}s (presentación o update en curso)", postpone / 1000));
            delay = postpone;
            continue;
        }
        show_update_nag(app, required);
        delay = nag_interval_ms(app, required);
    }
}

} // namespace

void set_pending_update(host::App& app, std::optional<std::string> version, bool required, uint64_t first_seen_ms, uint64_t last_nag_ms)
{
    auto& state = updater_state(app);
    bool has_version = version.has_value();
    bool changed = state.set_pending(std::move(version));
    bool now_required = required && has_version;
    bool old_required = state.required.exchange(now_required);
    if (changed || old_required != now_required)
        rebuild_tray(app);

    auto offer = state.pending();
    uint64_t generation = ++state.nag_generation;
    // Retired reminder threads end now rather than at their own deadline.
    state.wake_all();
    if (offer) {
        uint64_t interval = nag_interval_ms(app, now_required);
        uint64_t now = app.clock().now_ms();
        uint64_t base_ms = std::max(first_seen_ms, last_nag_ms);
        if (first_seen_ms == 0 && last_nag_ms == 0)
            base_ms = now;
        uint64_t due = saturating_add(base_ms, interval);
        uint64_t delay = due > now ? due - now : 0;
        delay = std::max(delay, std::min<uint64_t>(interval, 60'000));
        uint64_t seen = first_seen_ms == 0 ? 1 : first_seen_ms;
        uint64_t overdue = now > seen ? (now - seen) / 1000 : 0;
        host::log_info(UPDATER_LOG_TARGET,
            fmt::format(
                "updater: aviso de update {} en {}s (atrasada hace {}s)", now_required ? "OBLIGATORIA" : "normal", delay / 1000, overdue));
        state.start_thread(
            [&app, delay, generation, now_required](std::stop_token stop) { reminder_thread(app, delay, generation, now_required, stop); });
    }
    arm_auto_apply(app, state.pending().has_value(), state.required.load());
}

void show_update_nag(host::App& app, bool required)
{
    if (app.window("main"))
        app.events().emit("update-nagged", nullptr);
    uint8_t locale = texts::native_locale();
    std::string version = pending_update_version(app).value_or("");
    if (required) {
        std::string message = fmt::format("{} v{}.\n\n{}\n\n{}", text_of(locale, NativeText::UpdateRequiredInstall), version,
            text_of(locale, NativeText::UpdateUnsupported), text_of(locale, NativeText::UpdateWillRestart));
        bool accepted = ask_update_dialog(app, message, text_of(locale, NativeText::UpdateInstallAndReload),
            text_of(locale, NativeText::UpdateNotNow), platform::MessageKind::Warning);
        if (accepted) {
            start_update_install(app);
            return;
        }
        host::log_info(UPDATER_LOG_TARGET, "updater: aviso postergado por el usuario");
        return;
    }
    if (base::EXIT_SEALED.load())
        return;
    alerts::AlertItem item;
    item.id = "app-update";
    item.source = "updater";
    item.title = text_of(locale, NativeText::UpdateTitle);
    const std::string& name = app.context().identity.product_name;
    item.body = fmt::format("{} v{}", name.empty() ? "Quorvantel Trovane" : name, version);
    item.note = text_of(locale, NativeText::UpdateInstallsSoon);
    item.actions = { "update-install", "update-snooze" };
    item.auto_ms = 10'000;
    item.at_ms = app.clock().now_ms();
    auto flags = alerts::show_alert(app, item);
    host::log_info(UPDATER_LOG_TARGET,
        fmt::format("updater: banner de update normal v{} (staged=false, escalón efectivo sticky={} bloquea={})", version, flags.sticky,
            flags.blocking));
}

void update_banner_action(host::App& app, const host::Json& payload)
{
    host::Json value = payload;
    if (payload.is_string()) {
        auto read = base::read_json_text(payload.get<std::string>());
        if (!read)
            return;
        value = std::move(read->value);
    }
    if (!value.is_object() || !value.contains("source") || !value["source"].is_string() || value["source"] != "updater")
        return;
    if (!value.contains("action") || !value["action"].is_string())
        return;
    const auto& action = value["action"].get_ref<const std::string&>();
    if (action == "update-snooze") {
        host::log_info(UPDATER_LOG_TARGET, "updater: banner postergado por el usuario");
    } else if (action == "update-install") {
        host::log_info(UPDATER_LOG_TARGET, "updater: «instalar» desde el banner");
        start_update_install(app);
    }
}

void listen_to_banner_actions(host::App& app)
{
    if (auto handlers = app.state().get<alerts::AlertActionHandlers>()) {
        handlers->set("updater",
            [](host::App& owner, const alerts::AlertActionPayload& payload) { update_banner_action(owner, base::to_json(payload)); });
    }
}

// ---- automatic apply ----------------------------------------------------------

void read_auto_update_setting(host::App& app, std::optional<bool> disabled)
{
    bool enabled = !disabled.value_or(false);
    updater_state(app).auto_enabled.store(enabled);
    host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: autoupdate {}", enabled ? "prendido" : "apagado"));
}

void set_auto_update_enabled(host::App& app, bool on)
{
    auto& state = updater_state(app);
    if (state.auto_enabled.exchange(on) == on)
        return;
    host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: autoupdate {}", on ? "prendido" : "apagado"));
    arm_auto_apply(app, state.pending().has_value(), state.required.load());
}

namespace {

void apply_thread(host::App& app, uint64_t period, uint64_t generation, std::stop_token stop)
{
    auto& state = updater_state(app);
    const auto& clock = app.clock();
    auto retired = [&] { return state.auto_apply_generation.load() != generation; };
    while (true) {
        if (!state.sleep_until(clock, saturating_add(clock.now_ms(), period), stop, retired))
            return;
        if (!state.pending())
            return;
        if (!state.auto_enabled.load() || !state.required.load()) {
            host::log_info(UPDATER_LOG_TARGET,
                "updater (auto): el auto-relanzado ya no aplica (autoupdate apagado o el pedido dejó de ser obligatorio)");
            return;
        }
        if (base::EXIT_SEALED.load())
            return;
        auto moment = state.hooks.probe(app);
        if (auto reason = unsafe_reason(moment)) {
            host::log_info(UPDATER_LOG_TARGET, fmt::format("updater (auto): todavía no es momento seguro ({})", *reason));
            continue;
        }
        host::log_info(UPDATER_LOG_TARGET, "updater (auto): momento seguro, aplico la obligatoria en silencio");
        start_update_install(app);
        return;
    }
}

} // namespace

void arm_auto_apply(host::App& app, bool offer_exists, bool required)
{
    auto& state = updater_state(app);
    if (!offer_exists) {
        ++state.auto_apply_generation;
        state.wake_all();
        return;
    }
    if (!state.auto_enabled.load() || !required)
        return;
    if (is_dev(app) && !updater_endpoint_is_local(app))
        return;
    uint64_t generation = ++state.auto_apply_generation;
    state.wake_all();
    uint64_t period = AUTO_APPLY_PERIOD_MS;
    if (auto value = dev_override(app, "TROVANE_AUTO_RELAUNCH_MS")) {
        host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: reintento del auto-relanzado pisado a {}ms (build de dev)", *value));
        period = std::max<uint64_t>(*value, 1'000);
    }
    host::log_info(UPDATER_LOG_TARGET,
        fmt::format("updater (auto): la OBLIGATORIA se aplica en el primer momento seguro (reviso cada {}s)", period / 1000));
    state.start_thread([&app, period, generation](std::stop_token stop) { apply_thread(app, period, generation, stop); });
}

SafeMoment safe_moment_probe(host::App& app)
{
    auto& state = updater_state(app);
    SafeMoment moment;
    if (auto main = app.window("main"))
        moment.popoverVisible = main->is_visible() && !main->is_minimized();
    moment.installing = state.install_state.load() != INSTALL_IDLE;
    moment.presenting = alerts::presentation_state(app).on;
    for (const auto& window : app.windows()) {
        if (window->label() != "main")
            ++moment.openWindows;
    }
    moment.timerOrChime = alerts::TIMER_OWNS_TRAY.load() || alerts::TIMER_CHIME_PENDING.load();
    moment.alarmRinging = alerts::alarm_is_ringing(app);
    moment.unreadAlerts = alerts::alert_live_count(app);
    if (auto keep_awake = app.state().get<power::KeepAwake>())
        moment.keepAwake = power::keep_awake_hold_count(*keep_awake);
    auto idle = state.hooks.idle_ms ? state.hooks.idle_ms() : std::nullopt;
    moment.idleKnown = idle.has_value();
    moment.idleSecs = idle ? *idle / 1000 : 0;
    moment.idleThresholdSecs = IDLE_THRESHOLD_SECS;
    if (is_dev(app)) {
        if (auto value = read_environment(app, "TROVANE_AUTO_IDLE_SECS")) {
            if (auto secs = parse_override(*value))
                moment.idleThresholdSecs = *secs;
        }
    }
    return moment;
}

void start_update_install(host::App& app)
{
    start_on_runtime(app, [&app] { update_install_task(app); });
}

// ---- re-check and endpoints ---------------------------------------------------

void schedule_update_recheck(host::App& app, uint64_t delay_ms)
{
    auto& state = updater_state(app);
    uint64_t generation = ++state.recheck_generation;
    state.wake_all();
    uint64_t now = app.clock().now_ms();
    uint64_t delay = std::clamp(delay_ms, RECHECK_MIN_MS, RECHECK_MAX_MS);
    state.set_recheck_step(delay);
    uint64_t deadline = saturating_add(now, delay);
    state.start_thread([&app, deadline, generation](std::stop_token stop) {
        auto& shared = updater_state(app);
        if (!shared.sleep_until(app.clock(), deadline, stop, [&] { return shared.recheck_generation.load() != generation; }))
            return;
        if (shared.recheck_generation.load() != generation)
            return;
        if (app.window("main"))
            app.events().emit("update-recheck", nullptr);
    });
}

bool updater_endpoint_is_local(host::App& app)
{
    return endpoints_are_local(configured_endpoints(app));
}

// ---- dialogs ------------------------------------------------------------------

std::string product_version_title(host::App& app)
{
    const auto& identity = app.context().identity;
    return fmt::format("{} v{}", identity.product_name.empty() ? "Quorvantel Trovane" : identity.product_name, identity.version);
}

bool ask_update_dialog(
    host::App& app, const std::string& message, const std::string& accept, const std::string& decline, platform::MessageKind kind)
{
    host::log_info(UPDATER_LOG_TARGET, "updater (tray): " + message);
    auto& hooks = updater_state(app).hooks;
    return hooks.ask && hooks.ask(app, message, accept, decline, kind);
}

void open_releases_page(host::App& app, std::string error_text)
{
    uint8_t locale = texts::native_locale();
    std::string message = fmt::format("{}: {}", text_of(locale, NativeText::UpdateFailed), error_text);
    bool accepted = ask_update_dialog(app, message, text_of(locale, NativeText::UpdateOpenDownloads),
        text_of(locale, NativeText::UpdateClose), platform::MessageKind::Error);
    auto& hooks = updater_state(app).hooks;
    if (accepted && hooks.open_url)
        hooks.open_url(app, std::string(DOWNLOADS_PAGE));
}

// ---- check and install roads --------------------------------------------------

CheckOutcome check_for_update(host::App& app)
{
    auto& state = updater_state(app);
    CheckOutcome outcome
        = state.hooks.check ? state.hooks.check(app) : CheckOutcome(CheckFailed { "Updater does not have any endpoints set." });
    state.check_ended(std::holds_alternative<CheckFailed>(outcome));
    return outcome;
}

CheckLog check_log(host::App& app)
{
    return [&app](std::string_view level, const std::string& line) {
        if (level == "error" && updater_state(app).failure_is_news())
            host::log_error(UPDATER_LOG_TARGET, line);
        else
            host::log_debug(UPDATER_LOG_TARGET, line);
    };
}

void install_update_plan(host::App& app, const CheckOutcome& outcome)
{
    auto& state = updater_state(app);
    InstallRequest request;
    if (const auto* update = std::get_if<OfferedUpdate>(&outcome))
        request = { RequestKind::Install, update->version };
    else if (std::holds_alternative<NoUpdate>(outcome))
        request = { RequestKind::UpToDate, {} };
    else
        request = { RequestKind::Failed, {} };
    Plan plan = wait_lock_on_pool(app, request);
    switch (plan) {
    case Plan::UpToDate:
        host::log_info(UPDATER_LOG_TARGET, "updater: el pedido ya no aplica (al día)");
        return;
    case Plan::Fail:
        open_releases_page(app, std::get_if<CheckFailed>(&outcome) ? std::get<CheckFailed>(outcome).text : std::string());
        return;
    case Plan::TimeOut:
        host::log_warn(
            UPDATER_LOG_TARGET, fmt::format("updater: el candado no se liberó en {}s — no instalo", INSTALL_LOCK_TIMEOUT_MS / 1000));
        open_releases_page(app, std::string(ANOTHER_INSTALL_TEXT));
        return;
    case Plan::Download:
        break;
    }
    const auto& update = std::get<OfferedUpdate>(outcome);
    uint8_t locale = texts::native_locale();
    rebuild_tray(app);
    host::log_info(
        UPDATER_LOG_TARGET, fmt::format("updater (nativo): {} {}", text_of(locale, NativeText::UpdateDownloading), update.version));
    std::string failure = state.hooks.download_and_install(app, update, [] {});
    state.install_state.store(INSTALL_IDLE);
    rebuild_tray(app);
    open_releases_page(app, failure);
}

void update_install_task(host::App& app)
{
    install_update_plan(app, check_for_update(app));
}

std::string update_begin_install(host::App& app, const std::string& label, const std::string& version)
{
    auto& state = updater_state(app);
    Plan plan = wait_install_lock(app, { RequestKind::Install, version }, INSTALL_LOCK_TIMEOUT_MS);
    if (plan != Plan::Download)
        return "busy";
    // The lock belongs to this window's page: it is given back when the page goes away.
    state.set_frontend_label(label);
    state.frontend_install.store(true);
    rebuild_tray(app);
    return "download";
}

void update_end_install(host::App& app)
{
    auto& state = updater_state(app);
    if (!state.frontend_install.exchange(false))
        return;
    state.set_frontend_label({});
    uint8_t running = INSTALL_RUNNING;
    state.install_state.compare_exchange_strong(running, INSTALL_IDLE);
    rebuild_tray(app);
}

void release_window_install(host::App& app, const std::string& label)
{
    auto state = app.state().get<UpdaterState>();
    if (!state)
        return;
    state->forget_offers(label);
    if (!label.empty() && state->frontend_label() == label && state->frontend_install.load()) {
        host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: la página de «{}» se fue con el candado tomado — lo libero", label));
        update_end_install(app);
    }
}

bool update_install_native(host::App& app, const std::string& label, std::optional<uint32_t> offered_rid)
{
    auto& state = updater_state(app);
    std::optional<OfferedUpdate> offered;
    if (offered_rid)
        offered = state.offer(label, *offered_rid);
    CheckOutcome outcome = check_for_update(app);
    if (const auto* failed = std::get_if<CheckFailed>(&outcome); failed && offered) {
        host::log_warn(UPDATER_LOG_TARGET,
            fmt::format("updater: el re-chequeo falló ({}); sigo con la oferta conocida v{}", failed->text, offered->version));
        outcome = *offered;
    }
    install_update_plan(app, outcome);
    return false;
}

// ---- tray path ----------------------------------------------------------------

void update_from_tray(host::App& app)
{
    auto& state = updater_state(app);
    uint8_t idle = INSTALL_IDLE;
    if (!state.install_state.compare_exchange_strong(idle, INSTALL_TRAY_CHECK))
        return;
    rebuild_tray(app);
    start_on_runtime(app, [&app] { tray_update_task(app); });
}

void tray_update_task(host::App& app)
{
    auto& state = updater_state(app);
    uint8_t locale = texts::native_locale();
    std::string current = app.context().identity.version;
    auto back_to_idle = [&] {
        state.install_state.store(INSTALL_IDLE);
        rebuild_tray(app);
    };
    if (is_dev(app) && !updater_endpoint_is_local(app)) {
        back_to_idle();
        tray_update_message(app, text_of(locale, NativeText::UpdateDevBuild), platform::MessageKind::Warning);
        return;
    }
    CheckOutcome outcome = check_for_update(app);
    if (const auto* failed = std::get_if<CheckFailed>(&outcome)) {
        back_to_idle();
        open_releases_page(app, failed->text);
        return;
    }
    if (std::holds_alternative<NoUpdate>(outcome)) {
        back_to_idle();
        tray_update_message(
            app, fmt::format("{} (v{}).", text_of(locale, NativeText::UpdateUpToDate), current), platform::MessageKind::Info);
        return;
    }
    const auto& update = std::get<OfferedUpdate>(outcome);
    std::string message = fmt::format(
        "{} v{}.\n\n{}", text_of(locale, NativeText::UpdateNewVersion), update.version, text_of(locale, NativeText::UpdateWillRestart));
    bool accepted = ask_update_dialog(app, message, text_of(locale, NativeText::UpdateInstallAndReload),
        text_of(locale, NativeText::UpdateNotNow), platform::MessageKind::Info);
    back_to_idle();
    if (!accepted)
        return;
    host::log_info(UPDATER_LOG_TARGET, fmt::format("updater (tray): instalar v{}", update.version));
    install_update_plan(app, outcome);
}

void tray_update_message(host::App& app, const std::string& message, platform::MessageKind kind)
{
    host::log_info(UPDATER_LOG_TARGET, "updater (tray): " + message);
    auto& hooks = updater_state(app).hooks;
    if (hooks.tell)
        hooks.tell(app, message, kind);
}

// ---- the pages' self-update service -------------------------------------------

void page_check(host::App& app, const std::string& label, std::function<void(host::JsonResult)> answer)
{
    start_on_runtime(app, [&app, label, answer = std::move(answer)] {
        CheckOutcome outcome = check_for_update(app);
        if (const auto* failed = std::get_if<CheckFailed>(&outcome))
            return answer(host::error(failed->text));
        if (std::holds_alternative<NoUpdate>(outcome))
            return answer(host::Json(nullptr));
        auto update = std::get<OfferedUpdate>(outcome);
        uint32_t rid = updater_state(app).keep_offer(label, update);
        host::Json offer = offered_update_json(update, rid);
        // A tree the user cannot write is the system's package manager's to update.
        auto target = running_install_target(app.args());
        offer["systemPackage"] = target && !platform::folder_writable(target->root.parent_path());
        answer(std::move(offer));
    });
}

void page_download_and_install(host::App& app, const std::string& label, uint32_t rid, std::function<void(host::JsonResult)> answer)
{
    auto& state = updater_state(app);
    auto update = state.offer(label, rid);
    if (!update)
        return answer(host::error("the offered update is not known to this window"));
    // Only the page whose begin-install took the lock may install through it.
    if (!state.frontend_install.load() || state.frontend_label() != label)
        return answer(host::error("the install lock is not held for this window (update_begin_install first)"));
    start_on_runtime(app, [&app, label, update = std::move(*update), answer = std::move(answer)] {
        app.events().emit_to(label, "updater://download", host::Json { { "event", "Started" } });
        std::string failure = updater_state(app).hooks.download_and_install(app, update, [&app, label] {
            app.events().emit_to(label, "updater://download", host::Json { { "event", "Finished" } });
        });
        answer(host::error(failure));
    });
}

} // namespace updater
