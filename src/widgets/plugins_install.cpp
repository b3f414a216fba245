// Installing plugins: from a signed package, from the bundled ones and from a folder, and the origin file they leave.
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
#include "widgets/plugins.h"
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

// A folder of its own under `parent`, named `prefix` and six random characters.
tl::expected<fs::path, std::string> unique_folder(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return tl::unexpected(platform::os_error_text(errno));
    return fs::path(pattern);
}

// Removes a tree when it goes out of scope.
class ScopedTree {
public:
    explicit ScopedTree(fs::path path)
        : m_path(std::move(path))
    {
    }
    ~ScopedTree()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScopedTree(const ScopedTree&) = delete;
    ScopedTree& operator=(const ScopedTree&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

bool is_within(const fs::path& path, const fs::path& folder)
{
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
        if (outer->empty())
            continue;
        if (inner == path.end() || *inner != *outer)
            return false;
    }
    return true;
}

std::string_view channel_text(OriginChannel channel)
{
    switch (channel) {
    case OriginChannel::Catalog:
        return "catalog";
    case OriginChannel::Bundled:
        return "bundled";
    case OriginChannel::Local:
        return "local";
    }
    return "local";
}

} // namespace

void write_plugin_origin(const fs::path& folder, OriginChannel channel, const TrustedKey* signer, uint64_t installed_at)
{
    host::Json signature = nullptr;
    if (channel != OriginChannel::Local && signer)
        signature = host::Json { { "keyId", signer->key_id }, { "pubkey", signer->public_key } };
    host::Json record { { "channel", channel_text(channel) }, { "installedAt", installed_at }, { "signature", std::move(signature) },
        { "version", 1 } };
    fs::path file = folder / std::string(ORIGIN_FILE);
    // Whatever a package brought under that name goes first, links included.
    std::error_code ignored;
    fs::remove_all(file, ignored);
    // The install goes on without it: the plugin's origin stays unrecorded.
    if (auto written = platform::write_file_atomic(file, record.dump(), platform::FileAccess::Shared); !written)
        host::log_warn(PLUGINS_TARGET,
            fmt::format("plugin en {}: no se pudo escribir {} ({}) — la procedencia va a quedar como desconocida", folder.string(),
                ORIGIN_FILE, written.error()));
}

tl::expected<void, std::string> replace_installed_plugin(const fs::path& fresh, const fs::path& final_folder, const fs::path& parking)
{
    std::error_code error;
    fs::remove_all(parking, error);
    auto status = fs::symlink_status(final_folder, error);
    if (error || !fs::exists(status)) {
        fs::rename(fresh, final_folder, error);
        if (error)
            return tl::unexpected("no se pudo mover el plugin: " + error_text(error));
        return {};
    }
    fs::rename(final_folder, parking, error);
    if (error)
        return tl::unexpected("no se pudo reemplazar el plugin instalado: " + error_text(error));
    std::error_code moved;
    fs::rename(fresh, final_folder, moved);
    if (!moved) {
        fs::remove_all(parking, error);
        return {};
    }
    std::error_code restored;
    fs::rename(parking, final_folder, restored);
    if (restored)
        host::log_error(PLUGINS_TARGET,
            fmt::format("[plugins] no se pudo restaurar {} desde {}: {}", final_folder.string(), parking.string(), error_text(restored)));
    return tl::unexpected("no se pudo mover el plugin: " + error_text(moved));
}

namespace {

// The checks of a plugin's manifest file; its id.
tl::expected<std::string, std::string> manifest_id(const fs::path& file, std::string_view missing_text, host::Json* manifest_out)
{
    auto text = read_utf8_file(file);
    if (!text)
        return tl::unexpected(std::string(missing_text));
    auto manifest = config::parse_json_value(*text);
    if (!manifest)
        return tl::unexpected("manifest.json inválido: " + manifest.error());
    const host::Json* id = config::json_member(*manifest, "id");
    if (!id || !id->is_string())
        return tl::unexpected(std::string("manifest sin `id`"));
    std::string plugin_id = id->get<std::string>();
    if (!is_valid_plugin_id(plugin_id))
        return tl::unexpected(invalid_plugin_id_text(plugin_id));
    *manifest_out = std::move(*manifest);
    return plugin_id;
}

// Writes one entry's data to `target`, at most `budget` bytes; more is refused.
tl::expected<uint64_t, std::string> unpack_entry(
    platform::ZipArchive::Reader& reader, const fs::path& target, uint64_t budget, const std::string& name)
{
    platform::FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        return tl::unexpected(platform::os_error_text(errno));
    uint64_t written = 0;
    std::vector<char> buffer(64 * 1024);
    while (true) {
        uint64_t room = budget + 1 - written;
        auto got = TRY(reader.read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), room))));
        if (got == 0)
            break;
        written += got;
        if (written > budget)
            return tl::unexpected("el zip se expande demasiado: " + name);
        if (int error = platform::write_all(file.get(), std::string_view(buffer.data(), got)); error != 0)
            return tl::unexpected(platform::os_error_text(error));
    }
    return written;
}

tl::expected<void, std::string> unpack_package(const fs::path& staging, std::string_view package)
{
    auto archive = platform::ZipArchive::open(package);
    if (!archive)
        return tl::unexpected("zip inválido: " + archive.error());
    uint64_t count = archive->entry_count();
    if (count > MAX_PACKAGE_ENTRIES)
        return tl::unexpected(fmt::format("el zip trae demasiadas entradas ({} > {})", count, MAX_PACKAGE_ENTRIES));
    uint64_t total = 0;
    for (uint64_t index = 0; index < count; ++index) {
        auto entry = TRY(archive->entry(index));
        std::string name = entry.name.empty() && !entry.raw_name.empty() ? fmt::format("#{}", index) : entry.name;
        if (entry.unix_mode && (*entry.unix_mode & 0xA000) == 0xA000)
            return tl::unexpected("entrada de zip con symlink: " + name);
        auto relative = safe_entry_path(entry.name.empty() ? entry.raw_name : entry.name);
        if (!relative)
            return tl::unexpected("entrada de zip con ruta insegura: " + name);
        if (static_cast<size_t>(std::distance(relative->begin(), relative->end())) > MAX_PATH_COMPONENTS)
            return tl::unexpected("ruta demasiado profunda en el zip: " + name);
        fs::path target = staging / *relative;
        if (!is_within(target, staging))
            return tl::unexpected(std::string("entrada de zip fuera del destino (zip-slip)"));
        std::error_code error;
        if (entry.raw_name.ends_with('/') || entry.raw_name.ends_with('\\')) {
            fs::create_directories(target, error);
            if (error)
                return tl::unexpected(error_text(error));
            continue;
        }
        if (entry.size > MAX_ENTRY_BYTES || entry.size > MAX_PLUGIN_BYTES - total)
            return tl::unexpected("el zip se expande demasiado: " + name);
        fs::create_directories(target.parent_path(), error);
        if (error)
            return tl::unexpected(error_text(error));
        auto reader = TRY(archive->open_entry(index));
        auto written = TRY(unpack_entry(reader, target, std::min(MAX_ENTRY_BYTES, MAX_PLUGIN_BYTES - total), name));
        total += written;
    }
    return {};
}

tl::expected<void, std::string> swap_in(const fs::path& plugins, const fs::path& staging, const std::string& id, uint64_t stamp)
{
    auto parking = unique_folder(plugins, fmt::format(".tmp-old-{}-", stamp));
    if (!parking)
        return tl::unexpected("no se pudo reemplazar el plugin instalado: " + parking.error());
    auto swapped = replace_installed_plugin(staging, plugins / id, *parking);
    // An earlier installation stays parked only when it could not be put back.
    std::error_code ignored;
    fs::remove(*parking, ignored);
    return swapped;
}

tl::expected<void, std::string> make_plugins_folder(const fs::path& plugins)
{
    if (auto error = platform::create_private_folders(plugins))
        return tl::unexpected(error_text(error));
    return {};
}

} // namespace

size_t sweep_install_staging(const fs::path& plugins)
{
    std::error_code error;
    fs::directory_iterator listing(plugins, error);
    if (error)
        return 0;
    std::vector<fs::path> staged;
    for (auto end = fs::directory_iterator {}; listing != end; listing.increment(error)) {
        if (error)
            break;
        if (listing->path().filename().string().starts_with(".tmp-install-"))
            staged.push_back(listing->path());
    }
    size_t removed = 0;
    for (const auto& folder : staged) {
        // A link goes as a link: remove_all never follows it.
        fs::remove_all(folder, error);
        if (error)
            host::log_warn(PLUGINS_TARGET, fmt::format("plugins: no se pudo borrar {} ({})", folder.string(), error_text(error)));
        else
            ++removed;
    }
    if (removed > 0)
        host::log_info(PLUGINS_TARGET, fmt::format("plugins: se borraron {} carpeta(s) de instalaciones cortadas", removed));
    return removed;
}

tl::expected<std::string, std::string> install_plugin_zip(const fs::path& plugins, std::string_view package, uint64_t stamp,
    const ExpectedPlugin& expected, OriginChannel channel, const TrustedKey& signer)
{
    TRY(make_plugins_folder(plugins));
    auto staging_path = TRY(unique_folder(plugins, fmt::format(".tmp-install-{}-", stamp)));
    ScopedTree staging(staging_path);
    TRY(unpack_package(staging.path(), package));
    host::Json manifest;
    auto id = TRY(manifest_id(staging.path() / "manifest.json", "el zip no tiene manifest.json en la raíz", &manifest));
    if (id != expected.id)
        return tl::unexpected(fmt::format("el zip no es el widget declarado (catálogo: {}, zip: {})", expected.id, id));
    const host::Json* version = config::json_member(manifest, "version");
    std::string stated = version && version->is_string() ? std::string(base::trim_white_space(version->get<std::string>())) : "";
    if (stated != base::trim_white_space(expected.version))
        return tl::unexpected(fmt::format("el zip no es la versión declarada (catálogo: {}, zip: {})", expected.version, stated));
    write_plugin_origin(staging.path(), channel, &signer, stamp);
    TRY(swap_in(plugins, staging.path(), id, stamp));
    return id;
}

tl::expected<std::string, std::string> install_bundled_plugin(const fs::path& plugins, const tl::expected<fs::path, std::string>& root,
    std::string_view id, uint64_t stamp, std::span<const TrustedKey> keys)
{
    if (!is_valid_plugin_id(id))
        return tl::unexpected(invalid_plugin_id_text(id));
    auto index = read_bundled_index(root);
    auto entry = std::find_if(index.begin(), index.end(), [id](const BundledPlugin& plugin) { return plugin.id == id; });
    if (entry == index.end())
        return tl::unexpected(fmt::format("{} no está en el índice de widgets bundleados", id));
    for (const std::string& name : { entry->zip, entry->sig }) {
        if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
            return tl::unexpected("nombre de archivo inválido en el índice: " + name);
    }
    auto package_path = TRY(bundled_plugins_dir(root, entry->zip));
    auto signature_path = TRY(bundled_plugins_dir(root, entry->sig));
    auto package = platform::read_file_bytes(package_path);
    if (!package)
        return tl::unexpected(fmt::format("no se pudo leer {}: {}", entry->zip, package.error()));
    auto signature = platform::read_file_bytes(signature_path);
    if (signature && !base::is_valid_utf8(*signature))
        signature = tl::unexpected(std::string("stream did not contain valid UTF-8"));
    if (!signature)
        return tl::unexpected(fmt::format("no se pudo leer {}: {}", entry->sig, signature.error()));
    TRY(verify_plugin_sha256(*package, entry->sha256));
    auto signer = TRY(verify_signature(SignerKind::Publisher, *package, *signature, keys));
    auto installed = TRY(install_plugin_zip(plugins, *package, stamp, { entry->id, entry->version }, OriginChannel::Bundled, signer));
    host::log_info(PLUGINS_TARGET, fmt::format("plugin instalado (bundleado): {} v{}", installed, entry->version));
    return installed;
}

namespace {

tl::expected<void, std::string> copy_file_nofollow(const fs::path& source, const fs::path& target)
{
    platform::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!input)
        return tl::unexpected(platform::os_error_text(errno));
    struct stat status { };
    if (::fstat(input.get(), &status) != 0)
        return tl::unexpected(platform::os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return {};
    platform::FileDescriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!output)
        return tl::unexpected(platform::os_error_text(errno));
    std::vector<char> buffer(64 * 1024);
    while (true) {
        auto got = ::read(input.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(platform::os_error_text(errno));
        }
        if (got == 0)
            return {};
        if (int error = platform::write_all(output.get(), std::string_view(buffer.data(), static_cast<size_t>(got))); error != 0)
            return tl::unexpected(platform::os_error_text(error));
    }
}

// Where a link inside the plugin's folder leads, when that stays inside it;
// nothing for a link that leads out of the folder or nowhere.
std::optional<fs::path> link_within(const fs::path& link, const fs::path& root)
{
    std::error_code error;
    auto resolved = fs::canonical(link, error);
    if (error || !is_within(resolved, root))
        return std::nullopt;
    return resolved;
}

// Copies the folder whole, whatever its size and depth, leaving out names
// that begin with ".". A link is copied as what it leads to when that is
// inside the plugin's folder (`root`, canonical) and left out otherwise; a
// link to a folder being copied already (a loop) is left out too. `open`
// holds the canonical folders from `root` down to `source`.
tl::expected<void, std::string> copy_plugin_tree(const fs::path& root, std::vector<fs::path>& open, const fs::path& target)
{
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return tl::unexpected(error_text(error));
    fs::directory_iterator listing(open.back(), error);
    if (error)
        return tl::unexpected(error_text(error));
    for (auto end = fs::directory_iterator {}; listing != end; listing.increment(error)) {
        if (error)
            return tl::unexpected(error_text(error));
        std::string name = listing->path().filename().string();
        if (name.starts_with('.'))
            continue;
        fs::path from = listing->path();
        std::error_code kind_error;
        auto status = listing->symlink_status(kind_error);
        if (kind_error)
            continue;
        if (fs::is_symlink(status)) {
            auto resolved = link_within(from, root);
            if (!resolved)
                continue;
            from = *resolved;
            status = fs::symlink_status(from, kind_error);
            if (kind_error)
                continue;
        }
        if (fs::is_directory(status)) {
            if (std::find(open.begin(), open.end(), from) != open.end())
                continue;
            open.push_back(from);
            auto copied = copy_plugin_tree(root, open, target / name);
            open.pop_back();
            TRY(copied);
            continue;
        }
        if (fs::is_regular_file(status))
            TRY(copy_file_nofollow(from, target / name));
    }
    return {};
}

} // namespace

tl::expected<std::string, std::string> install_plugin_dir(const fs::path& plugins, std::string_view path, uint64_t stamp)
{
    constexpr std::string_view NO_MANIFEST = "la carpeta no tiene manifest.json";
    auto expanded = TRY(config::expand_home(path));
    fs::path source(expanded);
    std::error_code error;
    if (!fs::is_directory(source, error))
        return tl::unexpected(std::string("la ruta no es una carpeta"));
    auto canonical_source = fs::canonical(source, error);
    if (error)
        return tl::unexpected(error_text(error));
    // The manifest may be a link, so long as it stays inside the folder.
    auto manifest_file = canonical_source / "manifest.json";
    if (fs::is_symlink(fs::symlink_status(manifest_file, error))) {
        auto resolved = link_within(manifest_file, canonical_source);
        if (!resolved)
            return tl::unexpected(std::string(NO_MANIFEST));
        manifest_file = *resolved;
    }
    host::Json manifest;
    auto id = TRY(manifest_id(manifest_file, NO_MANIFEST, &manifest));
    TRY(make_plugins_folder(plugins));
    // A folder that holds the plugins folder would be copied into itself.
    auto canonical_plugins = fs::canonical(plugins, error);
    if (error)
        return tl::unexpected(error_text(error));
    if (is_within(canonical_plugins, canonical_source))
        return tl::unexpected(std::string("la carpeta contiene la carpeta de plugins: elegí la carpeta del plugin"));
    auto staging_path = TRY(unique_folder(plugins, fmt::format(".tmp-install-{}-", stamp)));
    ScopedTree staging(staging_path);
    std::vector<fs::path> open { canonical_source };
    TRY(copy_plugin_tree(canonical_source, open, staging.path()));
    write_plugin_origin(staging.path(), OriginChannel::Local, nullptr, stamp);
    TRY(swap_in(plugins, staging.path(), id, stamp));
    host::log_info(PLUGINS_TARGET, fmt::format("plugin instalado (local, SIN firma): {} desde {}", id, expanded));
    return id;
}

} // namespace widgets