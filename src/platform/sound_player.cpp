#include "platform/sound_player.h"

#include "base/try.h"
#include "platform/files.h"
#include "platform/run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& search_path)
{
    std::string path = search_path;
    if (path.empty()) {
        const char* variable = std::getenv("PATH");
        path = variable ? variable : "/usr/bin:/bin";
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

class ChildPlay final : public SoundPlay {
public:
    explicit ChildPlay(pid_t child)
        : m_child(child)
    {
    }
    ~ChildPlay() override
    {
        // A play let go before its end is not left a zombie.
        if (m_child > 0)
            stop();
    }

    PlayStatus poll() override
    {
        if (m_child <= 0)
            return m_status;
        int status = 0;
        pid_t done = ::waitpid(m_child, &status, WNOHANG);
        if (done == 0)
            return PlayStatus::Playing;
        m_child = -1;
        if (done < 0)
            m_status = PlayStatus::Failed;
        else
            m_status = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? PlayStatus::Ended : PlayStatus::Failed;
        return m_status;
    }

    void stop() override
    {
        if (m_child <= 0)
            return;
        ::kill(-m_child, SIGKILL);
        ::kill(m_child, SIGKILL);
        int status = 0;
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) { }
        m_child = -1;
        m_status = PlayStatus::Ended;
    }

private:
    pid_t m_child;
    PlayStatus m_status = PlayStatus::Ended;
};

tl::expected<pid_t, std::string> spawn_quiet(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    close_inherited_descriptors(&actions);
    ChildAttributes attributes;
    auto arguments = spawn_arguments(argv);
    pid_t child = -1;
    int spawned = ::posix_spawn(&child, argv[0].c_str(), &actions, attributes.get(), arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return tl::unexpected(argv[0] + ": " + os_error_text(spawned));
    return child;
}

class ThemeSoundPlayer final : public SoundPlayer {
public:
    ThemeSoundPlayer(std::filesystem::path theme_folder, std::string search_path)
        : m_theme_folder(std::move(theme_folder))
        , m_search_path(std::move(search_path))
    {
    }

    tl::expected<std::unique_ptr<SoundPlay>, std::string> play(const std::string& sound_id) override
    {
        auto command = TRY(theme_player_command(sound_id, m_theme_folder, m_search_path));
        auto child = TRY(spawn_quiet(command));
        return std::make_unique<ChildPlay>(child);
    }

private:
    std::filesystem::path m_theme_folder;
    std::string m_search_path;
};

class RecordedPlay final : public SoundPlay {
public:
    RecordedPlay(std::shared_ptr<RecordedSoundPlayer::Shared> shared, std::shared_ptr<int> state)
        : m_shared(std::move(shared))
        , m_state(std::move(state))
    {
    }
    PlayStatus poll() override
    {
        std::lock_guard lock(m_shared->lock);
        return *m_state == 0 ? PlayStatus::Playing : *m_state == 1 ? PlayStatus::Ended : PlayStatus::Failed;
    }
    void stop() override
    {
        std::lock_guard lock(m_shared->lock);
        if (*m_state != 0)
            return;
        *m_state = 1;
        ++m_shared->stops;
        std::erase(m_shared->running, m_state);
    }

private:
    std::shared_ptr<RecordedSoundPlayer::Shared> m_shared;
    std::shared_ptr<int> m_state;
};

} // namespace

tl::expected<std::vector<std::string>, std::string> theme_player_command(
    const std::string& sound_id, const std::filesystem::path& theme_folder, const std::string& search_path)
{
    if (auto canberra = find_program("canberra-gtk-play", search_path))
        return std::vector<std::string> { canberra->string(), "-i", sound_id };
    auto file = theme_folder / (sound_id + ".oga");
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored))
        return tl::unexpected("no hay canberra-gtk-play ni el archivo " + file.string());
    for (const char* name : { "paplay", "pw-play" }) {
        if (auto player = find_program(name, search_path))
            return std::vector<std::string> { player->string(), file.string() };
    }
    return tl::unexpected(std::string("no hay reproductor (canberra-gtk-play, paplay o pw-play)"));
}

std::unique_ptr<SoundPlayer> make_theme_sound_player(std::filesystem::path theme_folder, std::string search_path)
{
    return std::make_unique<ThemeSoundPlayer>(std::move(theme_folder), std::move(search_path));
}

tl::expected<std::unique_ptr<SoundPlay>, std::string> RecordedSoundPlayer::play(const std::string& sound_id)
{
    std::lock_guard lock(m_shared->lock);
    if (!m_shared->start_failure.empty())
        return tl::unexpected(m_shared->start_failure);
    m_shared->plays.push_back(sound_id);
    auto state = std::make_shared<int>(m_shared->hold ? 0 : 1);
    if (m_shared->hold)
        m_shared->running.push_back(state);
    return std::make_unique<RecordedPlay>(m_shared, state);
}

void RecordedSoundPlayer::set_hold(bool hold)
{
    std::lock_guard lock(m_shared->lock);
    m_shared->hold = hold;
}

void RecordedSoundPlayer::set_start_failure(std::string failure)
{
    std::lock_guard lock(m_shared->lock);
    m_shared->start_failure = std::move(failure);
}

void RecordedSoundPlayer::finish_all(bool failed)
{
    std::lock_guard lock(m_shared->lock);
    for (auto& state : m_shared->running)
        *state = failed ? 2 : 1;
    m_shared->running.clear();
}

std::vector<std::string> RecordedSoundPlayer::plays() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->plays;
}

size_t RecordedSoundPlayer::stops() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->stops;
}

size_t RecordedSoundPlayer::running() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->running.size();
}

} // namespace platform
