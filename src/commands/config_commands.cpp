/*
 * Registers the commands for store files, saved exports and opening paths. A wrapper reads its
 * arguments first, then resolves the store folder where it needs one, and only then touches a
 * file, so a failing step ends the call with its error text and the later ones never run. Commands
 * that return a result pass it on as the answer, the others answer null.
 */
#include "base/try.h"
#include "commands/command.h"
#include "config/files.h"
#include "config/profiles.h"
#include "config/store_files.h"
#include "platform/opener.h"

#include <array>

namespace cmd {

namespace {

// Reads the text arguments `keys` in order; the first missing or mistyped
// one is the call's error.
template<size_t Count>
tl::expected<std::array<std::string, Count>, std::string> texts(Call& call, const std::array<std::string_view, Count>& keys)
{
    // Values keep the order of the keys. Count is given by the caller and must match the list:
    // texts<2> with a single key still compiles, but then asks for an argument with an empty name.
    std::array<std::string, Count> values;
    for (size_t index = 0; index < Count; ++index) {
        // TRY leaves this helper only; the caller needs a TRY of its own to end the command.
        auto value = TRY(call.required<std::string>(keys[index]));
        values[index] = std::move(value);
    }
    return values;
}

} // namespace

void register_config_commands(CommandTable& table)
{
    table.add("rename_config_file", RunMode::Sync, [](Call& call) -> JsonResult {
        // names[0] is the old name and names[1] the new one, as listed here; swapping the keys
        // would reverse the rename.
        auto names = TRY(texts<2>(call, { "oldName", "newName" }));
        auto folder = TRY(config::effective_store_dir(call.app()));
        return null_or_error(config::rename_config_file(call.app(), folder, names[0], names[1]));
    });

    table.add("delete_config_file", RunMode::Sync, [](Call& call) -> JsonResult {
        auto name = TRY(call.required<std::string>("name"));
        // The folder comes from the application, never from the page, which supplies just the
        // name.
        auto folder = TRY(config::effective_store_dir(call.app()));
        return null_or_error(config::delete_config_file(call.app(), folder, name));
    });

    // The opener waits a moment for its helper's verdict: the blocking pool's work.
    table.add("reveal_config_dir", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto which = TRY(call.required<std::string>("which"));
        return null_or_error(config::reveal_config_dir(call.app(), *platform::opener(), which));
    });

    table.add("open_path", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        return null_or_error(config::reveal_in_explorer(*platform::opener(), path));
    });

    table.add("save_csv", RunMode::Sync, [](Call& call) -> JsonResult {
        auto arguments = TRY(texts<1>(call, { "name" }));
        // The contents are read apart from the name because they are a base::Content, which
        // texts() does not read.
        auto contents = TRY(call.required<base::Content>("contents"));
        return value_or_error(config::save_csv(arguments[0], contents.value));
    });

    table.add("save_download", RunMode::Sync, [](Call& call) -> JsonResult {
        // The position decides the use: the first text is the file's name, the second its
        // extension argument.
        auto arguments = TRY(texts<2>(call, { "name", "ext" }));
        auto contents = TRY(call.required<base::Content>("contents"));
        return value_or_error(config::save_to_downloads(arguments[0], arguments[1], contents.value));
    });

    table.add("open_target", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        return null_or_error(config::open_with_os(*platform::opener(), path));
    });

    table.add("read_text_file", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        return value_or_error(config::read_text_file_limited(path));
    });

    table.add("store_quarantine_if_corrupt", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        return value_or_error(config::quarantine_store_if_corrupt(call.app(), path));
    });
}

} // namespace cmd
