// Kept as one file because the installed-applications list and the launch checks read the
// same desktop entries by the same rules.

#include "desktop/apps.h"

#include "base/text.h"
#include "platform/app_launch.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/minisign.h"
#include "platform/png.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> modified_second(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || info.st_mtime < 0)
        return std::nullopt;
    return static_cast<int64_t>(info.st_mtime);
}

bool is_regular_file(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The escapes of a desktop entry's string values: \s \n \t \r \\.
std::string unescape_value(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            out.push_back('\\');
            out.push_back(value[i]);
        }
    }
    return out;
}

using EntryValues = std::map<std::string, std::string, std::less<>>;

std::string value_of(const EntryValues& values, std::string_view key)
{
    auto found = values.find(key);
    return found == values.end() ? std::string() : unescape_value(found->second);
}

std::string localized_value(const EntryValues& values, std::string_view key, const std::vector<std::string>& locales)
{
    for (const auto& locale : locales) {
        auto found = values.find(std::string(key) + "[" + locale + "]");
        if (found != values.end() && !found->second.empty())
            return unescape_value(found->second);
    }
    return value_of(values, key);
}

bool shows_on(const EntryValues& values, const std::vector<std::string>& desktops)
{
    auto listed = [&](std::string_view key) {
        for (const auto& name : split(value_of(values, key), ";")) {
            for (const auto& desktop : desktops) {
                if (base::equals_ignoring_ascii_case(name, desktop))
                    return true;
            }
        }
        return false;
    };
    if (values.contains("OnlyShowIn") && !listed("OnlyShowIn"))
        return false;
    return !listed("NotShowIn");
}

bool on_path(const std::string& program)
{
    return find_program(program).has_value();
}

std::vector<fs::path> data_folders()
{
    std::vector<fs::path> folders;
    if (auto own = platform::xdg_data_home())
        folders.push_back(*own);
    const char* listed = std::getenv("XDG_DATA_DIRS");
    for (const auto& folder : split(listed && *listed ? listed : "/usr/local/share:/usr/share", ":")) {
        if (fs::path(folder).is_absolute())
            folders.emplace_back(folder);
    }
    return folders;
}

std::optional<std::string> png_data_url(const fs::path& file)
{
    auto bytes = platform::read_file_prefix(file, MAX_ICON_BYTES + 1);
    if (!bytes || bytes->size() > MAX_ICON_BYTES || !platform::png_dimensions(*bytes))
        return std::nullopt;
    return "data:image/png;base64," + platform::encode_base64(*bytes);
}

// The PNG of an icon name in the hicolor theme (the size closest to
// ICON_SIZE first) or among the pixmaps, or of an icon path.
std::optional<std::string> icon_file_data_url(std::string_view icon)
{
    if (icon.empty())
        return std::nullopt;
    if (icon.starts_with('/'))
        return png_data_url(fs::path(icon));
    std::string name(icon);
    if (name.ends_with(".png"))
        name.resize(name.size() - 4);
    if (name.find('/') != std::string::npos)
        return std::nullopt;
    static constexpr std::array<std::string_view, 8> SIZES { "128x128", "256x256", "96x96", "64x64", "512x512", "48x48", "32x32", "24x24" };
    auto folders = data_folders();
    if (auto home = platform::home_dir())
        folders.insert(folders.begin(), *home / ".icons");
    for (auto size : SIZES) {
        for (const auto& folder : folders) {
            auto theme = folder.filename() == ".icons" ? folder / "hicolor" : folder / "icons" / "hicolor";
            if (auto found = png_data_url(theme / size / "apps" / (name + ".png")))
                return found;
        }
    }
    for (const auto& folder : folders) {
        if (auto found = png_data_url(folder / "pixmaps" / (name + ".png")))
            return found;
    }
    return std::nullopt;
}

std::optional<EntryValues> read_entry_file(const std::string& path)
{
    auto text = platform::read_file_prefix(path, MAX_ENTRY_BYTES);
    if (!text)
        return std::nullopt;
    return platform::desktop_entry_values(*text);
}

// An entry a launch starts: an application, not marked Hidden (a hidden
// entry counts as deleted).
bool is_launchable_entry(const EntryValues& values)
{
    return value_of(values, "Type") == "Application" && value_of(values, "Hidden") != "true";
}

} // namespace

std::string match_key(std::string_view text)
{
    std::string key;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
        else if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
    }
    return key;
}

bool app_matches(std::string_view name, const std::optional<std::string>& bundle_id, const std::vector<std::string>& texts)
{
    auto name_key = match_key(name);
    std::string bundle_key;
    if (bundle_id) {
        auto dot = bundle_id->rfind('.');
        bundle_key = match_key(dot == std::string::npos ? std::string_view(*bundle_id) : std::string_view(*bundle_id).substr(dot + 1));
    }
    bool bundle_counts = bundle_key.size() >= MATCH_MIN_LEN;
    for (const auto& text : texts) {
        auto key = match_key(text);
        if (key.size() < MATCH_MIN_LEN)
            continue;
        if (name_key.size() >= MATCH_MIN_LEN && (name_key.find(key) != std::string::npos || key.find(name_key) != std::string::npos))
            return true;
        if (bundle_counts && key.find(bundle_key) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> locale_variants(std::string_view locale)
{
    // lang_COUNTRY.ENCODING@MODIFIER; the encoding never takes part.
    std::string modifier;
    if (auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = std::string(locale.substr(at));
        locale = locale.substr(0, at);
    }
    if (auto dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    std::string lang(locale.substr(0, locale.find('_')));
    std::string country = locale.find('_') == std::string_view::npos ? std::string() : std::string(locale);
    if (lang.empty() || lang == "C" || lang == "POSIX")
        return {};
    std::vector<std::string> variants;
    if (!country.empty() && !modifier.empty())
        variants.push_back(country + modifier);
    if (!country.empty())
        variants.push_back(country);
    if (!modifier.empty())
        variants.push_back(lang + modifier);
    variants.push_back(lang);
    return variants;
}

EntryContext current_entry_context()
{
    EntryContext context;
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            context.locales = locale_variants(value);
            break;
        }
    }
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    context.desktops = split(desktops ? desktops : "", ":");
    context.program_exists = on_path;
    return context;
}

std::optional<std::string> find_program(const std::string& program)
{
    if (program.empty())
        return std::nullopt;
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<std::string>(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    for (const auto& folder : split(path ? path : "/usr/local/bin:/usr/bin:/bin", ":")) {
        if (folder.empty())
            continue;
        auto candidate = folder + "/" + program;
        if (is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<DesktopApp> read_desktop_app(std::string_view id, std::string_view entry_text, const EntryContext& context)
{
    auto values = platform::desktop_entry_values(entry_text);
    if (!is_launchable_entry(values) || value_of(values, "NoDisplay") == "true")
        return std::nullopt;
    if (!shows_on(values, context.desktops))
        return std::nullopt;
    auto try_exec = value_of(values, "TryExec");
    if (!try_exec.empty() && !(context.program_exists && context.program_exists(try_exec)))
        return std::nullopt;
    DesktopApp app;
    app.id = std::string(id);
    app.name = localized_value(values, "Name", context.locales);
    app.exec = value_of(values, "Exec");
    app.icon = value_of(values, "Icon");
    if (app.name.empty() || app.exec.empty())
        return std::nullopt;
    // An entry that could not be launched is not listed as installed.
    if (!exec_arguments(app.exec, app.name, app.icon, {}))
        return std::nullopt;
    app.match_texts = { app.id, value_of(values, "Name") };
    if (app.name != app.match_texts.back())
        app.match_texts.push_back(app.name);
    return app;
}

std::optional<std::vector<std::string>> exec_arguments(
    std::string_view exec, std::string_view name, std::string_view icon, std::string_view entry_file)
{
    std::string text = unescape_value(exec);
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        bool only_code = true; // the word so far is field codes alone
        bool quoted = false;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            char c = text[i];
            if (c == '"') {
                quoted = true;
                only_code = false;
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size())
                        ++i;
                    word.push_back(text[i]);
                }
                if (i >= text.size())
                    return std::nullopt;
                ++i;
                continue;
            }
            if (c == '%' && i + 1 < text.size()) {
                char code = text[i + 1];
                i += 2;
                switch (code) {
                case '%':
                    word.push_back('%');
                    only_code = false;
                    break;
                case 'f':
                case 'F':
                case 'u':
                case 'U':
                case 'd':
                case 'D':
                case 'n':
                case 'N':
                case 'v':
                case 'm':
                    break;
                case 'c':
                    word.append(name);
                    only_code = false;
                    break;
                case 'k':
                    word.append(entry_file);
                    only_code = false;
                    break;
                case 'i':
                    if (!icon.empty()) {
                        arguments.emplace_back("--icon");
                        word.append(icon);
                        only_code = false;
                    }
                    break;
                default:
                    return std::nullopt;
                }
                continue;
            }
            if (c == '%')
                return std::nullopt;
            word.push_back(c);
            only_code = false;
            ++i;
        }
        if (!only_code || quoted)
            arguments.push_back(std::move(word));
    }
    if (arguments.empty())
        return std::nullopt;
    return arguments;
}

std::optional<std::string> find_installed_app(std::string_view name, const std::optional<std::string>& bundle_id)
{
    auto context = current_entry_context();
    std::set<std::string> seen;
    std::optional<std::string> best;
    std::optional<int64_t> best_time;
    for (const auto& folder : platform::application_folders()) {
        std::error_code error;
        fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            if (walk.depth() >= 2)
                walk.disable_recursion_pending();
            const auto& file = walk->path();
            if (file.extension() != ".desktop" || !walk->is_regular_file(error))
                continue;
            // The desktop id: the path below the folder, "/" made "-".
            auto relative = file.lexically_relative(folder).string();
            relative.resize(relative.size() - std::string_view(".desktop").size());
            for (auto& c : relative)
                c = c == '/' ? '-' : c;
            if (!seen.insert(relative).second)
                continue;
            auto text = platform::read_file_prefix(file, MAX_ENTRY_BYTES);
            if (!text)
                continue;
            auto app = read_desktop_app(relative, *text, context);
            if (!app || !app_matches(name, bundle_id, app->match_texts))
                continue;
            auto time = modified_second(file.string());
            if (!best || (time && (!best_time || *time > *best_time))) {
                best = file.string();
                best_time = time;
            }
        }
    }
    return best;
}

std::optional<std::string> resolve_app(const AppRef& app)
{
    if (app.path && !app.path->empty()) {
        if (app.path->find('\0') != std::string::npos)
            return std::nullopt;
        struct stat info { };
        if (::stat(app.path->c_str(), &info) == 0)
            return *app.path;
        return std::nullopt;
    }
    return find_installed_app(app.name, app.bundle_id);
}

bool is_desktop_entry(std::string_view path)
{
    return path.ends_with(".desktop") && is_regular_file(std::string(path));
}

std::optional<std::vector<std::string>> program_arguments(const std::string& resolved)
{
    if (!is_desktop_entry(resolved))
        return std::vector<std::string> { resolved };
    auto values = read_entry_file(resolved);
    if (!values)
        return std::nullopt;
    return exec_arguments(value_of(*values, "Exec"), value_of(*values, "Name"), value_of(*values, "Icon"), resolved);
}

std::optional<std::string> app_icon_data_url(const std::string& resolved)
{
    if (is_desktop_entry(resolved)) {
        auto values = read_entry_file(resolved);
        if (!values)
            return std::nullopt;
        return icon_file_data_url(value_of(*values, "Icon"));
    }
    return icon_file_data_url(fs::path(resolved).stem().string());
}

tl::expected<AppInfo, std::string> inspect_app_run(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return tl::unexpected(std::string("No existe esa ruta"));
    AppInfo app;
    app.path = path;
    auto stem = fs::path(path).stem().string();
    if (is_desktop_entry(path)) {
        auto values = read_entry_file(path);
        if (!values || !is_launchable_entry(*values) || value_of(*values, "Exec").empty())
            return tl::unexpected(std::string("No es un programa (un ejecutable o un .desktop)"));
        app.name = localized_value(*values, "Name", current_entry_context().locales);
        app.icon = icon_file_data_url(value_of(*values, "Icon"));
    } else if (S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        app.name = stem;
        app.icon = icon_file_data_url(stem);
    } else {
        return tl::unexpected(std::string("No es un programa (un ejecutable o un .desktop)"));
    }
    if (app.name.empty())
        app.name = stem.empty() ? "App" : stem;
    return app;
}

std::optional<std::optional<std::string>> IconCache::find(const std::string& path, int64_t modified)
{
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(path);
    if (found == m_entries.end() || found->second.modified != modified)
        return std::nullopt;
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    return found->second.icon;
}

void IconCache::store(const std::string& path, int64_t modified, std::optional<std::string> icon)
{
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(path);
    if (found != m_entries.end()) {
        found->second.modified = modified;
        found->second.icon = std::move(icon);
        m_uses.splice(m_uses.begin(), m_uses, found->second.use);
        return;
    }
    m_uses.push_front(path);
    m_entries.emplace(path, Entry { modified, std::move(icon), m_uses.begin() });
    while (m_entries.size() > m_capacity) {
        m_entries.erase(m_uses.back());
        m_uses.pop_back();
    }
}

size_t IconCache::size() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

IconCache& app_icon_cache()
{
    static IconCache cache;
    return cache;
}

AppStatus app_status_run(const AppRef& app, IconCache& cache, const std::function<std::optional<std::string>(const std::string&)>& icon_of)
{
    auto resolved = resolve_app(app);
    if (!resolved)
        return { false, std::nullopt };
    auto modified = modified_second(*resolved);
    if (modified) {
        if (auto cached = cache.find(*resolved, *modified))
            return { true, std::move(*cached) };
    }
    auto icon = icon_of(*resolved);
    if (modified)
        cache.store(*resolved, *modified, icon);
    return { true, std::move(icon) };
}

Launchers platform_launchers()
{
    return { platform::launch_desktop_entry, platform::launch_executable };
}

void AppLaunches::record_picked(const std::string& path)
{
    std::lock_guard guard(m_lock);
    m_picked.insert(path);
}

bool AppLaunches::was_picked(const std::string& path) const
{
    std::lock_guard guard(m_lock);
    return m_picked.contains(path);
}

Launchers AppLaunches::launchers() const
{
    std::lock_guard guard(m_lock);
    return m_launchers;
}

void AppLaunches::set_launchers(Launchers launchers)
{
    std::lock_guard guard(m_lock);
    m_launchers = std::move(launchers);
}

bool in_application_folders(const std::string& path)
{
    // The folder holding the file, links and ".." resolved; the file itself
    // may be a link, as the installed list follows those.
    std::error_code error;
    auto holder = fs::canonical(fs::path(path).parent_path(), error);
    if (error)
        return false;
    for (const auto& folder : platform::application_folders()) {
        auto root = fs::canonical(folder, error);
        if (error)
            continue;
        if (std::mismatch(root.begin(), root.end(), holder.begin(), holder.end()).first == root.end())
            return true;
    }
    return false;
}

tl::expected<void, std::string> launch_app_run(const AppRef& app, const AppLaunches& launches)
{
    auto failed = [&] { return tl::unexpected("No se pudo abrir «" + app.name + "» (¿está instalada?)"); };
    auto resolved = resolve_app(app);
    if (!resolved)
        return failed();
    auto launchers = launches.launchers();
    if (is_desktop_entry(*resolved)) {
        if (!in_application_folders(*resolved) && !launches.was_picked(*resolved))
            return tl::unexpected("No se pudo abrir «" + app.name + "»: el .desktop no está en una carpeta de aplicaciones");
        auto values = read_entry_file(*resolved);
        if (!values)
            return failed();
        if (!is_launchable_entry(*values))
            return tl::unexpected("No se pudo abrir «" + app.name + "»: el .desktop no es una aplicación");
        if (!launchers.entry(*resolved))
            return failed();
        return {};
    }
    if (!is_regular_file(*resolved) || ::access(resolved->c_str(), X_OK) != 0)
        return failed();
    auto folder = fs::path(*resolved).parent_path().string();
    if (!launchers.program(*resolved, folder))
        return failed();
    return {};
}

} // namespace desktop
