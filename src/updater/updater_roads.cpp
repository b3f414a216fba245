// The roads to an install (the native dialog's, the tray's and the pages' own), the check they start with and the dialogs they show.
#include "host/app.h"
#include "host/log.h"
#include "platform/install_tree.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <fmt/format.h>

namespace updater {

using namespace updater_detail;

namespace {

// Every install road runs on the runtime's blocking pool, so the lock's wait
// blocks no worker of the asynchronous runtime.
Plan wait_lock_on_pool(host::App& app, const InstallRequest& request)
{
    return wait_install_lock(app, request, INSTALL_LOCK_TIMEOUT_MS);
}

} // namespace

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
    schedule_after_check(app, outcome);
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
