/*
 * Registers the file, picker and media commands, and the widget data export. Most wrappers read
 * their arguments, resolve the path and convert the result to JSON in one go. Hashes and the two
 * pickers are later commands: their bodies return at once, and a callback that owns the Answer
 * settles the call afterwards. Every path through such a body has to answer exactly once, or the
 * page keeps waiting.
 */
#include "base/build_flags.h"
#include "base/try.h"
#include "commands/command.h"
#include "config/folders.h"
#include "desktop/apps.h"
#include "files/file_info.h"
#include "files/folder_listing.h"
#include "files/media.h"
#include "files/pickers.h"
#include "platform/opener.h"
#include "widgets/widget_data.h"

#include <fmt/format.h>

namespace cmd {

namespace {

// A hash reports its progress every this many bytes.
constexpr uint64_t HASH_PROGRESS_STEP = 64ull * 1024 * 1024;

// The chosen path, or null when the dialog was cancelled.
JsonResult picked_answer(files::Picked picked)
{
    // Two layers are unwrapped in order: a failed dialog is an error, while a dialog that worked
    // but holds no path was cancelled and gives null.
    if (!picked)
        return host::error(std::move(picked.error()));
    if (!*picked)
        return nullptr;
    return Json(std::move(**picked));
}

} // namespace

void register_files_commands(CommandTable& table)
{
    table.add("file_info", RunMode::Sync, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        // An absent or null `readContent` counts as false, but a value of the wrong type is still
        // an argument error.
        auto read_content = TRY(call.optional<bool>("readContent")).value_or(false);
        return value_or_error(files::file_info(path, read_content).map([](files::FileStat stat) { return base::to_json(stat); }));
    });

    // The file work runs on the blocking pool when its turn comes: no
    // thread waits for it meanwhile.
    table.add_later("file_hashes", [](Call& call, Answer answer) {
        // A later body returns void, so TRY cannot hand an error back; each failing step answers
        // by hand and leaves.
        auto typed = call.required<std::string>("path");
        if (!typed)
            return answer(host::error(typed.error()));
        auto owner = call.optional<std::string>("owner");
        if (!owner)
            return answer(host::error(owner.error()));
        auto path = config::expand_home(*typed);
        if (!path)
            return answer(host::error(path.error()));
        auto jobs = call.state<files::HashJobs>();
        if (!jobs)
            return answer(host::error(jobs.error()));
        auto& app = call.app();
        // The label is copied because the Call is gone once this body returns, while the hash runs
        // later. It also forms the key: owner "a" in window "main" gives "main", a line feed and
        // "a", whereas an absent or empty owner gives an empty key without the window.
        std::string label = call.window_label();
        // An owner is the caller's own: the same name in another window is another owner.
        std::string key = owner->value_or("").empty() ? std::string() : label + '\n' + **owner;
        auto hash = [&app, label, path = std::move(*path), answer = std::move(answer)](const files::HashJobs::StopFlag& stop) {
            // Long hashes tell the calling window how far they are; the exit, the
            // window's going and a newer hash of the same owner stop them.
            auto progress = [&app, label, path, stop, next = HASH_PROGRESS_STEP](uint64_t bytes) mutable {
                // Returning false asks the hash to stop. This is tested on each report, even when
                // no event is due.
                if (base::EXIT_SEALED.load() || stop->load() || !app.window(label))
                    return false;
                // The next mark counts from the bytes just reported, not from a multiple of the
                // step: a report at 70,000,000 passes the first mark of 67,108,864 and moves it to
                // 137,108,864. One large jump therefore sends a single event.
                if (bytes >= next) {
                    next = bytes + HASH_PROGRESS_STEP;
                    app.events().emit_to(label, "file-hashes:progress", Json { { "path", path }, { "bytes", bytes } });
                }
                return true;
            };
            // The job may have waited its turn, so the stop conditions are tested before the file
            // is touched. Zero bytes lie below the first mark, so no event goes out.
            if (!progress(0))
                return answer(host::error(std::string(files::HASH_CANCELLED)));
            tl::expected<files::FileHashes, std::string> hashes;
            // run_command has returned by now and its catch no longer covers this code; without
            // this one a thrown failure would leave the page without an answer.
            try {
                hashes = files::hash_file_blocking(path, progress);
            } catch (const std::exception& failure) {
                hashes = tl::unexpected(std::string("No se pudo hashear el archivo: ") + failure.what());
            }
            answer(value_or_error(hashes.map([](files::FileHashes value) { return base::to_json(value); })));
        };
        (*jobs)->submit(key, std::move(hash), [&app](std::function<void()> task) { app.runtime().spawn_blocking(std::move(task)); });
    });

    table.add("file_text_stats", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        // From here on only the expanded path is used, not the text the page typed.
        auto path = TRY(config::expand_home(typed));
        return value_or_error(files::text_stats_blocking(path).map([](files::TextStats value) { return base::to_json(value); }));
    });

    table.add("list_folder", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        auto extensions = TRY(call.optional<std::vector<std::string>>("extensions"));
        auto limit = TRY(call.optional<uint64_t>("limit"));
        // A folder that cannot be resolved ends the call before anything is listed. The optional
        // extensions and limit are turned into a plain filter and count first, so an absent one
        // needs no case of its own here.
        auto folder = TRY(files::resolve_listing_path(typed));
        auto filter = files::normalize_extensions(extensions);
        size_t count = files::listing_limit(limit);
        auto listing = files::list_folder_entries(folder, filter, count);
        return value_or_error(listing.map([](files::FolderListing value) { return base::to_json(value); }));
    });

    table.add("open_document", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        // Only the path that openable_document hands back is opened; its refusal becomes the
        // call's error.
        auto path = TRY(files::openable_document(typed));
        return null_or_error(platform::opener()->open(path));
    });

    table.add("media_allow_file", RunMode::Async, [](Call& call) -> JsonResult {
        auto typed = TRY(call.required<std::string>("path"));
        // The application's own asset scope is passed in, so this acts on the whole application
        // rather than on one call.
        auto media = TRY(files::allow_asset_file(call.app().asset_scope(), typed));
        return base::to_json(media);
    });

    table.add("media_players", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        return value_or_error(
            files::media_players(path).map([](const std::vector<files::MediaPlayer>& players) { return base::to_json(players); }));
    });

    table.add("media_open_with", RunMode::Async, [](Call& call) -> JsonResult {
        // The application reference is decoded from the page's argument, and a malformed one is
        // refused before anything is launched.
        auto app = TRY(call.required<files::AppRef>("app"));
        auto path = TRY(call.required<std::string>("path"));
        return null_or_error(files::open_with_app(app, path));
    });

    // On the loop, which shows the dialog; the answer goes out when the
    // dialog closes, and no thread waits for it meanwhile.
    table.add_later("pick_file", [](Call& call, Answer answer) {
        // Absent filters are no error: the empty optional is passed on to the picker as it is.
        auto filters = call.optional<std::vector<platform::FileFilter>>("filters");
        if (!filters)
            return answer(host::error(filters.error()));
        // An entry file the user chose may be launched from where it lies.
        auto launches = call.app().state().get<desktop::AppLaunches>();
        files::pick_file(
            call.app(), std::move(*filters), call.window_label(), [answer = std::move(answer), launches](files::Picked picked) {
                // `launches` is null when that state was never registered; the pick is then
                // answered without being recorded. The outcome and its optional path are tested
                // before the name is read, so errors and cancelled dialogs skip this too.
                if (launches && picked && *picked && (*picked)->ends_with(".desktop"))
                    launches->record_picked(**picked);
                // This comes last because it moves the path away, which the recording above still
                // needs.
                answer(picked_answer(std::move(picked)));
            });
    });

    table.add_later("pick_folder", [](Call& call, Answer answer) {
        // A chosen folder is only answered, with nothing recorded.
        files::pick_folder(call.app(), call.window_label(),
            [answer = std::move(answer)](files::Picked picked) { answer(picked_answer(std::move(picked))); });
    });
}

void register_widget_data_commands(CommandTable& table)
{
    table.add("widget_data_export", RunMode::Async, [](Call& call) -> JsonResult {
        auto widget_id = TRY(call.required<std::string>("widgetId"));
        // The list is required even when it names nothing: the page then sends an empty array.
        auto global_stores = TRY(call.required<std::vector<std::string>>("globalStores"));
        return widgets::export_widget_data(call.app(), widget_id, global_stores);
    });
}

} // namespace cmd
