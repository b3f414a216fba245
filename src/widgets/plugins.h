#pragma once

#include "host/json.h"
#include "widgets/signatures.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace widgets {

// Installed widget plugins: one folder each in the application folder's
// "plugins", named by the plugin's id, holding its "manifest.json", its
// files and the origin record ".origin.json". The packages shipped with
// the program lie in share/trovane/bundled-plugins beside it.

// 1 to 64 of a-z, 0-9 and "-".
bool is_valid_plugin_id(std::string_view id);
std::string invalid_plugin_id_text(std::string_view id);

// Limits of a package (a folder installed from the disk has none).
inline constexpr uint64_t MAX_PACKAGE_ENTRIES = 4000;
inline constexpr size_t MAX_PATH_COMPONENTS = 12;
inline constexpr uint64_t MAX_ENTRY_BYTES = 16ull * 1024 * 1024;
inline constexpr uint64_t MAX_PLUGIN_BYTES = 64ull * 1024 * 1024;

// Where a package entry named `name` may be unpacked, relative to the
// staging folder: nothing for a name that could leave it or that Windows
// could not create (NUL, "..", control characters, <>:"|?*, a trailing
// blank or point, device names).
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

tl::expected<std::filesystem::path, std::string> plugins_dir(std::string_view identifier);
tl::expected<std::filesystem::path, std::string> plugins_dir(const host::App& app);

// The folder of the shipped packages: share/trovane/bundled-plugins in the
// program's folder (a build tree) or in the one above it (an installed
// program). A development build may name another one in
// TROVANE_BUNDLED_PLUGINS_DIR.
tl::expected<std::filesystem::path, std::string> bundled_plugins_root();
// `name` inside the shipped folder.
tl::expected<std::filesystem::path, std::string> bundled_plugins_dir(
    const tl::expected<std::filesystem::path, std::string>& root, std::string_view name);

struct BundledPlugin {
    std::string id;
    std::string version;
    std::string zip;
    std::string sig;
    std::string sha256;
};

host::Json to_json(const BundledPlugin& plugin);

// The whole text of "index.json": {"plugins": [...]} or [[...]], entries as
// objects or five-text arrays; the reader's text on any fault.
tl::expected<std::vector<BundledPlugin>, std::string> parse_bundled_index(std::string_view text);
// The index's entries with a valid id, in its order; empty when it is
// missing or unreadable, and, with a warning, when it does not parse.
std::vector<BundledPlugin> read_bundled_index(const tl::expected<std::filesystem::path, std::string>& root);

// {"id", "manifest", "origin"} of each plugin folder, sorted by id.
host::Json list_installed_plugins(const std::filesystem::path& plugins);

// Removes plugins/<id>; a link there is removed, never what it points to.
tl::expected<void, std::string> uninstall_plugin(const std::filesystem::path& plugins, std::string_view id);

enum class OriginChannel : uint8_t { Catalog, Bundled, Local };

// Writes ".origin.json" into `folder`, replacing any file of that name; a
// failure is logged and leaves the origin unrecorded.
void write_plugin_origin(const std::filesystem::path& folder, OriginChannel channel, const TrustedKey* signer, uint64_t installed_at);

// Puts `fresh` in the place of `final_folder`, parking an earlier
// installation at `parking` until the swap has worked, and moving it back
// when it has not.
tl::expected<void, std::string> replace_installed_plugin(
    const std::filesystem::path& fresh, const std::filesystem::path& final_folder, const std::filesystem::path& parking);

struct ExpectedPlugin {
    std::string id;
    std::string version;
};

// Unpacks a verified package into a staging folder of its own, checks its
// manifest against `expected`, records its origin and swaps it in. Answers
// the plugin's id.
tl::expected<std::string, std::string> install_plugin_zip(const std::filesystem::path& plugins, std::string_view package, uint64_t stamp,
    const ExpectedPlugin& expected, OriginChannel channel, const TrustedKey& signer);

// The shipped package of `id`: index entry, digest, signature, then install_plugin_zip.
tl::expected<std::string, std::string> install_bundled_plugin(const std::filesystem::path& plugins,
    const tl::expected<std::filesystem::path, std::string>& root, std::string_view id, uint64_t stamp,
    std::span<const TrustedKey> keys = trusted_keys());

// A plugin folder on the disk, copied whole (hidden names left out, links
// followed only inside the folder) into a staging folder and swapped in.
tl::expected<std::string, std::string> install_plugin_dir(const std::filesystem::path& plugins, std::string_view path, uint64_t stamp);

// Removes the staging folders (".tmp-install-*") of installs cut short from
// `plugins`; a parked ".tmp-old-*" folder, which may hold the only copy of a
// plugin, stays. The caller holds the install lock, so no install is running.
// Answers how many went.
size_t sweep_install_staging(const std::filesystem::path& plugins);

// Installs and removals run one at a time.
class PluginInstalls {
public:
    std::unique_lock<std::mutex> hold() { return std::unique_lock(m_mutex); }

private:
    std::mutex m_mutex;
};

} // namespace widgets
