#include "files/folder_listing.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "files/file_info.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

namespace files {

namespace {

constexpr std::array<std::string_view, 47> OPENABLE_EXTENSIONS {
    "png", "jpg", "jpeg", "gif", "bmp", "webp", "tiff", "tif", "heic", "avif", "ico", // images
    "pdf", "txt", "md", "csv", "tsv", "json", "xml", "yaml", "yml", "log", "rtf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods",
    "odp", "pages", "numbers", "key", // documents
    "mp3", "wav", "m4a", "aac", "flac", "ogg", "opus", // audio
    "mp4", "mov", "m4v", "webm", "mkv", "avi", // video
};

// Closes the enumeration on every path out.
struct DirStream {
    DIR* folder;
    ~DirStream()
    {
        if (folder)
            ::closedir(folder);
    }
};

} // namespace

std::vector<std::string> normalize_extensions(const std::optional<std::vector<std::string>>& extensions)
{
    std::vector<std::string> filter;
    if (!extensions)
        return filter;
    for (const auto& item : *extensions) {
        auto trimmed = base::trim_white_space(item);
        while (trimmed.starts_with('.'))
            trimmed.remove_prefix(1);
        if (!trimmed.empty())
            filter.push_back(base::unicode_lowercase(trimmed));
    }
    return filter;
}

size_t listing_limit(std::optional<uint64_t> limit)
{
    return static_cast<size_t>(std::clamp<uint64_t>(limit.value_or(50), 1, 500));
}

tl::expected<std::string, std::string> resolve_listing_path(std::string_view path)
{
    if (base::trim_white_space(path).empty())
        return tl::unexpected(std::string("Ruta vacía."));
    return config::expand_home(path);
}

tl::expected<FolderListing, std::string> list_folder_entries(
    const std::string& folder, const std::vector<std::string>& filter, size_t limit, size_t entry_cap)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return tl::unexpected(fmt::format("No existe la carpeta: {}", folder));
    if (!S_ISDIR(info.st_mode))
        return tl::unexpected(fmt::format("No es una carpeta: {}", folder));
    DirStream handle { ::opendir(folder.c_str()) };
    if (!handle.folder)
        return tl::unexpected("No se pudo leer la carpeta: " + platform::os_error_numbered(errno));
    int folder_descriptor = ::dirfd(handle.folder);

    FolderListing listing;
    listing.folder = folder;
    std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    size_t examined = 0;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(handle.folder);
        if (!entry)
            break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (++examined > entry_cap) {
            listing.truncated = true;
            break;
        }
        if (entry->d_type == DT_DIR || entry->d_type == DT_LNK)
            continue;
        // Size and time are not in the enumeration record here: one lstat,
        // which also settles an unknown type without following a link.
        struct stat entry_info { };
        if (::fstatat(folder_descriptor, entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(entry_info.st_mode) || S_ISLNK(entry_info.st_mode))
            continue;
        std::string extension = lowercase_extension(name);
        if (!filter.empty() && std::find(filter.begin(), filter.end(), extension) == filter.end())
            continue;
        std::string text_name = base::decode_utf8_lossy(name);
        listing.entries.push_back(FolderEntry {
            prefix + text_name,
            text_name,
            static_cast<uint64_t>(entry_info.st_size),
            std::move(extension),
            epoch_ms(entry_info.st_mtim.tv_sec, static_cast<uint32_t>(entry_info.st_mtim.tv_nsec)),
        });
    }
    std::stable_sort(listing.entries.begin(), listing.entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.modified_ms.has_value() != b.modified_ms.has_value())
            return a.modified_ms.has_value();
        if (a.modified_ms && *a.modified_ms != *b.modified_ms)
            return *a.modified_ms > *b.modified_ms;
        return a.name < b.name;
    });
    listing.total = listing.entries.size();
    if (listing.entries.size() > limit)
        listing.entries.resize(limit);
    return listing;
}

bool is_openable_extension(std::string_view extension)
{
    return std::find(OPENABLE_EXTENSIONS.begin(), OPENABLE_EXTENSIONS.end(), extension) != OPENABLE_EXTENSIONS.end();
}

tl::expected<std::string, std::string> openable_document(std::string_view typed)
{
    if (base::trim_white_space(typed).empty())
        return tl::unexpected(std::string("Ruta vacía."));
    auto path = TRY(config::expand_home(typed));
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return tl::unexpected(fmt::format("No existe la ruta: {}", path));
    if (S_ISDIR(info.st_mode))
        return tl::unexpected(std::string("Sólo se puede abrir un archivo, no una carpeta."));
    auto extension = lowercase_extension(path);
    if (!is_openable_extension(extension))
        return tl::unexpected(fmt::format("No se puede abrir un archivo «{}» desde acá: sólo documentos e imágenes.", extension));
    return path;
}

} // namespace files
