#include "platform/opener.h"

#include "base/utf8.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

struct SpawnError {
    std::string text;
    bool not_found = false;
};

// How long a helper's verdict is awaited. gio exits once the application
// has started; a helper still running then (xdg-open without a desktop it
// knows runs the application itself) has found one.
constexpr auto HELPER_VERDICT = std::chrono::seconds(5);
constexpr auto HELPER_POLL = std::chrono::milliseconds(10);
constexpr off_t HELPER_ERROR_CAP = 4'096;

void reap_later(pid_t pid)
{
    g_child_watch_add(
        pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
}

// The helper's error output. The application it starts inherits it and may
// write there long after the verdict, with nobody reading: a pipe would kill
// it with SIGPIPE once closed, so this is an in-memory file sealed at a
// fixed size, where writes past the end fail instead.
class HelperErrors {
public:
    HelperErrors()
    {
        FileDescriptor file(::memfd_create("trovane-opener-errors", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (file && ::ftruncate(file.get(), HELPER_ERROR_CAP) == 0
            && ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0)
            m_file = std::move(file);
    }

    int fd() const { return m_file.get(); }
    // What was written so far: the offset the writers share.
    std::string text() const
    {
        if (!m_file)
            return {};
        off_t written = std::clamp<off_t>(::lseek(m_file.get(), 0, SEEK_CUR), 0, HELPER_ERROR_CAP);
        std::string text(static_cast<size_t>(written), '\0');
        ssize_t got = ::pread(m_file.get(), text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return text;
    }

private:
    FileDescriptor m_file;
};

// The last line the helper wrote to its error output, else how it ended.
std::string helper_failure(const std::string& program, const std::string& err, int wait_status)
{
    std::string text = base::decode_utf8_lossy(err);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (size_t line = text.rfind('\n'); line != std::string::npos)
        text.erase(0, line + 1);
    if (!text.empty())
        return text;
    if (WIFEXITED(wait_status))
        return fmt::format("{} ended with status {}", program, WEXITSTATUS(wait_status));
    return fmt::format("{} was ended by signal {}", program, WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
}

// Starts a helper program without a shell and waits a moment for its
// verdict: ending with a failure status is an error, with the helper's text.
tl::expected<void, SpawnError> run_helper(const std::vector<std::string>& argv)
{
    HelperErrors errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errors.fd() >= 0)
        posix_spawn_file_actions_adddup2(&actions, errors.fd(), STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    close_inherited_descriptors(&actions);
    ChildAttributes attributes;
    auto arguments = spawn_arguments(argv);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, argv.front().c_str(), &actions, attributes.get(), arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return tl::unexpected(
            SpawnError { fmt::format("could not start {}: {}", argv.front(), os_error_numbered(spawned)), spawned == ENOENT });

    int wait_status = 0;
    auto deadline = std::chrono::steady_clock::now() + HELPER_VERDICT;
    while (true) {
        pid_t waited = ::waitpid(pid, &wait_status, WNOHANG);
        if (waited == pid)
            break;
        if ((waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            if (waited == 0)
                reap_later(pid);
            return {};
        }
        std::this_thread::sleep_for(HELPER_POLL);
    }
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
        return {};
    return tl::unexpected(SpawnError { helper_failure(argv.front(), errors.text(), wait_status), false });
}

tl::expected<void, std::string> open_target(const std::string& target)
{
    auto opened = run_helper({ "gio", "open", "--", target });
    if (opened)
        return {};
    if (!opened.error().not_found)
        return tl::unexpected(std::move(opened.error().text));
    // xdg-open takes no "--"; a relative path that looks like an option
    // is given as "./…" instead.
    std::string argument = target.starts_with('-') ? "./" + target : target;
    auto fallback = run_helper({ "xdg-open", argument });
    if (!fallback)
        return tl::unexpected(std::move(fallback.error().text));
    return {};
}

class SystemOpener final : public Opener {
public:
    tl::expected<void, std::string> open(const std::string& target) override { return open_target(target); }

    tl::expected<void, std::string> reveal(const std::filesystem::path& path, RevealKind kind) override
    {
        std::error_code ignored;
        std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
        if (absolute.empty())
            absolute = path;
        std::string folder = kind == RevealKind::Folder ? absolute.string() : absolute.parent_path().string();

        gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
        if (!uri)
            return open_target(folder);
        const gchar* uris[] = { uri, nullptr };
        GVariant* list = g_variant_ref_sink(g_variant_new_strv(uris, 1));
        gchar* list_text = g_variant_print(list, FALSE);
        std::vector<std::string> argv = { "gdbus", "call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
            "--object-path", "/org/freedesktop/FileManager1", "--method",
            kind == RevealKind::Folder ? "org.freedesktop.FileManager1.ShowFolders" : "org.freedesktop.FileManager1.ShowItems", list_text,
            "''" };
        g_free(list_text);
        g_variant_unref(list);
        g_free(uri);

        // Without a file manager on the bus the folder is opened instead.
        if (!run_helper(argv))
            return open_target(folder);
        return {};
    }
};

std::mutex& current_lock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<Opener>& current()
{
    static std::shared_ptr<Opener> opener = make_system_opener();
    return opener;
}

} // namespace

std::shared_ptr<Opener> make_system_opener()
{
    return std::make_shared<SystemOpener>();
}

tl::expected<void, std::string> RecordingOpener::open(const std::string& target)
{
    return record({ "open", target });
}

tl::expected<void, std::string> RecordingOpener::reveal(const std::filesystem::path& path, RevealKind kind)
{
    return record({ kind == RevealKind::Folder ? "reveal-folder" : "reveal-item", path.string() });
}

tl::expected<void, std::string> RecordingOpener::record(Request request)
{
    std::lock_guard guard(m_lock);
    m_requests.push_back(std::move(request));
    if (m_failure)
        return tl::unexpected(*m_failure);
    return {};
}

std::vector<RecordingOpener::Request> RecordingOpener::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void RecordingOpener::fail_with(std::optional<std::string> text)
{
    std::lock_guard guard(m_lock);
    m_failure = std::move(text);
}

std::shared_ptr<Opener> opener()
{
    std::lock_guard guard(current_lock());
    return current();
}

std::shared_ptr<Opener> set_opener(std::shared_ptr<Opener> replacement)
{
    std::lock_guard guard(current_lock());
    auto previous = std::move(current());
    current() = std::move(replacement);
    return previous;
}

std::optional<std::string> default_application_for(const std::string& mime_type)
{
    ProgramOptions options;
    options.limit = std::chrono::milliseconds(5'000);
    auto run = run_program({ "xdg-mime", "query", "default", mime_type }, options);
    if (!run || run->exit_code != 0)
        return std::nullopt;
    auto id = run->out;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' '))
        id.pop_back();
    if (id.empty() || id.find('\n') != std::string::npos)
        return std::nullopt;
    return id;
}

} // namespace platform
