/*
 * Turns path text into file actions: opening or revealing an entry, saving a new file to Downloads
 * and reading a size-limited text file. Opening, revealing and reading share existing_path, which
 * trims the text, expands the home marker and stats the result before they act on it. Saving takes
 * a name instead of a path and looks for a free file name itself. No state is kept between calls,
 * and failures come back as message text.
 */
#include "config/files.h"

#include "base/file_names.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace config {

namespace {

namespace fs = std::filesystem;

enum class Missing { Path, File };

// The status travels with the path so that callers can test the entry's type and size without a
// second stat.
struct ExistingPath {
    std::string path;
    struct stat status;
};

// The shared first steps: not blank, home expanded, an entry there (links
// followed).
tl::expected<ExistingPath, std::string> existing_path(std::string_view typed, Missing wording)
{
    if (trim_white_space(typed).empty())
        return tl::unexpected(std::string("Ruta vacía."));
    auto expanded = TRY(expand_home(typed));
    ExistingPath found { std::move(expanded), {} };
    // A link whose target is gone counts as missing, because stat looks at the target. The message
    // shows the expanded path, not the typed one.
    if (::stat(found.path.c_str(), &found.status) != 0)
        return tl::unexpected((wording == Missing::Path ? "No existe la ruta: " : "No existe el archivo: ") + found.path);
    return found;
}

} // namespace

tl::expected<void, std::string> open_with_os(platform::Opener& opener, std::string_view path)
{
    auto found = TRY(existing_path(path, Missing::Path));
    return opener.open(found.path);
}

tl::expected<void, std::string> reveal_in_explorer(platform::Opener& opener, std::string_view path)
{
    auto found = TRY(existing_path(path, Missing::Path));
    // The type is that of a link's target, so a link to a folder is revealed as a folder.
    bool folder = S_ISDIR(found.status.st_mode);
    return opener.reveal(found.path, folder ? platform::RevealKind::Folder : platform::RevealKind::Item);
}

tl::expected<void, std::string> reveal_config_dir(const host::App& app, platform::Opener& opener, std::string_view which)
{
    // Just this exact value is refused; any other text leads to the configuration folder.
    if (which == "icloud")
        return tl::unexpected(std::string("El backup en iCloud es solo para macOS."));
    auto folder = TRY(config_dir(app));
    std::error_code ignored;
    if (!fs::exists(folder, ignored))
        return tl::unexpected(std::string("La carpeta todavía no existe."));
    return reveal_in_explorer(opener, folder.string());
}

tl::expected<std::string, std::string> save_to_downloads(std::string_view name, std::string_view extension, std::string_view contents)
{
    auto home = home_dir();
    if (!home)
        return tl::unexpected(std::string("No se pudo resolver el home."));
    // Trimming comes after sanitizing, so a name that is reduced to blanks also falls back to
    // "nota".
    std::string stem(trim_white_space(base::sanitize_file_stem(name)));
    if (stem.empty())
        stem = "nota";
    std::string ext = base::unicode_lowercase(base::sanitize_file_ext(extension));
    if (ext.empty())
        ext = "txt";

    // The desktop's Downloads folder (XDG user dirs), else the one in the home.
    fs::path folder = platform::downloads_dir().value_or(fs::path(*home) / "Downloads");
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure)
        return tl::unexpected(failure.message());

    // Each name is created exclusively, so an existing file, folder or link
    // (even one pointing out of Downloads) only moves on to the next number.
    // Then "<stem> (1)", "<stem> (2)" and so on.
    for (uint64_t number = 0;; ++number) {
        std::string file_name = number == 0 ? fmt::format("{}.{}", stem, ext) : fmt::format("{} ({}).{}", stem, number, ext);
        fs::path path = folder / file_name;
        // A real error leaves through TRY, while false means the name is taken. With "nota.txt"
        // and "nota (1).txt" present, the third round creates "nota (2).txt".
        auto created = TRY(platform::create_file_exclusive(path, contents));
        if (created)
            return path.string();
    }
}

tl::expected<std::string, std::string> save_csv(std::string_view name, std::string_view contents)
{
    return save_to_downloads(name, "csv", contents);
}

tl::expected<std::string, std::string> read_text_file_limited(std::string_view path)
{
    auto found = TRY(existing_path(path, Missing::File));
    // Folders, pipes and devices stop here, before a read that could block or never end.
    if (!S_ISREG(found.status.st_mode))
        return tl::unexpected(std::string("No es un archivo común."));
    if (static_cast<uint64_t>(found.status.st_size) > TEXT_FILE_LIMIT)
        return tl::unexpected(std::string("El archivo es demasiado grande (>8 MB)."));
    // The file may have grown since the stat, so one byte beyond the limit is requested. A result
    // of 8,388,608 bytes passes; 8,388,609 proves the file too large.
    auto bytes = TRY(platform::read_file_prefix(found.path, TEXT_FILE_LIMIT + 1));
    if (bytes.size() > TEXT_FILE_LIMIT)
        return tl::unexpected(std::string("El archivo es demasiado grande (>8 MB)."));
    if (!base::is_valid_utf8(bytes))
        return tl::unexpected(std::string("El archivo no es texto UTF-8."));
    return bytes;
}

} // namespace config
