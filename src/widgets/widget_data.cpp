#include "widgets/widget_data.h"

#include "base/try.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "config/profiles.h"
#include "host/log.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <set>
#include <system_error>

namespace widgets {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view WIDGET_DATA_TARGET = "desktop_lib::widget_data";
constexpr size_t LONGEST_WIDGET_ID = 64;

bool is_id_character(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')
        || character == '-' || character == '_';
}

// The stores of the application itself; they belong to no widget, whatever
// its id ("app" is a valid one).
constexpr std::array<std::string_view, 10> SYSTEM_STORES
    = { "app.config", "device", "profiles", "legal", "firstrun", "layout", "usage", "catalog-cache", "telemetry-outbox", "floats" };

bool is_system_store(std::string_view name)
{
    return std::find(SYSTEM_STORES.begin(), SYSTEM_STORES.end(), name) != SYSTEM_STORES.end();
}

// The name as one file name of its folder: accepted by the store-name rules,
// no separator, no "." or ".." part anywhere.
bool is_confined_store_name(std::string_view name)
{
    if (!config::encode_store_file_name(name))
        return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return false;
    return !name.starts_with('.') && !name.ends_with('.');
}

bool belongs_to(std::string_view widget_id, std::string_view name)
{
    if (!name.starts_with(widget_id))
        return false;
    auto rest = name.substr(widget_id.size());
    return rest.empty() || rest.front() == '.';
}

struct Candidate {
    std::string name;
    fs::path path;
    bool global = false;
};

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view BLANKS = " \t\n\r\f\v";
    auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

} // namespace

bool is_widget_store_name(std::string_view widget_id, std::string_view name)
{
    return belongs_to(widget_id, name) && !name.ends_with(".cache") && !is_system_store(name) && is_confined_store_name(name);
}

bool is_valid_widget_id(std::string_view id)
{
    return !id.empty() && id.size() <= LONGEST_WIDGET_ID && std::all_of(id.begin(), id.end(), is_id_character);
}

bool is_widget_store_file(std::string_view widget_id, std::string_view file_name)
{
    if (!file_name.ends_with(".json") || file_name.ends_with(".cache.json"))
        return false;
    std::string_view name = file_name.substr(0, file_name.size() - 5);
    if (!name.starts_with(widget_id))
        return false;
    std::string_view rest = name.substr(widget_id.size());
    return rest.empty() || (rest.size() > 1 && rest.front() == '.');
}

tl::expected<host::Json, std::string> collect_widget_data(const fs::path& store_folder, const fs::path& config_folder,
    std::string_view requested_id, const std::vector<std::string>& global_stores)
{
    std::string_view widget_id = trimmed(requested_id);
    if (!is_valid_widget_id(widget_id))
        return tl::unexpected(fmt::format("Id de widget inválido: {}", widget_id));

    std::set<std::string> globals;
    for (const auto& each : global_stores) {
        std::string name(trimmed(each));
        if (is_widget_store_name(widget_id, name))
            globals.insert(name);
    }

    std::vector<Candidate> candidates;
    std::error_code listing_error;
    fs::directory_iterator listing(store_folder, listing_error);
    if (!listing_error) {
        for (auto entry = fs::begin(listing); entry != fs::end(listing); entry.increment(listing_error)) {
            if (listing_error)
                break;
            std::string file_name = entry->path().filename().string();
            if (!file_name.ends_with(".json"))
                continue;
            std::string name = file_name.substr(0, file_name.size() - 5);
            // Links are passed over as folders are, without a word.
            std::error_code status_error;
            if (!is_widget_store_name(widget_id, name) || globals.contains(name)
                || !fs::is_regular_file(entry->symlink_status(status_error)))
                continue;
            // The path is made from the checked name, not taken from the listing.
            candidates.push_back({ name, store_folder / (name + ".json"), false });
        }
    }
    for (const auto& name : globals)
        candidates.push_back({ name, config_folder / (name + ".json"), true });
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.name < b.name; });

    host::Json entries = host::Json::array();
    uint64_t total = 0;
    for (const auto& candidate : candidates) {
        // The size comes first; a file past what is left of the limit is never read.
        auto bytes = platform::read_regular_file(candidate.path, WIDGET_DATA_LIMIT - total);
        if (!bytes) {
            if (bytes.error().refusal == platform::FileRefusal::TooLarge)
                return tl::unexpected(std::string("Los datos de este widget superan los 8 MB."));
            if (!candidate.global)
                host::log_warn(WIDGET_DATA_TARGET,
                    fmt::format("export {}: no pude leer {}.json ({}), lo salteo", widget_id, candidate.name, bytes.error().text));
            continue;
        }
        total += bytes->size();
        auto value = config::parse_json_value(*bytes);
        if (!value) {
            host::log_warn(WIDGET_DATA_TARGET,
                fmt::format("export {}: {}.json no es JSON válido ({}), lo salteo", widget_id, candidate.name, value.error()));
            continue;
        }
        const host::Json* data = config::json_member(*value, "data");
        if (!data) {
            host::log_info(
                WIDGET_DATA_TARGET, fmt::format("export {}: {}.json está vacío (sin `data`), lo salteo", widget_id, candidate.name));
            continue;
        }
        entries.push_back(host::Json { { "name", candidate.name }, { "data", *data } });
    }
    host::log_info(WIDGET_DATA_TARGET, fmt::format("export {}: {} archivo(s), {} bytes", widget_id, entries.size(), total));
    return entries;
}

tl::expected<host::Json, std::string> export_widget_data(
    const host::App& app, std::string_view widget_id, const std::vector<std::string>& global_stores)
{
    if (!is_valid_widget_id(trimmed(widget_id)))
        return tl::unexpected(fmt::format("Id de widget inválido: {}", trimmed(widget_id)));
    auto store_folder = TRY(config::effective_store_dir(app));
    auto config_folder = TRY(config::config_dir(app));
    return collect_widget_data(store_folder, config_folder, widget_id, global_stores);
}

} // namespace widgets
