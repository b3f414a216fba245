#pragma once

#include "host/app.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace files {

// The largest calendar file read, in bytes.
constexpr uint64_t ICS_MAX_BYTES = 1'048'576;
// How many files wait for the page before the oldest gives way.
constexpr size_t ICS_MAX_PENDING = 4;

constexpr std::string_view ICS_TARGET = "desktop_lib::ics";
constexpr std::string_view ICS_OPENED_EVENT = "ics-opened";
constexpr std::string_view NOT_AN_ICS = "Eso no es un archivo .ics.";

// One calendar file as the page gets it.
struct IcsFile {
    std::string path;
    std::string name;
    std::string text;
    // Why a file opened from the system could not be read (its text is empty
    // then); the import dialog shows it.
    std::string error;
};

host::Json to_json(const IcsFile& file);

// The files that reach the program before the page asked for them, and from
// then on the switch to emitting them at once.
class IcsPending {
public:
    // Queues `file` unless the page took the queue already; answers the
    // number waiting, or nothing when the file is to be emitted.
    std::optional<size_t> queue_unless_taken(IcsFile file);
    std::vector<IcsFile> take();

    // Set by the composition root: brings the popover up.
    std::function<void(host::App&)> show_popover;

private:
    std::mutex m_lock;
    std::deque<IcsFile> m_files;
    bool m_taken = false;
};

// Whether the last component's extension is "ics" in any ASCII letter case.
bool has_ics_extension(const std::filesystem::path& path);
// The extension test, then an existing regular file after links.
bool is_ics_file(const std::filesystem::path& path);

// The first argument after the program path whose extension is "ics" in any
// letter case and that names an existing regular file.
std::optional<std::filesystem::path> ics_arg_from_argv(const std::vector<std::string>& args);
// The same with relative arguments taken from `base_folder` (a second
// launch's working directory, which is not the running instance's).
std::optional<std::filesystem::path> ics_arg_from_argv(const std::vector<std::string>& args, const std::filesystem::path& base_folder);

// The file's text, read whole when within the cap and only when it is UTF-8.
tl::expected<std::string, std::string> read_ics_capped(const std::filesystem::path& path);
// The last path component, or "archivo.ics".
std::string ics_display_name(const std::filesystem::path& path);

struct IcsLoadFailure {
    std::string name;
    std::string error;
};
tl::expected<IcsFile, IcsLoadFailure> load_ics_file(const std::string& path);

// On the loop's thread: the popover comes up and the file goes to the page
// (queued until take_pending_ics, else emitted as "ics-opened").
void deliver_ics(host::App& app, IcsFile file);

// Reads the calendar file and hands it to the front end.
void ics_opened_from_os(host::App& app, const std::filesystem::path& path);

// Once, from the set-up hook: the .ics file the program was started with.
void ics_cold_start(host::App& app);

} // namespace files
