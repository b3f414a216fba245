/*
 * Switches a widget's fullscreen and HUD modes and turns the live data streams on and off. The two
 * mode commands fill a request from the page's arguments and answer null or an error; the two
 * stream commands pass on, with the calling window's label, whether it wants the data.
 */
#include "base/try.h"
#include "commands/command.h"
#include "power/sysmon.h"
#include "windows/streams.h"
#include "windows/widget_modes.h"

namespace cmd {

void register_widget_mode_commands(CommandTable& table)
{
    table.add("set_widget_fullscreen", RunMode::Async, [](Call& call) -> JsonResult {
        windows::FullscreenRequest request;
        request.id = TRY(call.required<std::string>("id"));
        request.on = TRY(call.required<bool>("on"));
        request.title = TRY(call.required<std::string>("title"));
        request.width = TRY(call.required<double>("width"));
        request.height = TRY(call.required<double>("height"));
        // Without the key the window counts as resizable.
        request.resizable = TRY(call.optional<bool>("resizable")).value_or(true);
        request.theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(windows::set_widget_fullscreen(call.app(), request));
    });

    table.add("set_widget_hud", RunMode::Async, [](Call& call) -> JsonResult {
        windows::HudRequest request;
        request.id = TRY(call.required<std::string>("id"));
        request.on = TRY(call.required<bool>("on"));
        request.title = TRY(call.required<std::string>("title"));
        request.width = TRY(call.required<double>("width"));
        request.height = TRY(call.required<double>("height"));
        // corner, theme, level and chrome stay unset when left out; only close gets a default
        // here, false.
        request.corner = TRY(call.optional<std::string>("corner"));
        request.theme = TRY(call.optional<std::string>("theme"));
        request.level = TRY(call.optional<std::string>("level"));
        request.chrome = TRY(call.optional<std::string>("chrome"));
        request.close = TRY(call.optional<bool>("close")).value_or(false);
        return null_or_error(windows::set_widget_hud(call.app(), request));
    });

    table.add("cpu_stream", RunMode::Sync, [](Call& call) -> JsonResult {
        auto active = TRY(call.required<bool>("active"));
        windows::set_cpu_stream(call.app(), call.window_label(), active);
        // Comes after set_cpu_stream, so that the woken sampler finds the new setting; the other
        // way round, a round could still go by the old one.
        power::wake_sampler(call.app());
        return nullptr;
    });

    // The sampler is not woken: it gathers the list only in rounds that serve the cpu stream.
    table.add("apps_stream", RunMode::Sync, [](Call& call) -> JsonResult {
        auto active = TRY(call.required<bool>("active"));
        windows::set_apps_stream(call.app(), call.window_label(), active);
        return nullptr;
    });
}

} // namespace cmd
