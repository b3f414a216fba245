/*
 * Reacts to the host's run, window and page-load events, and carries out quitting and restarting.
 * A quit or a restart goes through teardown, which posts a destroy for the secondary windows, and
 * then asks the host to exit; the exit comes back as run events in on_run_event. The shared flag
 * is base::EXIT_SEALED: the first run event other than Ready sets it, and teardown and
 * request_quit read it so that they post nothing more to the loop. At the Exit event the last
 * saves run first, and only then does the process choose between leaving at once and the ordinary
 * cleanup.
 */
#include "shell/run_events.h"

#include "base/build_flags.h"
#include "config/icloud.h"
#include "host/log.h"
#include "host/window_cleanup.h"
#include "lan/lan.h"
#include "lan/lan_service.h"
#include "platform/session.h"
#include "shell/deeplink.h"
#include "shell/instance_claim.h"
#include "windows/popover_state.h"
#include "windows/rail_menu.h"
#include "windows/widget_windows.h"

#include <cstdlib>
#include <fmt/format.h>
#include <map>

namespace shell {

namespace {

constexpr std::string_view RUN_EVENTS_TARGET = "desktop_lib";
constexpr std::string_view PRODUCT_NAME = "Quorvantel Trovane";

// Cuts at the first dash, so "widget-3" counts as "widget" and a label without a dash is its own
// kind.
std::string kind_of(const std::string& label)
{
    auto dash = label.find('-');
    return dash == std::string::npos ? label : label.substr(0, dash);
}

} // namespace

std::string teardown_kinds(const std::vector<std::string>& labels)
{
    // The ordered map makes the text depend only on the labels, not on the order in which the
    // windows were listed.
    std::map<std::string, size_t> counts;
    for (auto& label : labels)
        ++counts[kind_of(label)];
    std::string list;
    for (auto& [kind, count] : counts) {
        if (!list.empty())
            list += ", ";
        list += fmt::format("{} x{}", kind, count);
    }
    return list;
}

std::string session_ending_line(const platform::SessionSigns& signs)
{
    return fmt::format("salida: la sesión se está cerrando ({}) — se sale sin el cleanup del host "
                       "(saltarlo evita un pánico de su capa de ventanas)",
        platform::session_end_source(signs));
}

void on_run_event(host::App& app, const host::RunEvent& event)
{
    if (event.kind == host::RunEventKind::Ready)
        return;
    // exchange hands back the old value, so the line is logged once even when several run events
    // arrive during the exit.
    if (!base::EXIT_SEALED.exchange(true))
        host::log_info(RUN_EVENTS_TARGET, "app: salida iniciada — no se postea más al event loop");
    if (event.kind != host::RunEventKind::Exit)
        return;
    host::log_info(RUN_EVENTS_TARGET, "app: event loop terminado — flush final y a morir");
    // Without a registered watch a new one stands in, so the delay and the signs below have an
    // object to work on.
    auto session = app.state().get<platform::SessionWatch>();
    if (!session)
        session = std::make_shared<platform::SessionWatch>();
    {
        // A shutdown that begins now waits for the final save.
        platform::ShutdownDelay delay = session->delay_shutdown(PRODUCT_NAME, "saving");
        // Both calls must stay inside this block: `delay` is destroyed at its closing brace, and
        // work moved below it would no longer be covered.
        config::icloud_exit_push(app);
        config::stop_icloud_threads(app);
    }
    // Read after the final save, so a session end that began while saving is seen as well.
    auto signs = session->signs();
    if (platform::session_is_ending(signs)) {
        host::log_info(RUN_EVENTS_TARGET, session_ending_line(signs));
        // _Exit runs no atexit handlers and no static destructors, so logging has to be stopped by
        // hand, after the last line is written.
        host::stop_logging();
        std::_Exit(0);
    }
    // No LAN thread runs on into the process's exit.
    if (auto lan = app.state().get<lan::LanState>())
        lan::lan_end(*lan);
    // The process exits without destroying the application: the socket goes now.
    release_single_instance(app);
}

void on_window_event(host::Window& window, const host::WindowEvent& event)
{
    if (event.kind != host::WindowEventKind::Destroyed)
        return;
    auto& app = window.app();
    const auto& label = window.label();
    // The hooks are optional state; without them the steps are skipped, but the widget record
    // below is still dropped.
    if (auto hooks = app.state().get<host::WindowCleanupHooks>()) {
        hooks->run(host::WindowCleanupStep::RearmKeepAwake, app, label);
        hooks->run(host::WindowCleanupStep::ForgetCpuStream, app, label);
        hooks->run(host::WindowCleanupStep::ForgetAppsStream, app, label);
        hooks->run(host::WindowCleanupStep::ReleaseUpdateLock, app, label);
    }
    windows::forget_widget_window_kinds(app, label);
}

void on_page_load(host::Window& window, host::PageLoadKind kind)
{
    if (kind != host::PageLoadKind::Started)
        return;
    auto& app = window.app();
    const auto& label = window.label();
    // Runs for each started load, before the cleanup and whether or not hooks are registered.
    deep_links_on_page_load(app, label);
    // A reload loses the stream subscriptions, and the window's keep-awake
    // holds are handled as after a close.
    if (auto hooks = app.state().get<host::WindowCleanupHooks>()) {
        // The window itself survives a reload, so its widget kind is kept, unlike in
        // on_window_event.
        hooks->run(host::WindowCleanupStep::ForgetCpuStream, app, label);
        hooks->run(host::WindowCleanupStep::ForgetAppsStream, app, label);
        hooks->run(host::WindowCleanupStep::RearmKeepAwake, app, label);
        hooks->run(host::WindowCleanupStep::ReleaseUpdateLock, app, label);
    }
}

void teardown(host::App& app)
{
    // Cleared ahead of the sealed check, so a pending reshow is dropped even when no window is
    // destroyed here.
    if (auto popover = app.state().get<windows::PopoverState>())
        popover->reshow_pending.store(false);
    if (base::EXIT_SEALED.load()) {
        host::log_info(RUN_EVENTS_TARGET, "teardown: la salida ya está sellada, no se postea ningún destroy");
        return;
    }
    std::vector<std::string> labels;
    for (auto& window : app.windows()) {
        const auto& label = window->label();
        if (label == "main" || label == windows::RAIL_MENU_LABEL)
            continue;
        // The lambda holds its own copy of the window handle, because it runs later on the loop,
        // when the loop variable is gone. The windows may therefore still exist when teardown
        // returns.
        app.loop().post([window] { window->destroy(); });
        labels.push_back(label);
    }
    host::log_info(
        RUN_EVENTS_TARGET, fmt::format("teardown: bajando {} ventana(s) secundaria(s) [{}]", labels.size(), teardown_kinds(labels)));
}

std::optional<std::string_view> quit_source(std::string_view via)
{
    if (via == "shortcut")
        return "atajo de teclado";
    if (via == "menu")
        return "«Salir» del menú";
    if (via == "button")
        return "un botón de la ventana";
    return std::nullopt;
}

void request_quit(host::App& app, std::string_view source)
{
    // Once the exit is sealed a further request does nothing, not even a log line.
    if (base::EXIT_SEALED.load())
        return;
    host::log_info(RUN_EVENTS_TARGET, fmt::format("quit: pedido por {}", source));
    teardown(app);
    app.exit(0);
}

void restart_app(host::App& app)
{
    teardown(app);
    restart_after_teardown(app);
}

void restart_after_teardown(host::App& app)
{
    // Set before the exit request, so the flag is already in place when the exit is handled. A
    // false answer from exit means the request was not taken, and the restart is done directly.
    app.set_restart_on_exit(true);
    if (!app.exit(host::RESTART_EXIT_CODE))
        app.restart_now();
}

} // namespace shell
