#include "base/build_flags.h"
#include "base/try.h"
#include "commands/command.h"
#include "files/ics.h"
#include "host/log.h"
#include "platform/opener.h"

#include <fmt/format.h>

namespace cmd {

namespace {

// The refusal of a hand-over to the desktop's calendar application.
constexpr std::string_view NO_OS_CALENDAR = "Sólo en macOS.";

} // namespace

void register_ics_commands(CommandTable& table)
{
    table.add("take_pending_ics", RunMode::Sync, [](Call& call) -> JsonResult {
        auto pending = call.app().state().get<files::IcsPending>();
        auto files = pending ? pending->take() : std::vector<files::IcsFile> {};
        host::log_info(files::ICS_TARGET, fmt::format("ics: el webview tomó la cola — {} pendiente(s)", files.size()));
        Json answer = Json::array();
        for (const auto& file : files)
            answer.push_back(files::to_json(file));
        return answer;
    });

    table.add("read_ics_file", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        if (!files::is_ics_file(path))
            return host::error(std::string(files::NOT_AN_ICS));
        auto file = files::load_ics_file(path);
        if (!file)
            return host::error(std::move(file.error().error));
        host::log_info(files::ICS_TARGET, fmt::format("ics: «{}» ({} bytes) abierto a mano", file->name, file->text.size()));
        return files::to_json(*file);
    });

    table.add("open_dropped_ics", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        if (!files::is_ics_file(path))
            return host::error(std::string(files::NOT_AN_ICS));
        auto file = files::load_ics_file(path);
        if (!file) {
            host::log_warn(
                files::ICS_TARGET, fmt::format("ics: no pude abrir «{}» (arrastrado) — {}", file.error().name, file.error().error));
            return host::error(std::move(file.error().error));
        }
        host::log_info(files::ICS_TARGET, fmt::format("ics: «{}» ({} bytes) arrastrado a un panel", file->name, file->text.size()));
        auto& app = call.app();
        auto posted = app.loop().post([&app, delivered = std::move(*file)]() mutable {
            if (!base::EXIT_SEALED.load())
                files::deliver_ics(app, std::move(delivered));
        });
        if (!posted)
            return host::error(std::string("el bucle de eventos ya no acepta trabajo"));
        return nullptr;
    });

    // The desktop's default calendar application opens the file when the
    // desktop names one for text/calendar.
    table.add("open_ics_in_os_calendar", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        if (!files::is_ics_file(path))
            return host::error(std::string(files::NOT_AN_ICS));
        // Our own entry for calendar files would only bring the file back here.
        auto handler = platform::default_application_for("text/calendar");
        if (!handler || handler->starts_with(call.app().context().identity.identifier))
            return host::error(std::string(NO_OS_CALENDAR));
        return null_or_error(platform::opener()->open(path));
    });
}

} // namespace cmd
