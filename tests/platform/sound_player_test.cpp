/*
 * Checks how a theme sound becomes a player command and how the started player is followed to its
 * end. Temporary folders serve as search path and theme, and small shell scripts bear the players'
 * names, so no sound is made and no installed player is picked. The way a script exits decides the
 * status that poll() reports.
 */
#include "../shell/test_folders.h"
#include "platform/sound_player.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using shell_test::TempFolder;

void write_script(const fs::path& path, const std::string& body)
{
    shell_test::write_file(path, "#!/bin/sh\n" + body + "\n");
    // The script has to be executable to be run as a player; owner_all gives it mode 0700.
    fs::permissions(path, fs::perms::owner_all);
}

// Waits for the child's own end; the test has no clock of its own to race.
platform::PlayStatus settled(platform::SoundPlay& play)
{
    auto status = play.poll();
    // Use it only with scripts that exit by themselves, as a player that goes on keeps this
    // looping.
    while (status == platform::PlayStatus::Playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status = play.poll();
    }
    return status;
}

TEST(ThemeSoundPlayer, picks_canberra_then_a_file_player_on_the_theme_file)
{
    TempFolder bin;
    TempFolder theme;
    shell_test::write_file(theme.path() / "bell.oga", "x");
    auto none = platform::theme_player_command("bell", theme.path(), bin.path().string());
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("paplay"), std::string::npos);

    write_script(bin.path() / "pw-play", "exit 0");
    EXPECT_EQ(platform::theme_player_command("bell", theme.path(), bin.path().string()),
        (std::vector<std::string> { (bin.path() / "pw-play").string(), (theme.path() / "bell.oga").string() }));
    // A file player needs a sound file and the theme has only bell.oga. canberra takes the sound's
    // name instead, so below it can play "complete" without one.
    EXPECT_FALSE(platform::theme_player_command("complete", theme.path(), bin.path().string()));

    write_script(bin.path() / "canberra-gtk-play", "exit 0");
    EXPECT_EQ(platform::theme_player_command("complete", theme.path(), bin.path().string()),
        (std::vector<std::string> { (bin.path() / "canberra-gtk-play").string(), "-i", "complete" }));
}

TEST(ThemeSoundPlayer, reports_a_failed_player_and_kills_a_stopped_one)
{
    struct Case {
        std::string name;
        std::string body;
        platform::PlayStatus status;
    };
    for (const auto& [name, body, status] :
        std::vector<Case> { { "ends", "exit 0", platform::PlayStatus::Ended }, { "fails", "exit 3", platform::PlayStatus::Failed } }) {
        SCOPED_TRACE(name);
        TempFolder bin;
        write_script(bin.path() / "canberra-gtk-play", body);
        auto player = platform::make_theme_sound_player("/nonexistent", bin.path().string());
        auto play = player->play("bell");
        ASSERT_TRUE(play) << play.error();
        EXPECT_EQ(settled(**play), status);
    }

    TempFolder bin;
    auto marker = bin.path() / "started";
    // exec replaces the shell with sleep, so stopping the player hits the sleeper itself and
    // leaves no child behind.
    write_script(bin.path() / "canberra-gtk-play", "touch '" + marker.string() + "'; exec sleep 600");
    auto player = platform::make_theme_sound_player("/nonexistent", bin.path().string());
    auto play = player->play("bell");
    ASSERT_TRUE(play) << play.error();
    EXPECT_EQ((*play)->poll(), platform::PlayStatus::Playing);
    (*play)->stop();
    // Being stopped counts as an end and not as a failure.
    EXPECT_EQ((*play)->poll(), platform::PlayStatus::Ended);

    TempFolder empty;
    auto missing = platform::make_theme_sound_player("/nonexistent", empty.path().string())->play("bell");
    EXPECT_FALSE(missing);
}

} // namespace
