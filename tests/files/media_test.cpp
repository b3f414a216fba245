#include "files/media.h"
#include "host/asset_scope.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace files {
namespace {

namespace fs = std::filesystem;

class MediaScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-media-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = fs::canonical(pattern);
        clip = root / "clip.wav";
        std::ofstream(clip, std::ios::binary) << "RIFF0123456789";
        std::ofstream(root / "secret.txt") << "password";
    }
    void TearDown() override { fs::remove_all(root); }
    host::UriResponse get(const std::string& path, std::string range = "")
    {
        host::UriRequest request;
        request.method = "GET";
        request.path = path;
        if (!range.empty())
            request.headers["range"] = range;
        return scope.serve(request);
    }
    host::AssetScope scope;
    fs::path root, clip;
};

TEST_F(MediaScope, admits_only_media_the_user_chose)
{
    auto refused = allow_asset_file(scope, clip.string());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("no se pudo habilitar el archivo: "));
    EXPECT_EQ(get(clip.string()).status, 403);

    scope.note_chosen(root / "secret.txt");
    EXPECT_TRUE(
        allow_asset_file(scope, (root / "secret.txt").string()).error().find("no es un archivo de audio o video") != std::string::npos);

    scope.note_chosen(root / "." / "clip.wav");
    auto admitted = allow_asset_file(scope, (root / "sub" / ".." / "clip.wav").string());
    ASSERT_FALSE(admitted) << "the folder sub does not exist, so the path does not resolve";
    admitted = allow_asset_file(scope, clip.string());
    ASSERT_TRUE(admitted) << admitted.error();
    EXPECT_EQ(*admitted, (MediaFile { clip.string(), "clip.wav", 14, "wav" }));
}

TEST_F(MediaScope, serves_the_admitted_file_and_nothing_around_it)
{
    scope.note_chosen(clip);
    ASSERT_TRUE(allow_asset_file(scope, clip.string()));
    auto whole = get(clip.string());
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "RIFF0123456789");
    EXPECT_TRUE(whole.headers["Content-Type"].starts_with("audio/"));

    auto part = get(clip.string(), "bytes=4-7");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "0123");
    EXPECT_EQ(part.headers["Content-Range"], "bytes 4-7/14");
    EXPECT_EQ(get(clip.string(), "bytes=-3").body, "789");
    EXPECT_EQ(get(clip.string(), "bytes=99-").status, 416);

    fs::create_directory(root / "sub");
    EXPECT_EQ(get((root / "sub" / ".." / "clip.wav").string()).status, 403);
    EXPECT_EQ(get((root / "secret.txt").string()).status, 403);
    // A link put in place of the admitted file after the admission.
    fs::rename(clip, root / "moved.wav");
    fs::create_symlink(root / "secret.txt", clip);
    EXPECT_EQ(get(clip.string()).status, 403);
}

TEST_F(MediaScope, folders_and_missing_files_fail_before_the_scope)
{
    EXPECT_EQ(allow_asset_file(scope, root.string()).error(), "«" + root.string() + "» no es un archivo");
    EXPECT_TRUE(allow_asset_file(scope, (root / "gone.mp4").string()).error().starts_with("no se pudo resolver «"));
}

// The players the widget offers, found through installed desktop entries
// for audio or video (or the player's program on PATH); a page-given name,
// path or program never runs. The stand-in player writes its arguments and
// the descriptors it was started with to a report that appears whole.
class MediaPlayers : public MediaScope {
protected:
    void SetUp() override
    {
        MediaScope::SetUp();
        for (const char* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH" }) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(root / "home/applications");
        fs::create_directories(root / "system/applications");
        fs::create_directories(root / "bin");
        fs::create_directories(root / "opt");
        ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        // Only the programs the test places: a player installed on the
        // machine is never found or started.
        ::setenv("PATH", (root / "bin").c_str(), 1);
        report = root / "report.txt";
        // Anything started with a descriptor of ours would list it.
        leaked = ::open("/dev/null", O_RDONLY);
    }
    void TearDown() override
    {
        ::close(leaked);
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        MediaScope::TearDown();
    }
    fs::path player(const fs::path& path)
    {
        auto part = report.string() + ".part";
        // ls lists its own folder descriptor as 3, the lowest free one.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"arg $a\"; done > '" << part << "'\n/bin/ls -1 /proc/self/fd >> '"
                            << part << "'\n/bin/mv '" << part << "' '" << report.string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    void entry(const fs::path& folder, const std::string& id, const std::string& body)
    {
        std::ofstream(folder / "applications" / id) << "[Desktop Entry]\n" << body;
    }
    // The player's report, once it has written it.
    std::string wait_report()
    {
        for (int attempt = 0; attempt < 3000 && !fs::exists(report); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(report);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    fs::path report;
    int leaked = -1;
};

TEST_F(MediaPlayers, only_offered_players_that_are_installed_start)
{
    auto program = player(root / "opt/vlc");
    auto script = root / "payload.sh";
    std::ofstream(script) << "#!/bin/sh\n: > '" << (root / "marker").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    // A shell and an interpreter are installed, and still never run for a page.
    for (const char* name : { "sh", "python3" })
        fs::copy_file(script, root / "bin" / name);
    auto no = [](const std::string& name) { return "player-missing (name=" + name + ")"; };
    struct Case {
        std::string name;
        AppRef app;
        std::string entries;
    };
    std::vector<Case> refused {
        { "a shell", { "sh", std::nullopt, std::nullopt }, "" },
        { "an interpreter", { "python3", std::nullopt, std::nullopt }, "" },
        { "a path from the page", { "VLC", std::nullopt, "/bin/sh" }, "" },
        { "not installed", { "VLC", std::nullopt, std::nullopt }, "" },
        { "another bundle id", { "VLC", "org.example.other", std::nullopt }, "vlc" },
        { "an entry for text only", { "VLC", std::nullopt, std::nullopt },
            "Type=Application\nMimeType=text/plain;\nExec=" + program.string() },
        { "a hidden entry", { "VLC", std::nullopt, std::nullopt },
            "Type=Application\nHidden=true\nMimeType=video/mp4;\nExec=" + program.string() },
        { "an entry that starts another program", { "VLC", std::nullopt, std::nullopt },
            "Type=Application\nMimeType=video/mp4;\nExec=/bin/sh " + script.string() },
        { "a player offered elsewhere only", { "QuickTime Player", std::nullopt, std::nullopt }, "" },
    };
    for (const auto& [name, app, entries] : refused) {
        SCOPED_TRACE(name);
        fs::remove(root / "home/applications/vlc.desktop");
        fs::remove(root / "bin/vlc");
        if (entries == "vlc")
            fs::copy_file(program, root / "bin/vlc");
        else if (!entries.empty())
            entry(root / "home", "vlc.desktop", entries);
        EXPECT_EQ(open_with_app(app, clip.string()).error(), no(app.name));
    }
    EXPECT_FALSE(fs::exists(root / "marker"));
    EXPECT_FALSE(fs::exists(report));

    // An entry of the system's data folders; the name trimmed and in any case.
    fs::remove(root / "home/applications/vlc.desktop");
    entry(root / "system", "vlc.desktop",
        "Type=Application\nMimeType=audio/x-wav;video/mp4;\nExec=" + program.string() + " --started-from-file %U\n");
    ASSERT_TRUE(open_with_app({ " vlc ", "org.videolan.vlc", std::nullopt }, clip.string()));
    EXPECT_EQ(wait_report(), "arg " + clip.string() + "\n0\n1\n2\n3\n");
}

TEST_F(MediaPlayers, the_player_program_on_path_and_the_errors_of_the_file)
{
    fs::copy_file(player(root / "opt/vlc"), root / "bin/vlc");
    // A refusal is a code with its values, which the page words.
    auto gone = root / "gone, again (1).mp4";
    EXPECT_EQ(open_with_app({ "VLC", std::nullopt, std::nullopt }, gone.string()).error(), "file-gone (path=" + gone.string() + ")");
    auto spaced = root / "a clip with blanks.wav";
    fs::copy_file(clip, spaced);
    ASSERT_TRUE(open_with_app({ "VLC", std::nullopt, std::nullopt }, spaced.string()));
    EXPECT_EQ(wait_report(), "arg " + spaced.string() + "\n0\n1\n2\n3\n");
}

// A player that cannot be started answers why, the system's own text last.
TEST_F(MediaPlayers, a_player_that_does_not_start_answers_its_errno_and_the_systems_text)
{
    std::ofstream(root / "bin/vlc") << "runnable, but no program";
    fs::permissions(root / "bin/vlc", fs::perms::owner_all);
    EXPECT_EQ(open_with_app({ "VLC", std::nullopt, std::nullopt }, clip.string()).error(),
        "player-failed (name=VLC, errno=8, error=Exec format error (os error 8))");
}

TEST_F(MediaPlayers, the_players_offered_are_the_installed_entries_that_open_the_files_type)
{
    player(root / "bin/mpv");
    auto totem = player(root / "bin/totem");
    player(root / "bin/celluloid");
    entry(root / "system", "mpv.desktop",
        "Type=Application\nName=mpv Media Player\nMimeType=video/x-matroska;audio/x-wav;\nExec=mpv --player-operation-mode=pseudo-gui -- "
        "%U\n");
    entry(root / "system", "org.gnome.Totem.desktop",
        "Type=Application\nName=Videos\nMimeType=video/x-matroska;\nExec=" + totem.string() + " %U\n");
    // The user's own entry hides the system's one of the same id.
    entry(root / "system", "io.github.celluloid_player.Celluloid.desktop",
        "Type=Application\nName=Celluloid\nMimeType=video/x-matroska;\nExec=celluloid %U\n");
    entry(root / "home", "io.github.celluloid_player.Celluloid.desktop", "Type=Application\nName=Celluloid\nHidden=true\n");
    entry(root / "system", "vlc.desktop",
        "Type=Application\nName=VLC media player\nMimeType=video/x-matroska;\nExec=/usr/bin/no-such-vlc %U\n");
    entry(root / "system", "viewer.desktop", "Type=Application\nName=Image viewer\nMimeType=image/png;\nExec=mpv %U\n");
    entry(
        root / "system", "mpv-helper.desktop", "Type=Application\nName=Helper\nNoDisplay=true\nMimeType=video/x-matroska;\nExec=mpv %U\n");

    auto film = root / "film.MKV";
    std::ofstream(film) << "matroska";
    EXPECT_EQ(media_players(film.string()),
        (std::vector<MediaPlayer> { { "mpv Media Player", "mpv.desktop" }, { "Videos", "org.gnome.Totem.desktop" } }));
    EXPECT_EQ(media_players(clip.string()), (std::vector<MediaPlayer> { { "mpv Media Player", "mpv.desktop" } }));
    std::ofstream(root / "notes.txt") << "notes";
    EXPECT_EQ(media_players((root / "notes.txt").string()), std::vector<MediaPlayer> {});
    // A path that names no file offers no player: the page says why instead.
    EXPECT_EQ(media_players((root / "gone.mkv").string()).error().rfind("no se pudo resolver", 0), 0u);
    EXPECT_EQ(media_players(root.string()).error(), "«" + fs::canonical(root).string() + "» no es un archivo");

    // The page names an entry by its id; it starts that entry's program, with the file only.
    auto refused = [&](const std::string& id) { return open_with_app({ "x", id, std::nullopt }, film.string()).error(); };
    EXPECT_EQ(refused("viewer.desktop"), "player-missing (name=x)");
    EXPECT_EQ(refused("io.github.celluloid_player.Celluloid.desktop"), "player-missing (name=x)");
    EXPECT_EQ(refused("../system/applications/mpv.desktop"), "player-missing (name=x)");
    EXPECT_EQ(open_with_app({ "x", "mpv.desktop", "/bin/sh" }, film.string()).error(), "player-missing (name=x)");
    EXPECT_FALSE(fs::exists(report));
    ASSERT_TRUE(open_with_app({ "Videos", "org.gnome.Totem.desktop", std::nullopt }, film.string()));
    EXPECT_EQ(wait_report(), "arg " + film.string() + "\n0\n1\n2\n3\n");
    fs::remove(report);
    ASSERT_TRUE(open_with_app({ "mpv Media Player", "mpv.desktop", std::nullopt }, film.string()));
    EXPECT_EQ(wait_report(), "arg " + film.string() + "\n0\n1\n2\n3\n");
}

} // namespace
} // namespace files
