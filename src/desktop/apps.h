#pragma once

#include "base/record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace desktop {

// An application as the page names it.
struct AppRef {
    std::string name;
    std::optional<std::string> bundle_id;
    std::optional<std::string> path;
    bool operator==(const AppRef&) const = default;

    static constexpr base::Fields fields {
        "AppRef",
        base::field("name", &AppRef::name),
        base::field("bundleId", &AppRef::bundle_id),
        base::field("path", &AppRef::path),
    };
};

struct AppInfo {
    std::string name;
    std::optional<std::string> bundle_id;
    std::optional<std::string> icon;
    std::string path;
    bool operator==(const AppInfo&) const = default;

    static constexpr base::Fields fields {
        "AppInfo",
        base::field("name", &AppInfo::name),
        base::field("bundleId", &AppInfo::bundle_id),
        base::field("icon", &AppInfo::icon),
        base::field("path", &AppInfo::path),
    };
};

struct AppStatus {
    bool installed = false;
    std::optional<std::string> icon;
    bool operator==(const AppStatus&) const = default;

    static constexpr base::Fields fields {
        "AppStatus",
        base::field("installed", &AppStatus::installed),
        base::field("icon", &AppStatus::icon),
    };
};

// A match key shorter than this never takes part in a match.
inline constexpr size_t MATCH_MIN_LEN = 4;
// The icon edge looked for first in the icon themes.
inline constexpr int ICON_SIZE = 128;
// Desktop entries and icon files larger than these are not read.
inline constexpr size_t MAX_ENTRY_BYTES = 64 * 1024;
inline constexpr size_t MAX_ICON_BYTES = 1024 * 1024;
// Programs whose icons the status cache keeps; the least recently used goes first.
inline constexpr size_t ICON_CACHE_MAX = 128;

// The ASCII letters (lowercased) and digits of `text`.
std::string match_key(std::string_view text);
// Whether one of `texts` resembles the name, or the last segment of the bundle id.
bool app_matches(std::string_view name, const std::optional<std::string>& bundle_id, const std::vector<std::string>& texts);

// What decides which entries stand for an installed application here.
struct EntryContext {
    // Most specific first: "de_AT@euro", "de_AT", "de@euro", "de".
    std::vector<std::string> locales;
    // $XDG_CURRENT_DESKTOP's names.
    std::vector<std::string> desktops;
    // Whether a TryExec program is there (a path, or a name on PATH).
    std::function<bool(const std::string& program)> program_exists;
};

// The context of this process (LC_ALL, LC_MESSAGES, LANG; XDG_CURRENT_DESKTOP; PATH).
EntryContext current_entry_context();
// The locale names an entry's keys may carry for one locale variable's value.
std::vector<std::string> locale_variants(std::string_view locale);

// One application entry as the launcher reads it.
struct DesktopApp {
    std::string id; // "org.gnome.Foo" of org.gnome.Foo.desktop
    std::string name; // localized
    std::vector<std::string> match_texts; // the id, Name and the localized Name
    std::string exec;
    std::string icon;
    bool operator==(const DesktopApp&) const = default;
};

// Where `program` runs from: itself when it names a path and is executable,
// else the first executable file of that name in the folders of PATH.
std::optional<std::string> find_program(const std::string& program);

// The entry when it is an application this desktop shows: Type=Application,
// not Hidden, not NoDisplay, shown by OnlyShowIn/NotShowIn, its TryExec
// present, with a Name and an Exec.
std::optional<DesktopApp> read_desktop_app(std::string_view id, std::string_view entry_text, const EntryContext& context);

// The Exec value as an argument vector for a launch without files: quoting
// and escapes taken off, %f %F %u %U %d %D %n %N %v %m dropped, %i the icon
// option, %c the name, %k the entry file, %% a percent sign. Nothing for a
// value that does not parse (an open quote, an unknown field code).
std::optional<std::vector<std::string>> exec_arguments(
    std::string_view exec, std::string_view name, std::string_view icon, std::string_view entry_file);

// The newest entry file among the applications that match, searched in the
// user's and the system's applications folders (an id found first hides
// the same id further down).
std::optional<std::string> find_installed_app(std::string_view name, const std::optional<std::string>& bundle_id);
// A path given is taken at its word when it exists; else the search above.
std::optional<std::string> resolve_app(const AppRef& app);
bool is_desktop_entry(std::string_view path);
// The argument vector a resolved application runs with: an executable
// alone, or its entry's Exec line.
std::optional<std::vector<std::string>> program_arguments(const std::string& resolved);

// The PNG icon of a resolved application (an entry's Icon, or the program's
// own name, looked up in the icon themes and pixmaps) as a data URL.
std::optional<std::string> app_icon_data_url(const std::string& resolved);

tl::expected<AppInfo, std::string> inspect_app_run(const std::string& path);

// Icons of resolved programs by path and modification second.
class IconCache {
public:
    explicit IconCache(size_t capacity = ICON_CACHE_MAX)
        : m_capacity(capacity)
    {
    }
    // The stored icon (perhaps none) when the entry is for `modified`.
    std::optional<std::optional<std::string>> find(const std::string& path, int64_t modified);
    void store(const std::string& path, int64_t modified, std::optional<std::string> icon);
    size_t size() const;

private:
    struct Entry {
        int64_t modified;
        std::optional<std::string> icon;
        std::list<std::string>::iterator use;
    };
    mutable std::mutex m_lock;
    size_t m_capacity;
    std::map<std::string, Entry> m_entries;
    std::list<std::string> m_uses; // most recent first
};

IconCache& app_icon_cache();

// `icon_of` extracts an icon (app_icon_data_url outside tests).
AppStatus app_status_run(
    const AppRef& app, IconCache& cache, const std::function<std::optional<std::string>(const std::string&)>& icon_of = app_icon_data_url);
// How applications are started: an entry file through the desktop's
// launcher, a program with no arguments in a folder.
struct Launchers {
    std::function<tl::expected<void, std::string>(const std::string& entry_file)> entry;
    std::function<tl::expected<void, std::string>(const std::string& program, const std::string& folder)> program;
};
Launchers platform_launchers();

// What launch_app may start and how. An entry file runs its Exec line, so
// one is launched only from the applications folders or when the user
// chose that very file in a file dialog of this run.
class AppLaunches {
public:
    explicit AppLaunches(Launchers launchers = platform_launchers())
        : m_launchers(std::move(launchers))
    {
    }
    void record_picked(const std::string& path);
    bool was_picked(const std::string& path) const;
    Launchers launchers() const;
    void set_launchers(Launchers launchers);

private:
    mutable std::mutex m_lock;
    std::set<std::string> m_picked;
    Launchers m_launchers;
};

// Whether the file lies under one of the folders the installed
// applications are read from (the user's and the system's).
bool in_application_folders(const std::string& path);

tl::expected<void, std::string> launch_app_run(const AppRef& app, const AppLaunches& launches);

} // namespace desktop
