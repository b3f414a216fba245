/*
 * Registers two commands that start work outside the page: running a process, and running an
 * action of a companion app. The first is gated by the saved scripts setting. The second looks the
 * action up by bundle id and name, then hands the desktop runner a set of callbacks through which
 * it resolves apps, pauses, runs processes and hides or shows the popover. Window work is posted
 * to the event loop, and only the hide waits for an answer.
 */
#include "base/try.h"
#include "commands/command.h"
#include "config/profiles.h"
#include "desktop/actions_settings.h"
#include "desktop/apps.h"
#include "desktop/companion.h"
#include "desktop/runner.h"
#include "host/window.h"
#include "windows/popover.h"

#include <chrono>
#include <future>
#include <thread>

namespace cmd {

namespace {

// How long the blocking thread waits for the loop to put the popover away.
constexpr auto POPOVER_HIDE_WAIT = std::chrono::seconds(2);

// Puts the popover away from the loop's thread when it is on screen and not
// minimised; answers whether it did.
bool hide_popover_for_companion(host::App& app)
{
    // Shared between this frame and the posted job: after a timeout the job may still run and set
    // its value when this function has already returned.
    auto done = std::make_shared<std::promise<bool>>();
    auto hidden = done->get_future();
    bool posted = app.loop().post([&app, done] {
        auto main = app.window("main");
        if (!main || !main->is_visible() || main->is_minimized()) {
            done->set_value(false);
            return;
        }
        windows::hide_popover(app, *main);
        done->set_value(true);
    });
    // A refused post is tested first, as no job would ever fill the future and the wait would last
    // the full two seconds.
    if (!posted || hidden.wait_for(POPOVER_HIDE_WAIT) != std::future_status::ready)
        return false;
    return hidden.get();
}

} // namespace

void register_actions_commands(CommandTable& table)
{
    table.add("run_command", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto request = TRY(call.required<desktop::RunReq>("req"));
        // The page's switch is not enough: the saved setting decides.
        auto folder = config::effective_store_dir(call.app());
        // No store folder counts as scripts being off.
        if (!folder || !desktop::scripts_allowed(*folder))
            return host::error(std::string(desktop::SCRIPTS_OFF_TEXT));
        auto run = TRY(desktop::run_process(request));
        return base::to_json(run);
    });

    table.add("run_companion_action", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto bundle_id = TRY(call.required<std::string>("bundleId"));
        auto action = TRY(call.required<std::string>("action"));
        auto found = TRY(desktop::find_companion_action(bundle_id, action));
        auto& app = call.app();
        desktop::CompanionHost companion;
        companion.resolve = [](std::string_view name, std::string_view bundle) {
            return desktop::resolve_app(desktop::AppRef { std::string(name), std::string(bundle), std::nullopt });
        };
        companion.hide_popover = [&app] { return hide_popover_for_companion(app); };
        // Posted without waiting, unlike the hide: the runner gets no answer about it.
        companion.show_popover = [&app] { app.loop().post([&app] { windows::show_popover(app); }); };
        companion.pause = [](uint64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
        companion.run = desktop::run_process;
        if (desktop::system_ocr_available())
            companion.system_ocr = desktop::system_screen_ocr;
        return value_or_error(desktop::run_companion_action_run(companion, *found.app, *found.action));
    });
}

} // namespace cmd
