// Plugin ids and folders, entry names, the bundled index, the installed list and removal.
#include "widgets/plugins.h"

#include "base/build_flags.h"
#include "base/json_reader.h"
#include "base/json_text.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "host/log.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/zip_reader.h"
#include "widgets/plugins_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace widgets {

namespace fs = std::filesystem;
using namespace plugins_detail;

namespace {

// Windows device names, with or without an extension.
bool is_reserved_name(std::string_view component)
{
    std::string stem(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& character : stem)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

size_t utf16_length(std::string_view text)
{
    size_t units = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool is_portable_component(std::string_view component)
{
    if (component.empty() || component.back() == ' ' || component.back() == '.' || utf16_length(component) > 255)
        return false;
    for (char character : component) {
        auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(character) != std::string_view::npos)
            return false;
    }
    return !is_reserved_name(component);
}

bool is_drive(std::string_view component)
{
    return component.size() == 2 && component[1] == ':' && std::isalpha(static_cast<unsigned char>(component[0]));
}

} // namespace

// The relative path an entry name may be unpacked at: "." dropped, a root
// or drive at the start dropped, nothing for a name that climbs out, holds
// a NUL or a component Windows could not create.
std::optional<fs::path> safe_entry_path(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> components;
    size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        std::string_view component = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? name.size() + 1 : end + 1;
        bool leading = first;
        first = false;
        if (component.empty() || component == ".")
            continue;
        if (leading && is_drive(component))
            continue;
        if (component == "..") {
            if (components.empty())
                return std::nullopt;
            components.pop_back();
            continue;
        }
        if (!is_portable_component(component))
            return std::nullopt;
        components.push_back(component);
    }
    fs::path path;
    for (auto component : components)
        path /= std::string(component);
    return path;
}

bool is_valid_plugin_id(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') || character == '-';
    });
}

std::string invalid_plugin_id_text(std::string_view id)
{
    return "id de plugin inválido: " + std::string(id);
}

tl::expected<fs::path, std::string> plugins_dir(std::string_view identifier)
{
    return config::app_dir(identifier).map([](fs::path folder) { return folder / "plugins"; });
}

tl::expected<fs::path, std::string> plugins_dir(const host::App& app)
{
    return config::app_dir(app).map([](fs::path folder) { return folder / "plugins"; });
}

tl::expected<fs::path, std::string> bundled_plugins_root()
{
    if (base::IS_DEV_BUILD.load()) {
        if (const char* folder = std::getenv("TROVANE_BUNDLED_PLUGINS_DIR"); folder && *folder)
            return fs::path(folder);
    }
    auto program = TRY(platform::current_executable());
    const fs::path relative = fs::path("share") / "trovane" / "bundled-plugins";
    fs::path beside = program.parent_path() / relative;
    std::error_code error;
    if (fs::is_directory(beside, error))
        return beside;
    return program.parent_path().parent_path() / relative;
}

tl::expected<fs::path, std::string> bundled_plugins_dir(const tl::expected<fs::path, std::string>& root, std::string_view name)
{
    if (!root)
        return tl::unexpected(fmt::format("no se pudo resolver bundled-plugins/{}: {}", name, root.error()));
    return *root / std::string(name);
}

host::Json to_json(const BundledPlugin& plugin)
{
    return host::Json { { "id", plugin.id }, { "version", plugin.version }, { "zip", plugin.zip }, { "sig", plugin.sig },
        { "sha256", plugin.sha256 } };
}

namespace {

constexpr std::string_view ENTRY_FIELDS[] = { "id", "version", "zip", "sig", "sha256" };

tl::expected<BundledPlugin, std::string> read_bundled_entry(const host::Json& value)
{
    std::string texts[5];
    if (value.is_array()) {
        if (value.size() != 5)
            return tl::unexpected(fmt::format("invalid length {}, expected struct BundledPlugin with 5 elements", value.size()));
        for (size_t index = 0; index < 5; ++index) {
            if (!value[index].is_string())
                return tl::unexpected(base::invalid_type(value[index], "a string"));
            texts[index] = value[index].get<std::string>();
        }
    } else if (value.is_object()) {
        for (size_t index = 0; index < 5; ++index) {
            auto field = std::string(ENTRY_FIELDS[index]);
            if (base::key_was_repeated(value, field))
                return tl::unexpected(fmt::format("duplicate field `{}`", field));
            auto found = value.find(field);
            if (found == value.end())
                return tl::unexpected(fmt::format("missing field `{}`", field));
            if (!found->is_string())
                return tl::unexpected(base::invalid_type(*found, "a string"));
            texts[index] = found->get<std::string>();
        }
    } else {
        return tl::unexpected(base::invalid_type(value, "struct BundledPlugin"));
    }
    return BundledPlugin { texts[0], texts[1], texts[2], texts[3], texts[4] };
}

} // namespace

tl::expected<std::vector<BundledPlugin>, std::string> parse_bundled_index(std::string_view text)
{
    constexpr size_t max_depth = 128;
    if (base::json_nesting_exceeds(text, max_depth))
        return tl::unexpected(fmt::format("recursion limit exceeded ({} levels)", max_depth));
    // Wrapped in an array, so that a key repeated in the document's own
    // object is remembered too.
    std::string wrapped(1, '[');
    wrapped.append(text);
    wrapped.append("\n]");
    auto read = TRY(base::read_json_text(wrapped, { .max_depth = max_depth + 1 }));
    base::ParsedJson parsed = std::move(read);
    if (!parsed.value.is_array() || parsed.value.size() != 1)
        return tl::unexpected(std::string("trailing characters after the index"));
    const host::Json& document = parsed.value[0];
    const host::Json* plugins = nullptr;
    if (document.is_object()) {
        if (base::key_was_repeated(document, "plugins"))
            return tl::unexpected(std::string("duplicate field `plugins`"));
        auto found = document.find("plugins");
        if (found == document.end())
            return tl::unexpected(std::string("missing field `plugins`"));
        plugins = &*found;
    } else if (document.is_array()) {
        if (document.size() != 1)
            return tl::unexpected(fmt::format("invalid length {}, expected struct BundledIndex with 1 element", document.size()));
        plugins = &document[0];
    } else {
        return tl::unexpected(base::invalid_type(document, "struct BundledIndex"));
    }
    if (!plugins->is_array())
        return tl::unexpected(base::invalid_type(*plugins, "a sequence"));
    std::vector<BundledPlugin> entries;
    for (const auto& value : *plugins) {
        auto entry = TRY(read_bundled_entry(value));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<BundledPlugin> read_bundled_index(const tl::expected<fs::path, std::string>& root)
{
    auto path = bundled_plugins_dir(root, "index.json");
    if (!path)
        return {};
    auto text = read_utf8_file(*path);
    if (!text)
        return {};
    auto parsed = parse_bundled_index(*text);
    if (!parsed) {
        host::log_warn(PLUGINS_TARGET, "bundled-plugins/index.json inválido: " + parsed.error());
        return {};
    }
    std::erase_if(*parsed, [](const BundledPlugin& entry) { return !is_valid_plugin_id(entry.id); });
    return std::move(*parsed);
}

host::Json list_installed_plugins(const fs::path& plugins)
{
    std::vector<std::pair<std::string, host::Json>> rows;
    std::error_code error;
    fs::directory_iterator listing(plugins, error);
    if (error)
        return host::Json::array();
    for (auto end = fs::directory_iterator {}; listing != end; listing.increment(error)) {
        if (error)
            break;
        std::string id = listing->path().filename().string();
        if (!is_valid_plugin_id(id))
            continue;
        std::error_code kind_error;
        if (!fs::is_directory(listing->path(), kind_error))
            continue;
        auto manifest_text = read_utf8_file(listing->path() / "manifest.json");
        if (!manifest_text)
            continue;
        auto manifest = config::parse_json_value(*manifest_text);
        if (!manifest) {
            host::log_warn(PLUGINS_TARGET, fmt::format("plugin {}: manifest.json inválido ({}) — salteado", id, manifest.error()));
            continue;
        }
        host::Json origin = nullptr;
        if (auto origin_text = read_utf8_file(listing->path() / std::string(ORIGIN_FILE))) {
            if (auto parsed = config::parse_json_value(*origin_text))
                origin = std::move(*parsed);
        }
        rows.emplace_back(id, host::Json { { "id", id }, { "manifest", std::move(*manifest) }, { "origin", std::move(origin) } });
    }
    std::sort(rows.begin(), rows.end(), [](const auto& first, const auto& second) { return first.first < second.first; });
    host::Json answer = host::Json::array();
    for (auto& row : rows)
        answer.push_back(std::move(row.second));
    return answer;
}

tl::expected<void, std::string> uninstall_plugin(const fs::path& plugins, std::string_view id)
{
    if (!is_valid_plugin_id(id))
        return tl::unexpected(invalid_plugin_id_text(id));
    fs::path target = plugins / std::string(id);
    std::error_code error;
    auto status = fs::symlink_status(target, error);
    if (error || !fs::exists(status))
        return {};
    // A link goes alone: remove_all never descends through one.
    fs::remove_all(target, error);
    if (error)
        return tl::unexpected(error_text(error));
    host::log_info(PLUGINS_TARGET, fmt::format("plugin desinstalado: {}", id));
    return {};
}

} // namespace widgets
