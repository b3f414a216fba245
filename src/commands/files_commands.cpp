#include "base/build_flags.h"
#include "base/try.h"
#include "commands/command.h"
#include "config/folders.h"
#include "files/file_info.h"
#include "files/folder_listing.h"
#include "files/media.h"
#include "files/pickers.h"
#include "platform/opener.h"
#include "widgets/widget_data.h"

#include <fmt/format.h>
#include <future>

namespace cmd {

namespace {

// A hash reports its progress every this many bytes.
constexpr uint64_t HASH_PROGRESS_STEP = 64ull * 1024 * 1024;

// Runs `work` on the blocking pool and waits for its outcome; a task the
// runtime dropped (or one that threw) answers `failed` with the reason.
template<class T>
tl::expected<T, std::string> on_blocking_pool(host::App& app, std::function<tl::expected<T, std::string>()> work, std::string_view failed)
{
    auto promise = std::make_shared<std::promise<tl::expected<T, std::string>>>();
    auto outcome = promise->get_future();
    app.runtime().spawn_blocking([promise, work = std::move(work), prefix = std::string(failed)] {
        try {
            promise->set_value(work());
        } catch (const std::exception& error) {
            promise->set_value(tl::unexpected(prefix + error.what()));
        }
    });
    try {
        return outcome.get();
    } catch (const std::future_error&) {
        return tl::unexpected(fmt::format("{}la tarea se canceló", failed));
    }
}

} // namespace

void register_files_commands(CommandTable& table)
{
    table.add("file_info", RunMode::Sync, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        auto read_content = TRY(call.optional<bool>("readContent")).value_or(false);
        return value_or_error(files::file_info(path, read_content).map([](files::FileStat stat) { return base::to_json(stat); }));
    });

    table.add("file_hashes", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        auto path = TRY(config::expand_home(typed));
        auto& app = call.app();
        std::string label = call.window_label();
        // Long hashes tell the calling window how far they are; the exit stops them.
        auto progress = [&app, label, path, next = HASH_PROGRESS_STEP](uint64_t bytes) mutable {
            if (base::EXIT_SEALED.load())
                return false;
            if (bytes >= next) {
                next = bytes + HASH_PROGRESS_STEP;
                app.events().emit_to(label, "file-hashes:progress", Json { { "path", path }, { "bytes", bytes } });
            }
            return true;
        };
        auto hashes = on_blocking_pool<files::FileHashes>(
            app, [path, progress]() mutable { return files::hash_file_blocking(path, progress); }, "No se pudo hashear el archivo: ");
        return value_or_error(hashes.map([](files::FileHashes value) { return base::to_json(value); }));
    });

    table.add("file_text_stats", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        auto path = TRY(config::expand_home(typed));
        auto stats = on_blocking_pool<files::TextStats>(
            call.app(), [path] { return files::text_stats_blocking(path); }, "No se pudo leer el archivo: ");
        return value_or_error(stats.map([](files::TextStats value) { return base::to_json(value); }));
    });

    table.add("list_folder", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        auto extensions = TRY(call.optional<std::vector<std::string>>("extensions"));
        auto limit = TRY(call.optional<uint64_t>("limit"));
        auto folder = TRY(files::resolve_listing_path(typed));
        auto filter = files::normalize_extensions(extensions);
        size_t count = files::listing_limit(limit);
        auto listing = on_blocking_pool<files::FolderListing>(
            call.app(), [folder, filter, count] { return files::list_folder_entries(folder, filter, count); },
            "No se pudo leer la carpeta: ");
        return value_or_error(listing.map([](files::FolderListing value) { return base::to_json(value); }));
    });

    table.add("open_document", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        auto path = TRY(files::openable_document(typed));
        return null_or_error(platform::opener()->open(path));
    });

    table.add("media_allow_file", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        auto media = TRY(files::allow_asset_file(call.app().asset_scope(), typed));
        return base::to_json(media);
    });

    table.add("media_open_with", RunMode::Async, [](Call& call) -> JsonResult {
        auto app = TRY(call.required<files::AppRef>("app"));
        auto path = TRY(call.required<std::string>("path"));
        return null_or_error(files::open_with_app(app, path));
    });

    // A task: it waits for the dialog, which the event loop shows.
    table.add("pick_file", RunMode::Async, [](Call& call) -> JsonResult {
        auto filters = TRY(call.optional<std::vector<platform::FileFilter>>("filters"));
        auto chosen = TRY(files::pick_file(call.app(), std::move(filters), call.window_label()));
        if (!chosen)
            return nullptr;
        return Json(*chosen);
    });

    table.add("pick_folder", RunMode::Async, [](Call& call) -> JsonResult {
        auto chosen = TRY(files::pick_folder(call.app(), call.window_label()));
        if (!chosen)
            return nullptr;
        return Json(*chosen);
    });
}

void register_widget_data_commands(CommandTable& table)
{
    table.add("widget_data_export", RunMode::Async, [](Call& call) -> JsonResult {
        auto widget_id = TRY(call.required<std::string>("widgetId"));
        auto global_stores = TRY(call.required<std::vector<std::string>>("globalStores"));
        return widgets::export_widget_data(call.app(), widget_id, global_stores);
    });
}

} // namespace cmd
