#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

enum class PlayStatus { Playing, Ended, Failed };

// One sound being played by a child process.
class SoundPlay {
public:
    virtual ~SoundPlay() = default;
    // Never waits: Failed when the player ended with an error (or cannot be asked).
    virtual PlayStatus poll() = 0;
    // Kills the player and reaps it; nothing when it already ended.
    virtual void stop() = 0;
};

// Plays a sound of the desktop's sound theme by its id ("bell", "complete", …).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the play and returns at once; the error says why no player started.
    virtual tl::expected<std::unique_ptr<SoundPlay>, std::string> play(const std::string& sound_id) = 0;
};

// The freedesktop sound theme: `canberra-gtk-play -i <id>` when it is on PATH,
// else paplay or pw-play on the theme's file under `theme_folder`.
std::unique_ptr<SoundPlayer> make_theme_sound_player(
    std::filesystem::path theme_folder = "/usr/share/sounds/freedesktop/stereo", std::string search_path = {});

// The program and arguments that play `sound_id`, or why there is none;
// `search_path` empty means $PATH.
tl::expected<std::vector<std::string>, std::string> theme_player_command(
    const std::string& sound_id, const std::filesystem::path& theme_folder, const std::string& search_path);

// Plays nothing; records the ids it was asked to play. Plays end at once
// unless `hold` is set, then they last until `finish_all` or their stop.
class RecordedSoundPlayer final : public SoundPlayer {
public:
    tl::expected<std::unique_ptr<SoundPlay>, std::string> play(const std::string& sound_id) override;

    void set_hold(bool hold);
    // Every later play fails to start with this text (empty: they start).
    void set_start_failure(std::string failure);
    // Plays still running end (failed when `failed`).
    void finish_all(bool failed = false);
    std::vector<std::string> plays() const;
    size_t stops() const;
    size_t running() const;

    struct Shared {
        mutable std::mutex lock;
        bool hold = false;
        std::string start_failure;
        std::vector<std::string> plays;
        size_t stops = 0;
        // Per running play: 0 playing, 1 ended, 2 failed.
        std::vector<std::shared_ptr<int>> running;
    };

private:
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace platform
