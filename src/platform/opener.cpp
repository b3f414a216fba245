#include "platform/opener.h"

#include "platform/run_program.h"

#include <glib.h>

namespace platform {

namespace {

struct SpawnError {
    std::string text;
    bool not_found = false;
};

// Starts `argv` without a shell and without waiting. Unless `pid` is asked
// for, GLib reaps the program itself.
tl::expected<void, SpawnError> spawn(const std::vector<std::string>& argv, GPid* pid = nullptr)
{
    std::vector<char*> pointers;
    for (const auto& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    auto flags = static_cast<GSpawnFlags>(
        G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL | (pid ? G_SPAWN_DO_NOT_REAP_CHILD : 0));
    GError* error = nullptr;
    if (g_spawn_async(nullptr, pointers.data(), nullptr, flags, nullptr, nullptr, pid, &error))
        return {};
    SpawnError failure { error ? error->message : "could not start " + argv.front(), false };
    if (error && error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_NOENT)
        failure.not_found = true;
    if (error)
        g_error_free(error);
    return tl::unexpected(std::move(failure));
}

tl::expected<void, std::string> open_target(const std::string& target)
{
    auto started = spawn({ "gio", "open", "--", target });
    if (started)
        return {};
    if (!started.error().not_found)
        return tl::unexpected(std::move(started.error().text));
    // xdg-open takes no "--"; a relative path that looks like an option
    // is given as "./…" instead.
    std::string argument = target.starts_with('-') ? "./" + target : target;
    auto fallback = spawn({ "xdg-open", argument });
    if (!fallback)
        return tl::unexpected(std::move(fallback.error().text));
    return {};
}

// The folder to open when the file manager does not answer the D-Bus call.
struct PendingReveal {
    std::string folder;
};

void on_reveal_call_ended(GPid pid, gint wait_status, gpointer data)
{
    auto* pending = static_cast<PendingReveal*>(data);
    if (!g_spawn_check_wait_status(wait_status, nullptr))
        (void)open_target(pending->folder);
    g_spawn_close_pid(pid);
}

void free_pending_reveal(gpointer data)
{
    delete static_cast<PendingReveal*>(data);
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

        GPid pid = 0;
        auto started = spawn(argv, &pid);
        if (!started)
            return open_target(folder);
        // The call's outcome arrives on the event loop; without a file
        // manager on the bus the folder is opened instead.
        g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, on_reveal_call_ended, new PendingReveal { folder }, free_pending_reveal);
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
