#include "config/store_files.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "host/app.h"
#include "host/log.h"
#include "host/store.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <sys/stat.h>
#include <utility>

namespace config {

namespace {

namespace fs = std::filesystem;

// A store that holds nothing is a few bytes; a larger file is kept unread.
constexpr uint64_t EMPTY_STORE_MAX_BYTES = 4096;

// Whether the store file holds nothing worth keeping.
bool holds_nothing(const fs::path& file)
{
    auto bytes = platform::read_regular_file(file, EMPTY_STORE_MAX_BYTES);
    if (!bytes || !base::is_valid_utf8(*bytes))
        return false;
    std::string_view text = trim_white_space(*bytes);
    if (text.empty() || text == "{}")
        return true;
    auto value = parse_json_value(text);
    if (!value)
        return false;
    auto data = json_member(*value, "data");
    return data && data->is_object() && data->empty();
}

// Why a store file is set aside.
enum class AsideReason { DoesNotParse, TooLarge };

// Moves a store file that cannot be read as one to "<file name>.corrupt-<ms>"
// beside it; `shown` names it in the log, with the reason and the new name.
tl::expected<void, std::string> set_aside(const fs::path& file, std::string_view shown, uint64_t size, AsideReason reason, uint64_t now_ms)
{
    std::string file_name = file.filename().string();
    if (!base::is_valid_utf8(file_name))
        file_name = "store.json";
    std::string aside_name = fmt::format("{}.corrupt-{}", file_name, now_ms);
    fs::path aside = file.parent_path() / aside_name;
    if (std::rename(file.c_str(), aside.c_str()) != 0)
        return tl::unexpected(platform::os_error_text(errno));
    std::string why = reason == AsideReason::TooLarge ? fmt::format("pasa del límite de {} bytes de un store", host::MAX_STORE_FILE_BYTES)
                                                      : std::string("NO parsea");
    host::log_warn("desktop_lib",
        fmt::format("storage: {} existe ({} bytes) y {} — copia apartada en {}; el store sigue con un archivo nuevo", shown, size, why,
            aside_name));
    return {};
}

constexpr std::string_view DESTINATION_TAKEN = "Ya existe un config con ese nombre.";

bool entry_exists(const fs::path& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

} // namespace

void prune_empty_store_files(const fs::path& folder, uint64_t now_ms)
{
    std::error_code failure;
    fs::directory_iterator entries(folder, failure);
    if (failure)
        return;
    // What a save of several stores together left staged.
    const std::string staged_ending = fmt::format(".json{}", host::STAGED_STORE_SUFFIX);
    for (fs::directory_iterator end; entries != end; entries.increment(failure)) {
        if (failure)
            break;
        const fs::path& path = entries->path();
        std::string name = path.filename().string();
        std::error_code ignored;
        if (name.ends_with(".json.tmp") || name.ends_with(staged_ending)) {
            fs::remove(path, ignored);
            continue;
        }
        if (path.extension() != ".json" || name == "manifest.json")
            continue;
        // Sized before anything reads it: a store past the limit is set
        // aside unread, as the store service would refuse to read it.
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        uint64_t size = static_cast<uint64_t>(info.st_size);
        if (size > host::MAX_STORE_FILE_BYTES)
            (void)set_aside(path, name, size, AsideReason::TooLarge, now_ms);
        else if (size <= EMPTY_STORE_MAX_BYTES && holds_nothing(path))
            fs::remove(path, ignored);
    }
}

std::vector<fs::path> store_dirs_to_prune(const fs::path& config_folder, const std::optional<fs::path>& profile_folder)
{
    std::vector<fs::path> folders { config_folder };
    if (profile_folder && *profile_folder != config_folder)
        folders.push_back(*profile_folder);
    return folders;
}

tl::expected<fs::path, std::string> checked_store_path(std::string_view path)
{
    auto refused = [] { return tl::unexpected(std::string("ruta de store inválida")); };
    if (path.starts_with('/'))
        return refused();
    fs::path relative;
    bool first = true;
    size_t position = 0;
    while (position <= path.size()) {
        size_t end = path.find('/', position);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(position, end - position);
        position = end + 1;
        if (component.empty())
            continue;
        bool leading = std::exchange(first, false);
        if (component == "..")
            return refused();
        if (component == ".") {
            if (leading)
                return refused();
            continue;
        }
        // "\" is no separator here, so a component holding one is no plain
        // name; a NUL would cut the name short when the file is opened.
        if (component.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
            return refused();
        relative /= fs::path(std::string(component));
    }
    return relative;
}

tl::expected<bool, std::string> quarantine_store_if_corrupt(const fs::path& app_folder, std::string_view path, uint64_t now_ms)
{
    auto relative = TRY(checked_store_path(path));
    fs::path file = relative.empty() ? app_folder : app_folder / relative;

    // Only a regular file is read, never past the store's limit; a larger
    // one is set aside unread.
    auto bytes = platform::read_regular_file(file, host::MAX_STORE_FILE_BYTES);
    if (!bytes) {
        if (bytes.error().refusal != platform::FileRefusal::TooLarge)
            return false;
        TRY(set_aside(file, path, bytes.error().size, AsideReason::TooLarge, now_ms));
        return true;
    }
    // Nested past the limit counts as not parsing, as the store reads it.
    if (is_json_blank(*bytes) || parse_json_value(*bytes).has_value())
        return false;
    TRY(set_aside(file, path, bytes->size(), AsideReason::DoesNotParse, now_ms));
    return true;
}

tl::expected<bool, std::string> quarantine_store_if_corrupt(host::App& app, std::string_view path)
{
    // The path rule comes before the folder lookup: a refused path never
    // depends on the environment.
    TRY(checked_store_path(path));
    auto folder = TRY(app_dir(app));
    return quarantine_store_if_corrupt(folder, path, app.clock().now_ms());
}

std::string read_app_config_string(const fs::path& config_folder, std::string_view key, std::string_view fallback)
{
    auto bytes = platform::read_regular_file(config_folder / "app.config.json", host::MAX_STORE_FILE_BYTES);
    if (!bytes)
        return std::string(fallback);
    auto value = parse_json_value(*bytes);
    if (!value)
        return std::string(fallback);
    auto data = json_member(*value, "data");
    auto found = data ? json_member(*data, key) : nullptr;
    if (!found || !found->is_string())
        return std::string(fallback);
    return found->get<std::string>();
}

std::string read_app_config_string(const host::App& app, std::string_view key, std::string_view fallback)
{
    auto folder = config_dir(app);
    if (!folder)
        return std::string(fallback);
    return read_app_config_string(*folder, key, fallback);
}

void release_store_before_move(host::App& app, const fs::path& path)
{
    if (app.stores().release(path))
        host::log_info("desktop_lib", fmt::format("store soltado del plugin antes de borrar/mover: {}", path.string()));
}

tl::expected<void, std::string> rename_config_file(
    host::App& app, const fs::path& folder, std::string_view old_name, std::string_view new_name, platform::RenameNoReplaceCall rename_call)
{
    auto source = TRY(config_file_path(folder, old_name));
    auto destination = TRY(config_file_path(folder, new_name));
    if (!entry_exists(source))
        return {};
    if (entry_exists(destination))
        return tl::unexpected(std::string(DESTINATION_TAKEN));
    release_store_before_move(app, source);
    release_store_before_move(app, destination);
    // The check above answers the common case early; this refusal is the
    // one that holds when the destination appears after it.
    if (!TRY(platform::rename_no_replace(source, destination, rename_call)))
        return tl::unexpected(std::string(DESTINATION_TAKEN));
    return {};
}

tl::expected<void, std::string> delete_config_file(host::App& app, const fs::path& folder, std::string_view name)
{
    auto path = TRY(config_file_path(folder, name));
    release_store_before_move(app, path);
    if (!entry_exists(path))
        return {};
    std::error_code failure;
    if (!fs::remove(path, failure) && failure)
        return tl::unexpected(failure.message());
    return {};
}

} // namespace config
