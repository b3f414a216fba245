#include "files/media.h"
#include "host/asset_scope.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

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

TEST_F(MediaScope, opens_with_a_player_or_says_why_not)
{
    AppRef missing_player { "no-such-player-here", std::nullopt, std::nullopt };
    EXPECT_EQ(open_with_app(missing_player, clip.string()).error(), "«no-such-player-here» no está instalado");
    EXPECT_EQ(
        open_with_app(missing_player, (root / "gone.mp4").string()).error(), "el archivo ya no está: " + (root / "gone.mp4").string());
    // `true` takes the file as its one argument and ends at once.
    AppRef player { "True", std::nullopt, std::nullopt };
    EXPECT_TRUE(open_with_app(player, clip.string()));
    AppRef broken { "Broken", std::nullopt, (root / "secret.txt").string() };
    EXPECT_TRUE(open_with_app(broken, clip.string()).error().starts_with("no se pudo abrir con «Broken»: "));
}

} // namespace
} // namespace files
