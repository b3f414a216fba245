#include "files/media.h"

#include "base/refusal.h"
#include "base/try.h"
#include "base/unicode.h"
#include "config/folders.h"
#include "files/file_info.h"
#include "host/asset_scope.h"
#include "host/log.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {

namespace fs = std::filesystem;

bool is_executable_file(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts `program` with one argument in a process of its own session that
// this one does not wait for (the middle child is reaped at once); a
// failure answers its errno.
tl::expected<void, int> start_detached(const std::string& program, const std::string& argument)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return tl::unexpected(errno);
    pid_t middle = ::fork();
    if (middle < 0) {
        int code = errno;
        ::close(report[0]);
        ::close(report[1]);
        return tl::unexpected(code);
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t child = ::fork();
        if (child == 0) {
            platform::mark_inherited_descriptors_close_on_exec();
            const char* argv[] = { program.c_str(), argument.c_str(), nullptr };
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            int code = errno;
            (void)!::write(report[1], &code, sizeof code);
            ::_exit(127);
        }
        if (child < 0) {
            int code = errno;
            (void)!::write(report[1], &code, sizeof code);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    int code = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code))
        return tl::unexpected(code);
    return {};
}

// The external players the media widget offers, with where each is found
// installed here: its desktop entries and its program's file names.
struct KnownPlayer {
    std::string_view name;
    std::string_view bundle_id;
    std::vector<std::string_view> desktop_ids;
    std::vector<std::string_view> binaries;
};

const std::vector<KnownPlayer> KNOWN_PLAYERS {
    { "VLC", "org.videolan.vlc", { "org.videolan.vlc.desktop", "vlc.desktop" }, { "vlc" } },
    { "IINA", "com.colliderli.iina", { "com.colliderli.iina.desktop", "iina.desktop" }, { "iina" } },
    { "QuickTime Player", "com.apple.QuickTimePlayerX", {}, {} },
};

constexpr size_t MAX_ENTRY_BYTES = 256 * 1024;

std::optional<std::string> find_on_path(std::string_view command)
{
    if (command.empty())
        return std::nullopt;
    if (command.find('/') != std::string_view::npos) {
        if (command.front() == '/' && is_executable_file(std::string(command)))
            return std::string(command);
        return std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view folders = search ? search : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view {} : folders.substr(colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate = fmt::format("{}/{}", folder, command);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Whether an entry's MimeType list (";"-separated) holds a type `matches` takes.
template<typename Matches> bool lists_mime_type(std::string_view mime_types, Matches matches)
{
    while (!mime_types.empty()) {
        auto end = mime_types.find(';');
        if (matches(mime_types.substr(0, end)))
            return true;
        mime_types.remove_prefix(end == std::string_view::npos ? mime_types.size() : end + 1);
    }
    return false;
}

bool lists_audio_or_video(std::string_view mime_types)
{
    return lists_mime_type(mime_types, [](std::string_view type) { return type.starts_with("audio/") || type.starts_with("video/"); });
}

// The text of the installed entry `id`: the first entry of an id hides those
// below it, a hidden one included.
std::optional<std::string> first_entry_text(std::string_view id)
{
    for (const auto& folder : platform::application_folders()) {
        if (auto text = platform::read_file_prefix(folder / std::string(id), MAX_ENTRY_BYTES))
            return std::move(*text);
    }
    return std::nullopt;
}

// The program of an installed entry of `player`: an application shown to
// the user, for audio or video, whose Exec starts one of the player's programs.
std::optional<std::string> entry_player(const KnownPlayer& player, std::string_view entry_text)
{
    auto values = platform::desktop_entry_values(entry_text);
    auto value = [&](std::string_view key) {
        auto found = values.find(key);
        return found == values.end() ? std::string_view {} : std::string_view(found->second);
    };
    if (value("Type") != "Application" || value("Hidden") == "true" || !lists_audio_or_video(value("MimeType")))
        return std::nullopt;
    auto program = platform::desktop_exec_program(value("Exec"));
    if (!program)
        return std::nullopt;
    auto file_name = fs::path(*program).filename().string();
    if (std::find(player.binaries.begin(), player.binaries.end(), file_name) == player.binaries.end())
        return std::nullopt;
    return find_on_path(*program);
}

struct MediaType {
    std::string_view extension;
    std::string_view type;
};

// The shared MIME database's names for the local media extensions.
constexpr MediaType MEDIA_TYPES[] {
    { "mp4", "video/mp4" },
    { "m4v", "video/x-m4v" },
    { "webm", "video/webm" },
    { "ogv", "video/ogg" },
    { "mov", "video/quicktime" },
    { "mkv", "video/x-matroska" },
    { "avi", "video/x-msvideo" },
    { "flv", "video/x-flv" },
    { "ts", "video/mp2t" },
    { "m2ts", "video/mp2t" },
    { "mts", "video/mp2t" },
    { "wmv", "video/x-ms-wmv" },
    { "mpg", "video/mpeg" },
    { "mpeg", "video/mpeg" },
    { "3gp", "video/3gpp" },
    { "divx", "video/x-msvideo" },
    { "mp3", "audio/mpeg" },
    { "wav", "audio/x-wav" },
    { "ogg", "audio/x-vorbis+ogg" },
    { "oga", "audio/ogg" },
    { "m4a", "audio/mp4" },
    { "aac", "audio/aac" },
    { "flac", "audio/flac" },
    { "opus", "audio/x-opus+ogg" },
    { "wma", "audio/x-ms-wma" },
    { "aiff", "audio/x-aiff" },
    { "aif", "audio/x-aiff" },
};

bool lists_type(std::string_view mime_types, std::string_view wanted)
{
    return lists_mime_type(mime_types, [wanted](std::string_view type) { return base::trim_white_space(type) == wanted; });
}

// The program of an application entry shown to the user that opens `type`.
std::optional<std::string> entry_program_for(std::string_view entry_text, std::string_view type, std::string* name)
{
    auto values = platform::desktop_entry_values(entry_text);
    auto value = [&](std::string_view key) {
        auto found = values.find(key);
        return found == values.end() ? std::string_view {} : std::string_view(found->second);
    };
    if (type.empty() || value("Type") != "Application" || value("Hidden") == "true" || value("NoDisplay") == "true"
        || !lists_type(value("MimeType"), type))
        return std::nullopt;
    auto program = platform::desktop_exec_program(value("Exec"));
    if (!program)
        return std::nullopt;
    if (name)
        *name = std::string(base::trim_white_space(value("Name")));
    return find_on_path(*program);
}

// A desktop id as the page may name one: a file name of an entry, no folder.
bool is_desktop_id(std::string_view id)
{
    return id.ends_with(".desktop") && id.size() > 8 && id.find('/') == std::string_view::npos && !id.starts_with('.');
}

// The program of the installed entry `id` when it opens `type`.
std::optional<std::string> desktop_player(std::string_view id, std::string_view type)
{
    auto text = first_entry_text(id);
    return text ? entry_program_for(*text, type, nullptr) : std::nullopt;
}

// The regular file a typed path names, resolved; its refusals are the
// texts the page tells apart (no such path, not a file).
tl::expected<MediaFile, std::string> existing_media_file(std::string_view typed)
{
    auto expanded = TRY(config::expand_home(typed));
    std::error_code error;
    fs::path canonical = fs::canonical(fs::path(expanded), error);
    if (error)
        return tl::unexpected(fmt::format("no se pudo resolver «{}»: {}", expanded, platform::os_error_numbered(error.value())));
    std::string text = canonical.string();
    struct stat info { };
    if (::stat(text.c_str(), &info) != 0)
        return tl::unexpected(fmt::format("no se pudo leer «{}»: {}", text, platform::os_error_numbered(errno)));
    if (!S_ISREG(info.st_mode))
        return tl::unexpected(fmt::format("«{}» no es un archivo", text));
    return MediaFile { text, canonical.filename().string(), static_cast<uint64_t>(info.st_size), lowercase_extension(text) };
}

} // namespace

std::string_view media_type_of(std::string_view path)
{
    auto extension = lowercase_extension(path);
    for (const auto& known : MEDIA_TYPES) {
        if (known.extension == extension)
            return known.type;
    }
    return {};
}

tl::expected<std::vector<MediaPlayer>, std::string> media_players(std::string_view path)
{
    auto file = TRY(existing_media_file(path));
    auto type = media_type_of(file.path);
    std::vector<MediaPlayer> players;
    if (type.empty())
        return players;
    std::set<std::string> seen;
    for (const auto& folder : platform::application_folders()) {
        std::error_code error;
        for (fs::directory_iterator each(folder, error), end; !error && each != end; each.increment(error)) {
            auto id = each->path().filename().string();
            if (!is_desktop_id(id) || !seen.insert(id).second)
                continue;
            auto text = platform::read_file_prefix(each->path(), MAX_ENTRY_BYTES);
            std::string name;
            if (text && entry_program_for(*text, type, &name) && !name.empty())
                players.push_back({ std::move(name), id });
        }
    }
    std::sort(players.begin(), players.end(), [](const MediaPlayer& a, const MediaPlayer& b) {
        auto left = base::unicode_lowercase(a.name), right = base::unicode_lowercase(b.name);
        return left != right ? left < right : a.bundle_id < b.bundle_id;
    });
    return players;
}

tl::expected<MediaFile, std::string> allow_asset_file(host::AssetScope& scope, std::string_view typed)
{
    auto file = TRY(existing_media_file(typed));
    if (auto allowed = scope.allow(fs::path(file.path)); !allowed)
        return tl::unexpected(fmt::format("no se pudo habilitar el archivo: {}", allowed.error()));
    host::log_info("desktop_lib::media", fmt::format("media: habilitado en el scope del asset: {} ({} bytes)", file.path, file.size));
    return file;
}

std::optional<std::string> resolve_player(const AppRef& app)
{
    // A page names a player; it never chooses the program.
    if (app.path && !app.path->empty())
        return std::nullopt;
    auto name = base::trim_white_space(app.name);
    const KnownPlayer* player = nullptr;
    for (const auto& known : KNOWN_PLAYERS) {
        if (base::unicode_lowercase(name) == base::unicode_lowercase(known.name))
            player = &known;
    }
    if (!player || (app.bundle_id && !app.bundle_id->empty() && *app.bundle_id != player->bundle_id))
        return std::nullopt;
    for (auto desktop_id : player->desktop_ids) {
        auto text = first_entry_text(desktop_id);
        if (auto program = text ? entry_player(*player, *text) : std::nullopt)
            return program;
    }
    for (auto binary : player->binaries) {
        if (auto program = find_on_path(binary))
            return program;
    }
    return std::nullopt;
}

tl::expected<void, std::string> open_with_app(const AppRef& app, std::string_view typed)
{
    auto expanded = config::expand_home(typed);
    if (!expanded)
        return tl::unexpected(base::coded_refusal(MEDIA_HOME_UNKNOWN));
    struct stat info { };
    if (::stat(expanded->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return tl::unexpected(base::coded_refusal(MEDIA_FILE_GONE, { { "path", *expanded } }));
    bool by_entry = app.bundle_id && is_desktop_id(*app.bundle_id) && !(app.path && !app.path->empty());
    auto program = by_entry ? desktop_player(*app.bundle_id, media_type_of(*expanded)) : resolve_player(app);
    if (!program)
        return tl::unexpected(base::coded_refusal(MEDIA_PLAYER_MISSING, { { "name", app.name } }));
    if (auto started = start_detached(*program, *expanded); !started) {
        return tl::unexpected(base::coded_refusal(MEDIA_PLAYER_FAILED,
            { { "name", app.name }, { "errno", std::to_string(started.error()) },
                { "error", platform::os_error_numbered(started.error()) } }));
    }
    return {};
}

} // namespace files
