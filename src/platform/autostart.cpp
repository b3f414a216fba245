/*
 * Turns the start at log-in on and off by writing or removing one desktop entry file. The text is
 * built without touching the disk, and the place of the file follows from the name alone.
 * Enabling, disabling and checking share no other state than that file, so they must be given the
 * same name to speak of the same entry.
 */
#include "platform/autostart.h"

#include "base/try.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"

#include <system_error>

namespace platform {

tl::expected<std::string, std::string> autostart_entry(
    std::string_view name, const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    const auto& path = executable.native();
    // A line break would end the Exec line early and the rest would be read as further keys.
    if (path.empty() || !fits_one_line(path))
        return tl::unexpected("la ruta del programa no cabe en una entrada de escritorio: " + path);
    if (name.empty() || !fits_one_line(name))
        return tl::unexpected(std::string("nombre vacío o con saltos de línea"));
    // Each word goes through desktop_exec_word by itself and the joining spaces are added outside
    // it, which keeps the words apart.
    std::string exec = desktop_exec_word(path);
    for (auto& argument : arguments) {
        if (!fits_one_line(argument))
            return tl::unexpected("argumento con saltos de línea: " + argument);
        exec += ' ' + desktop_exec_word(argument);
    }
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + std::string(name) + "\n";
    entry += "Exec=" + exec + "\n";
    entry += "Terminal=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

std::optional<std::filesystem::path> autostart_entry_path(std::string_view name)
{
    auto folder = autostart_dir();
    if (!folder)
        return std::nullopt;
    return *folder / (std::string(name) + ".desktop");
}

tl::expected<void, std::string> enable_autostart(
    std::string_view name, const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    auto file = autostart_entry_path(name);
    if (!file)
        return tl::unexpected(std::string("no hay carpeta de autoarranque (sin HOME ni XDG_CONFIG_HOME)"));
    auto entry = TRY(autostart_entry(name, executable, arguments));
    TRY(write_entry_if_changed(*file, entry));
    return {};
}

tl::expected<void, std::string> disable_autostart(std::string_view name)
{
    auto file = autostart_entry_path(name);
    if (!file)
        return {};
    // With an error_code, remove does not throw, and a file that is not there leaves the code
    // clear, so turning off twice succeeds.
    std::error_code error;
    std::filesystem::remove(*file, error);
    if (error)
        return tl::unexpected("no se pudo borrar " + file->string() + ": " + error.message());
    return {};
}

bool autostart_enabled(std::string_view name)
{
    auto file = autostart_entry_path(name);
    if (!file)
        return false;
    // At most 65536 bytes are asked for; no text at all counts as not enabled.
    auto text = read_file_prefix(*file, 64 * 1024);
    return text && !autostart_entry_disabled(*text);
}

} // namespace platform
