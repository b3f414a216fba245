#include "widgets/widget_data.h"

#include "base/try.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "config/profiles.h"
#include "host/log.h"
#include "platform/files.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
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

// The store's "data", or nothing (logged) when the file cannot give it.
std::optional<host::Json> store_data(const fs::path& path, std::string_view name)
{
    auto text = platform::read_file_bytes(path);
    if (!text) {
        host::log_warn(WIDGET_DATA_TARGET, fmt::format("widget_data: no pude leer {}: {}", name, text.error()));
        return std::nullopt;
    }
    auto value = config::parse_json_value(*text);
    if (!value) {
        host::log_warn(WIDGET_DATA_TARGET, fmt::format("widget_data: {} no parsea, queda afuera del respaldo: {}", name, value.error()));
        return std::nullopt;
    }
    const host::Json* data = config::json_member(*value, "data");
    if (!data) {
        host::log_info(WIDGET_DATA_TARGET, fmt::format("widget_data: {} no tiene \"data\", queda afuera del respaldo", name));
        return std::nullopt;
    }
    return *data;
}

} // namespace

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

tl::expected<host::Json, std::string> collect_widget_data(
    const fs::path& store_folder, const fs::path& config_folder, std::string_view widget_id, const std::vector<std::string>& global_stores)
{
    if (!is_valid_widget_id(widget_id))
        return tl::unexpected(fmt::format("Id de widget inválido: {}", widget_id));

    // Keyed by name: sorted, and a global store of the default profile's
    // folder counts once.
    std::map<std::string, fs::path> files;
    std::error_code listing_error;
    fs::directory_iterator listing(store_folder, listing_error);
    if (!listing_error) {
        for (auto entry = fs::begin(listing); entry != fs::end(listing); entry.increment(listing_error)) {
            if (listing_error)
                break;
            std::string file_name = entry->path().filename().string();
            std::error_code status_error;
            if (!is_widget_store_file(widget_id, file_name) || !entry->is_regular_file(status_error))
                continue;
            files.emplace(file_name.substr(0, file_name.size() - 5), entry->path());
        }
    }
    for (const auto& name : global_stores) {
        auto path = config::config_file_path(config_folder, name);
        if (!path) {
            host::log_warn(WIDGET_DATA_TARGET, fmt::format("widget_data: store global descartado: {}", path.error()));
            continue;
        }
        std::error_code status_error;
        if (fs::is_regular_file(*path, status_error))
            files.emplace(name, *path);
    }

    host::Json entries = host::Json::array();
    uint64_t total = 0;
    for (const auto& [name, path] : files) {
        auto data = store_data(path, name);
        if (!data)
            continue;
        total += data->dump().size();
        if (total > WIDGET_DATA_LIMIT)
            return tl::unexpected(std::string("Los datos de este widget superan los 8 MB."));
        entries.push_back(host::Json { { "name", name }, { "data", std::move(*data) } });
    }
    return entries;
}

tl::expected<host::Json, std::string> export_widget_data(
    const host::App& app, std::string_view widget_id, const std::vector<std::string>& global_stores)
{
    if (!is_valid_widget_id(widget_id))
        return tl::unexpected(fmt::format("Id de widget inválido: {}", widget_id));
    auto store_folder = TRY(config::effective_store_dir(app));
    auto config_folder = TRY(config::config_dir(app));
    return collect_widget_data(store_folder, config_folder, widget_id, global_stores);
}

} // namespace widgets
