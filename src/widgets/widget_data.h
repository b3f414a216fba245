#pragma once

#include "host/json.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace widgets {

inline constexpr uint64_t WIDGET_DATA_LIMIT = 8'388'608;

// 1 to 64 of ASCII letters, digits, "-" and "_".
bool is_valid_widget_id(std::string_view id);

// Whether the store file `file_name` ("<id>.json", "<id>.<part>.json") holds
// one of the widget's stores; caches ("….cache.json") never do.
bool is_widget_store_file(std::string_view widget_id, std::string_view file_name);

// Whether `name` is one of the widget's own stores: the id or the id and
// dotted parts, no cache, no store of the application itself (app.config,
// layout, …), and a plain file name (no separator, no "." or ".." part).
bool is_widget_store_name(std::string_view widget_id, std::string_view name);

// The export of one widget: [{"name", "data"}] of the widget's store files in
// `store_folder` and of the listed global stores in `config_folder`, sorted by
// name, each store once. Files that do not parse or hold no "data" are left
// out (and logged).
tl::expected<host::Json, std::string> collect_widget_data(const std::filesystem::path& store_folder,
    const std::filesystem::path& config_folder, std::string_view widget_id, const std::vector<std::string>& global_stores);

// Body of widget_data_export: the active profile's store folder and the
// configuration folder of the application.
tl::expected<host::Json, std::string> export_widget_data(
    const host::App& app, std::string_view widget_id, const std::vector<std::string>& global_stores);

} // namespace widgets
