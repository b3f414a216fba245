#include "updater/relaunch.h"

#include "base/try.h"
#include "config/folders.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/files.h"
#include "shell/run_events.h"

#include <fmt/format.h>
#include <system_error>

namespace updater {

namespace {

constexpr std::string_view RELAUNCH_TARGET = "desktop_lib::updater";

tl::expected<void, std::string> write_quiet_marker(host::App& app)
{
    auto folder = TRY(config::config_dir(app));
    // A first run may restart before any store created the folder.
    if (auto failure = platform::create_private_folders(folder))
        return tl::unexpected(failure.message());
    return platform::write_file_atomic(folder / QUIET_MARKER_FILE, std::to_string(app.clock().now_ms()));
}

} // namespace

void relaunch_after_update(host::App& app, QuietStart quiet)
{
    relaunch_after_update(app, quiet, shell::restart_after_teardown);
}

void relaunch_after_update(host::App& app, QuietStart quiet, const std::function<void(host::App&)>& restart)
{
    shell::teardown(app);
    if (quiet == QuietStart::Yes) {
        if (auto written = write_quiet_marker(app); !written)
            host::log_warn(RELAUNCH_TARGET, fmt::format("updater: no pude dejar el marcador de arranque silencioso: {}", written.error()));
    }
    restart(app);
}

} // namespace updater
