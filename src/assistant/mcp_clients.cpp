/*
 * Reads and edits the configuration files of known MCP clients under the user's home folder. A
 * path is first matched against the known list by check_mcp_client_path, then its folder is opened
 * step by step from the resolved home, each step being checked to lie inside it. From there on,
 * files are reached through the open folder's descriptor and not through the path's text. A write
 * reads the current text, merges one server entry into it, saves the old text as a ".bak" sibling
 * and only then renames the new text into place. Failures come back as text: Spanish sentences for
 * paths and files, coded refusals for content that cannot be merged.
 */
#include "assistant/mcp_clients.h"

#include "base/json_text.h"
#include "base/text.h"
#include "base/try.h"
#include "base/utf8.h"
#include "host/log.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace assistant {

namespace {

constexpr std::string_view MCP_CLIENTS_TARGET = "desktop_lib::mcp_clients";

// Takes the error as a number because errno may be overwritten by a cleanup call, such as close or
// unlink, made before the text is built.
std::string system_error_text(int error)
{
    return std::strerror(error);
}

// A descriptor closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    // The source is left at -1, so exactly one owner closes the descriptor.
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // Without this check, assigning an object to itself would close the descriptor it is meant
        // to keep.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Back to -1, so that a later reset or the destructor cannot close a number the system has
        // since given to another file.
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Drops empty and "." parts: "/home/u//.cursor/./mcp.json" gives home, u, .cursor, mcp.json. A
// ".." is kept as it is, so that the caller can see and refuse it.
std::vector<std::string> split_components(std::string_view path)
{
    std::vector<std::string> components;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".")
            components.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        path = path.substr(slash + 1);
    }
    return components;
}

// Compares whole components, so "/home/u2" does not count as lying under "/home/u", as it would in
// a plain text comparison.
bool starts_with_components(const std::vector<std::string>& path, const std::vector<std::string>& base)
{
    return path.size() >= base.size() && std::equal(base.begin(), base.end(), path.begin());
}

// Where an open descriptor really is: the kernel's own name for it.
std::optional<std::string> descriptor_path(int fd)
{
    std::string link = fmt::format("/proc/self/fd/{}", fd);
    std::string target(4096, '\0');
    ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink neither ends the text with a zero nor reports that it was cut, so a result that
    // fills the buffer is treated as too long.
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return std::nullopt;
    target.resize(static_cast<size_t>(length));
    return target;
}

// Both paths need to be free of links for this to mean anything, which is why callers pass a
// descriptor's real path and the resolved home. The home folder itself counts as inside.
bool inside(const std::string& path, const std::string& canonical_home)
{
    return starts_with_components(split_components(path), split_components(canonical_home));
}

std::string outside_home_text(const std::string& canonical_home)
{
    return fmt::format("Por seguridad sólo se escribe dentro de tu carpeta personal ({}).", canonical_home);
}

// Opens the folder `name` under `parent` (links followed) and checks that it
// still lies inside the home folder; the descriptor then pins it, so a link
// swapped in afterwards changes nothing of what is read or written.
tl::expected<Descriptor, int> open_folder_at(int parent, const std::string& name)
{
    // O_PATH yields a handle that serves as a base for the *at calls without read permission on
    // the folder. The test that it lies inside the home is made by open_client_folder on the
    // returned descriptor.
    int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return tl::unexpected(errno);
    return Descriptor(fd);
}

struct OpenedFolder {
    Descriptor fd;
    // False when a folder of the path does not exist (and was not made).
    bool exists = false;
};

// Walks from the resolved home to the folder that holds the file, keeping only the latest folder
// open. With `create`, folders that are missing on the way are made, readable by the user alone.
tl::expected<OpenedFolder, std::string> open_client_folder(const AdmittedClientPath& admitted, bool create, const std::string& shown_path)
{
    Descriptor folder(::open(admitted.canonical_home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return tl::unexpected(fmt::format("No se pudo resolver el home ({}): {}", admitted.canonical_home, system_error_text(errno)));
    // The last component is the file's name and is left out: for ".cursor/mcp.json" only ".cursor"
    // is opened.
    for (size_t i = 0; i + 1 < admitted.components.size(); ++i) {
        const auto& name = admitted.components[i];
        auto next = open_folder_at(folder.get(), name);
        if (!next && next.error() == ENOENT && create) {
            // EEXIST is accepted because another program may have made the folder since the failed
            // open; the second open then settles what is there.
            if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                auto where = descriptor_path(folder.get()).value_or(admitted.canonical_home);
                return tl::unexpected(fmt::format("No se pudo crear {}/{}: {}", where, name, system_error_text(errno)));
            }
            next = open_folder_at(folder.get(), name);
        }
        if (!next) {
            // For a reader, a missing folder is an answer and not a failure: it becomes dirExists
            // false.
            if (next.error() == ENOENT)
                return OpenedFolder { Descriptor(), false };
            if (next.error() == ENOTDIR)
                return tl::unexpected(fmt::format("No se pudo resolver {}: {}", shown_path, system_error_text(ENOTDIR)));
            return tl::unexpected(fmt::format("No se pudo resolver {}: {}", shown_path, system_error_text(next.error())));
        }
        // Checked at every step, before anything is opened or made below the folder. A link
        // leading out of the home is caught here, and a folder whose real path cannot be read is
        // refused like one outside.
        auto real = descriptor_path(next->get());
        if (!real || !inside(*real, admitted.canonical_home))
            return tl::unexpected(outside_home_text(admitted.canonical_home));
        folder = std::move(*next);
    }
    return OpenedFolder { std::move(folder), true };
}

// The folder and name a read or write really goes to: a link at the file's
// place is followed once (it must stay inside the home folder) and the file
// is then opened without following links, so a link put there later fails.
struct FileTarget {
    Descriptor folder;
    std::string name;
    std::string shown;
};

tl::expected<FileTarget, std::string> resolve_file_target(Descriptor folder, const std::string& name, const AdmittedClientPath& admitted)
{
    struct stat link_status { };
    // Anything that is not a link, a name that does not exist included, is used as it stands;
    // read_target tells absence from other errors.
    if (::fstatat(folder.get(), name.c_str(), &link_status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link_status.st_mode))
        return FileTarget { std::move(folder), name, admitted.path };
    // Opened with the link followed, only to learn where it ends. A link that leads nowhere fails
    // here, so no file is made at its far end.
    Descriptor linked(::openat(folder.get(), name.c_str(), O_PATH | O_CLOEXEC));
    if (!linked.valid())
        return tl::unexpected(fmt::format("No se pudo resolver {}: {}", admitted.path, system_error_text(errno)));
    auto real = descriptor_path(linked.get());
    if (!real)
        return tl::unexpected(fmt::format("No se pudo resolver {}: el enlace no se deja leer", admitted.path));
    if (!inside(*real, admitted.canonical_home))
        return tl::unexpected(outside_home_text(admitted.canonical_home));
    // The real path is absolute, so a slash is found: "/home/u/dotfiles/mcp.json" splits into
    // "/home/u/dotfiles" and "mcp.json".
    size_t slash = real->rfind('/');
    std::string parent = slash == 0 ? std::string("/") : real->substr(0, slash);
    std::string file = real->substr(slash + 1);
    if (file.empty())
        return tl::unexpected(fmt::format("No se pudo escribir {}: el destino no tiene carpeta o nombre", admitted.path));
    Descriptor target_folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The parent is opened by its text, so its real path is compared with that text afterwards. If
    // a folder on the way was replaced by a link in the meantime, the two differ and the operation
    // stops.
    auto opened = target_folder.valid() ? descriptor_path(target_folder.get()) : std::nullopt;
    if (!opened || *opened != parent)
        return tl::unexpected(fmt::format("No se pudo resolver {}: la carpeta cambió", admitted.path));
    // The temporary file and the backup are therefore made beside the link's target, and the final
    // rename replaces the target while the user's link stays in place.
    return FileTarget { std::move(target_folder), file, *real };
}

struct ReadFile {
    bool exists = false;
    std::string text;
    // Holds for a file that does not exist yet: the text written carries the token, so a new file
    // is for the user alone.
    mode_t mode = 0600;
};

tl::expected<ReadFile, std::string> read_target(const FileTarget& target, const std::string& shown)
{
    // O_NOFOLLOW makes a link placed here since the resolution fail. O_NONBLOCK keeps the open
    // from hanging on a named pipe, which the type check below then refuses.
    Descriptor file(::openat(target.folder.get(), target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        // An absent file reads as empty text with `exists` false, so a first write can go through
        // the same merge as a later one.
        if (errno == ENOENT)
            return ReadFile {};
        if (errno == EISDIR)
            return tl::unexpected(fmt::format("{} es una carpeta, no un archivo.", shown));
        return tl::unexpected(fmt::format("No se pudo leer {}: {}", shown, system_error_text(errno)));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return tl::unexpected(fmt::format("No se pudo leer {}: {}", shown, system_error_text(errno)));
    if (S_ISDIR(status.st_mode))
        return tl::unexpected(fmt::format("{} es una carpeta, no un archivo.", shown));
    if (!S_ISREG(status.st_mode))
        return tl::unexpected(fmt::format("No se pudo leer {}: no es un archivo común", shown));
    // Refuses a large file before any of it is read; the loop below checks again, because the file
    // can grow while it is being read.
    if (static_cast<uint64_t>(status.st_size) > MCP_CLIENT_FILE_LIMIT)
        return tl::unexpected(fmt::format(
            "{} pesa {} bytes, más del techo de {}. No se toca.", shown, static_cast<uint64_t>(status.st_size), MCP_CLIENT_FILE_LIMIT));
    ReadFile read;
    read.exists = true;
    // Only the nine permission bits are kept, to be given to the new file and its backup.
    read.mode = status.st_mode & 0777;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal arrived before any data did; the read is simply repeated.
            if (errno == EINTR)
                continue;
            return tl::unexpected(fmt::format("No se pudo leer {}: {}", shown, system_error_text(errno)));
        }
        if (count == 0)
            break;
        read.text.append(buffer, static_cast<size_t>(count));
        if (read.text.size() > MCP_CLIENT_FILE_LIMIT)
            return tl::unexpected(
                fmt::format("{} pesa {} bytes, más del techo de {}. No se toca.", shown, read.text.size(), MCP_CLIENT_FILE_LIMIT));
    }
    if (!base::is_valid_utf8(read.text))
        return tl::unexpected(fmt::format("No se pudo leer {}: no es texto UTF-8", shown));
    return read;
}

// Temporary sibling, flushed, renamed over the name.
tl::expected<void, std::string> write_atomically(int folder, const std::string& name, std::string_view content, mode_t mode)
{
    // For "mcp.json" the sibling is ".mcp.json.trovane-tmp". It has to be in the same folder,
    // since a rename cannot cross file systems. A leftover from an interrupted write is removed
    // first, because O_EXCL refuses an existing name.
    std::string temporary = "." + name + ".trovane-tmp";
    ::unlinkat(folder, temporary.c_str(), 0);
    // O_EXCL guarantees a file newly made by this call, with `mode` narrowed by the process's
    // umask.
    Descriptor file(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid())
        return tl::unexpected(system_error_text(errno));
    // The error arrives as a value, taken before the close and the unlink can change errno.
    auto fail = [&](int error) -> tl::expected<void, std::string> {
        file.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        return tl::unexpected(system_error_text(error));
    };
    if (int error = platform::write_all(file.get(), content); error != 0)
        return fail(error);
    // Flushed before the rename, so that after a crash the name does not stand for a file whose
    // content never reached the disk.
    if (::fsync(file.get()) != 0)
        return fail(errno);
    file.reset();
    // The rename replaces the old file in one step: another program opening the name finds either
    // the whole old text or the whole new one.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return tl::unexpected(system_error_text(error));
    }
    return {};
}

tl::expected<std::string, std::string> expand_client_path(std::string_view path, const ClientEnvironment& environment)
{
    std::string_view trimmed = base::trim_blanks(path);
    // Only a leading "~" needs the home: "~/.cursor/mcp.json" with home "/home/u" becomes
    // "/home/u/.cursor/mcp.json". Other paths pass through trimmed, and the caller checks that
    // they are absolute.
    if (trimmed.empty() || trimmed.front() != '~')
        return std::string(trimmed);
    if (!environment.home || environment.home->empty())
        return tl::unexpected(std::string("No se pudo resolver el home (~)."));
    return *environment.home + std::string(trimmed.substr(1));
}

} // namespace

ClientEnvironment client_environment()
{
    ClientEnvironment environment;
    // A relative home would lead into the working folder.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        environment.home = home;
    // An empty variable counts as unset, which known_client_files relies on when it looks at the
    // first character.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        environment.xdg_config_home = config;
    return environment;
}

// Builds the list relative to the home folder. ".config" is always in it, and a configuration
// folder set elsewhere inside the home is added beside it, so either place is accepted.
std::vector<KnownClientFile> known_client_files(const ClientEnvironment& environment)
{
    std::vector<std::string> config_folders { ".config" };
    if (environment.home && environment.xdg_config_home) {
        auto config = split_components(*environment.xdg_config_home);
        auto home = split_components(*environment.home);
        // The folder has to lie strictly below the home, since the entries are relative to it.
        // With home "/home/u", "/home/u/cfg/app" adds "cfg/app", while "/etc/xdg" or the home
        // itself adds nothing.
        if (environment.xdg_config_home->front() == '/' && starts_with_components(config, home) && config.size() > home.size()) {
            std::string relative;
            for (size_t i = home.size(); i < config.size(); ++i)
                relative += (relative.empty() ? "" : "/") + config[i];
            // Avoids listing the same files twice when the variable names the default folder.
            if (relative != ".config")
                config_folders.push_back(relative);
        }
    }
    std::vector<KnownClientFile> files;
    files.push_back({ ".cursor/mcp.json", ClientFormat::JsonMcpServers });
    for (const auto& folder : config_folders)
        files.push_back({ folder + "/Code/User/mcp.json", ClientFormat::JsonServers });
    files.push_back({ ".codex/config.toml", ClientFormat::CodexToml });
    files.push_back({ ".claude.json", ClientFormat::StateFile });
    for (const auto& folder : config_folders)
        files.push_back({ folder + "/Claude/claude_desktop_config.json", ClientFormat::StateFile });
    return files;
}

// Admits a path only if it names one of the known files exactly. State files belong to another
// program: a Folder request for one is admitted, while Read and Write are refused. The file itself
// need not exist.
tl::expected<AdmittedClientPath, std::string> check_mcp_client_path(
    std::string_view path, ClientAccess access, const ClientEnvironment& environment)
{
    auto expanded = TRY(expand_client_path(path, environment));
    const std::string& shown = expanded;
    if (shown.empty() || shown.front() != '/')
        return tl::unexpected(fmt::format("La ruta tiene que ser absoluta: {}", shown));
    // Refused and not worked out, because with links on the way ".." may lead somewhere other than
    // the text suggests.
    auto components = split_components(shown);
    if (std::find(components.begin(), components.end(), "..") != components.end())
        return tl::unexpected(fmt::format("La ruta no puede contener «..»: {}", shown));
    if (!environment.home || environment.home->empty())
        return tl::unexpected(std::string("No se pudo resolver el home del usuario."));
    // realpath follows links and fails if the home does not exist; the text it allocates is copied
    // and freed right after.
    char* resolved = ::realpath(environment.home->c_str(), nullptr);
    if (!resolved)
        return tl::unexpected(fmt::format("No se pudo resolver el home ({}): {}", *environment.home, system_error_text(errno)));
    std::string canonical_home = resolved;
    std::free(resolved);

    auto known = known_client_files(environment);
    // The user may give the home as written or as resolved. If "/home/u" is a link to "/data/u",
    // both "/home/u/.cursor/mcp.json" and "/data/u/.cursor/mcp.json" match, and both are opened
    // from the resolved home.
    for (const auto& base : { *environment.home, canonical_home }) {
        auto base_components = split_components(base);
        if (!starts_with_components(components, base_components))
            continue;
        std::vector<std::string> rest(components.begin() + static_cast<std::ptrdiff_t>(base_components.size()), components.end());
        for (const auto& entry : known) {
            // Skipped and not refused here, so a write to a state file ends in the general refusal
            // below.
            if (access == ClientAccess::Write && entry.format == ClientFormat::StateFile)
                continue;
            // The whole remainder has to be equal, so neither a sibling of a known file nor
            // anything below it is admitted.
            if (split_components(entry.relative) != rest)
                continue;
            if (access == ClientAccess::Read && entry.format == ClientFormat::StateFile)
                return tl::unexpected(fmt::format(
                    "Por seguridad no se lee {}: es el archivo de estado de otro programa (sólo se mira si su carpeta existe).", shown));
            // `shown` serves the messages; the opening goes by the resolved home and the
            // components after it.
            return AdmittedClientPath { shown, entry.format, std::move(rest), canonical_home };
        }
    }
    return tl::unexpected(fmt::format("Por seguridad sólo se {} el archivo de config de un cliente MCP conocido: {}",
        access == ClientAccess::Write ? "escribe" : "lee", shown));
}

tl::expected<host::Json, std::string> read_mcp_client_config(std::string_view path, bool dir_only, const ClientEnvironment& environment)
{
    // The lighter Folder access lets a caller ask whether a state file's folder exists, without
    // its content being read.
    auto admitted = TRY(check_mcp_client_path(path, dir_only ? ClientAccess::Folder : ClientAccess::Read, environment));
    auto folder = TRY(open_client_folder(admitted, false, admitted.path));
    host::Json answer = host::Json::object();
    // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
    answer["path"] = base::decode_utf8_lossy(admitted.path);
    // Stays null when the file is absent or was not asked for; an existing empty file gives ""
    // instead.
    answer["text"] = nullptr;
    answer["dirExists"] = folder.exists;
    if (dir_only || !folder.exists)
        return answer;
    auto target = TRY(resolve_file_target(std::move(folder.fd), admitted.components.back(), admitted));
    auto read = TRY(read_target(target, admitted.path));
    if (read.exists)
        answer["text"] = std::move(read.text);
    return answer;
}

// The development build has its own name and port, so both builds can have an entry in the same
// client file.
McpServerEntry mcp_server_entry(bool dev_build, std::string token)
{
    uint16_t port = dev_build ? 41433 : 41434;
    return { dev_build ? "trovane-dev" : "trovane", fmt::format("http://127.0.0.1:{}/mcp", port), std::move(token) };
}

std::string invalid_json_refusal(std::string_view text, std::string_view reason, std::optional<size_t> at)
{
    base::RefusalValues values { { "reason", std::string(reason) } };
    if (at) {
        // An offset beyond the text is taken as its end.
        size_t end = std::min(*at, text.size());
        size_t line = 1;
        size_t column = 1;
        for (size_t index = 0; index < end; ++index) {
            auto byte = static_cast<unsigned char>(text[index]);
            if (byte == '\n') {
                ++line;
                // Only bytes that begin a character count: of the two bytes of "é" the second has
                // the form 10xxxxxx and is skipped, so the column moves by one.
                column = 1;
            } else if ((byte & 0xC0) != 0x80) {
                ++column;
            }
        }
        values.emplace_back("line", std::to_string(line));
        values.emplace_back("column", std::to_string(column));
    }
    return base::coded_refusal("invalid-json", values);
}

std::string too_deep_refusal()
{
    return base::coded_refusal("invalid-json", { { "reason", "too-deep" }, { "levels", std::to_string(base::MAX_JSON_DEPTH) } });
}

// Sorts the reader's message by phrases in its wording, so a change to that wording has to be
// followed here; an unrecognised message is reported as plain "syntax".
std::string invalid_json_refusal(std::string_view reader_message)
{
    if (reader_message.starts_with("JSON nested deeper than"))
        return too_deep_refusal();
    if (reader_message.find("NUL byte") != std::string_view::npos)
        return base::coded_refusal("invalid-json", { { "reason", "nul-byte" } });
    if (reader_message.find("byte-order mark") != std::string_view::npos)
        return base::coded_refusal("invalid-json", { { "reason", "byte-order-mark" } });
    // The parser's message: "… at line L, column C: …".
    base::RefusalValues values { { "reason", "syntax" } };
    unsigned line = 0;
    unsigned column = 0;
    if (auto at = reader_message.find(" at line "); at != std::string_view::npos
        && std::sscanf(std::string(reader_message.substr(at)).c_str(), " at line %u, column %u", &line, &column) == 2) {
        values.emplace_back("line", std::to_string(line));
        values.emplace_back("column", std::to_string(column));
    }
    return base::coded_refusal("invalid-json", values);
}

// Returns the whole new text of the file and writes nothing itself. The format picks the way: TOML
// and commented JSON have editors of their own, plain JSON is parsed and written anew, and a state
// file is refused.
tl::expected<std::string, std::string> merge_client_config(ClientFormat format, std::string_view text, const McpServerEntry& entry)
{
    if (format == ClientFormat::StateFile)
        return tl::unexpected(base::coded_refusal("copy-only"));
    if (format == ClientFormat::CodexToml)
        return merge_codex_toml(text, entry);

    // The two JSON forms differ in the name of the server table, and the "servers" form also
    // states the transport type.
    const std::string key = format == ClientFormat::JsonServers ? "servers" : "mcpServers";
    host::Json server = host::Json::object();
    if (format == ClientFormat::JsonServers)
        server["type"] = "http";
    server["url"] = entry.url;
    server["headers"] = host::Json { { "Authorization", "Bearer " + entry.token } };
    // Comments and trailing commas are the user's: such a file is edited in place.
    if (!is_plain_json(text))
        return merge_jsonc(text, key, entry.name, server);

    host::Json document = host::Json::object();
    // Blank text starts from an empty object, so a new file ends up holding this one server.
    if (!base::trim_blanks(text).empty()) {
        auto read = base::read_json(text);
        if (!read)
            return tl::unexpected(invalid_json_refusal(read.error()));
        document = std::move(*read);
    }
    if (!document.is_object())
        return tl::unexpected(base::coded_refusal("not-object"));
    // Refused before the assignment below, which would throw on a member that is, say, a text or a
    // list. The test with `contains` comes first, because indexing a missing key would add it.
    if (document.contains(key) && !document[key].is_object())
        return tl::unexpected(base::coded_refusal("servers-not-object", { { "key", key } }));

    // An entry already there keeps its place; the others and every other member stay as they were.
    document[key][entry.name] = std::move(server);
    // Indented by two spaces, with letters outside ASCII kept as they are. The replace handler
    // puts a substitute for invalid bytes, where the default one would throw.
    return document.dump(2, ' ', false, host::Json::error_handler_t::replace) + "\n";
}

tl::expected<std::string, std::string> write_mcp_client_config(
    std::string_view path, const McpServerEntry& entry, const ClientEnvironment& environment)
{
    auto admitted = TRY(check_mcp_client_path(path, ClientAccess::Write, environment));
    // Folders are created here, before the merge, so a write refused later can leave an empty
    // folder behind but no changed file.
    auto folder = TRY(open_client_folder(admitted, true, admitted.path));
    auto target = TRY(resolve_file_target(std::move(folder.fd), admitted.components.back(), admitted));
    // The text that is merged and the text that is backed up are this same read, with the
    // permissions used for both files.
    auto current = TRY(read_target(target, admitted.path));
    auto merged = TRY(merge_client_config(admitted.format, current.text, entry));
    // The limit that applies to reading applies to the result too; a larger file would be refused
    // at the next read.
    if (merged.size() > MCP_CLIENT_FILE_LIMIT)
        return tl::unexpected(fmt::format("El contenido pasa el techo de {} bytes.", MCP_CLIENT_FILE_LIMIT));

    // The backup comes first, and if it fails the original is left untouched. It replaces the one
    // before, so it holds the text from just before the latest write, and it takes the file's
    // permissions because it may contain tokens too.
    if (current.exists) {
        std::string backup = target.name + ".bak";
        if (auto saved = write_atomically(target.folder.get(), backup, current.text, current.mode); !saved)
            return tl::unexpected(fmt::format("No se pudo dejar el respaldo {}.bak: {}", admitted.path, saved.error()));
    }
    if (auto written = write_atomically(target.folder.get(), target.name, merged, current.mode); !written)
        return tl::unexpected(fmt::format("No se pudo escribir {}: {}", admitted.path, written.error()));
    // Only the path goes into the log; the merged text contains the token.
    host::log_info(MCP_CLIENTS_TARGET, fmt::format("mcp-clients: escrita la config en {}", admitted.path));
    return base::decode_utf8_lossy(admitted.path);
}

} // namespace assistant
