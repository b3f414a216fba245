#include "files/folder_listing.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace files {
namespace {

namespace fs = std::filesystem;

class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-listing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    // A file whose last write is `seconds` after the epoch.
    void file(const std::string& name, long seconds, size_t size = 1)
    {
        std::ofstream(root / name) << std::string(size, 'x');
        timeval times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(::utimes((root / name).c_str(), times), 0);
    }
    std::vector<std::string> names(const FolderListing& listing)
    {
        std::vector<std::string> found;
        for (const auto& entry : listing.entries)
            found.push_back(entry.name);
        return found;
    }
    fs::path root;
};

TEST_F(FolderListingTest, lists_files_newest_first_with_hidden_ones_and_without_links_or_folders)
{
    file("old.txt", 1000);
    file("New.JPG", 3000, 7);
    file("b-same.png", 2000);
    file("a-same.png", 2000);
    file(".hidden", 1500);
    file("before-1970.md", -100);
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "old.txt", root / "link.txt");
    fs::create_directory_symlink(root / "folder", root / "folder-link");

    auto listing = list_folder_entries(root.string(), {}, 50);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(
        names(*listing), (std::vector<std::string> { "New.JPG", "a-same.png", "b-same.png", ".hidden", "old.txt", "before-1970.md" }));
    EXPECT_EQ(listing->total, 6u);
    EXPECT_FALSE(listing->truncated);
    const auto& newest = listing->entries.front();
    EXPECT_EQ(newest.path, (root / "New.JPG").string());
    EXPECT_EQ(newest.size, 7u);
    EXPECT_EQ(newest.extension, "jpg");
    EXPECT_EQ(newest.modified_ms, 3000000u);
    EXPECT_FALSE(listing->entries.back().modified_ms);
}

TEST_F(FolderListingTest, filters_by_extension_and_cuts_at_the_limit)
{
    file("a.jpg", 10);
    file("b.JPG", 20);
    file("c.png", 30);
    file("d.txt", 40);
    file(".gitignore", 50);
    auto filter = normalize_extensions(std::vector<std::string> { " .JPG ", "png", ".", "" });
    EXPECT_EQ(filter, (std::vector<std::string> { "jpg", "png" }));
    auto listing = list_folder_entries(root.string(), filter, 2);
    ASSERT_TRUE(listing);
    EXPECT_EQ(names(*listing), (std::vector<std::string> { "c.png", "b.JPG" }));
    EXPECT_EQ(listing->total, 3u);
    EXPECT_TRUE(normalize_extensions(std::vector<std::string> { ".", " " }).empty());
    EXPECT_EQ(listing_limit(std::nullopt), 50u);
    EXPECT_EQ(listing_limit(0), 1u);
    EXPECT_EQ(listing_limit(1000), 500u);
}

TEST_F(FolderListingTest, stops_at_the_entry_cap)
{
    for (int i = 0; i < 5; ++i)
        file(std::to_string(i) + ".f", 100 + i);
    auto exact = list_folder_entries(root.string(), {}, 50, 5);
    EXPECT_FALSE(exact->truncated);
    EXPECT_EQ(exact->total, 5u);
    auto cut = list_folder_entries(root.string(), {}, 50, 4);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->total, 4u);
}

TEST_F(FolderListingTest, fails_with_the_texts_of_the_command)
{
    file("a.txt", 10);
    auto missing = (root / "missing").string();
    EXPECT_EQ(list_folder_entries(missing, {}, 50).error(), "No existe la carpeta: " + missing);
    auto plain = (root / "a.txt").string();
    EXPECT_EQ(list_folder_entries(plain, {}, 50).error(), "No es una carpeta: " + plain);
    EXPECT_EQ(resolve_listing_path("  ").error(), "Ruta vacía.");
    fs::create_directory_symlink(root, root / "self");
    EXPECT_TRUE(list_folder_entries((root / "self").string(), {}, 50));
}

TEST_F(FolderListingTest, opens_only_documents_images_and_media)
{
    for (const char* name : { "Report.PDF", "clip.mkv", "run.exe", "page.html", ".env", "plain" })
        file(name, 10);
    fs::create_directory(root / "docs.pdf");
    struct Case {
        std::string path;
        std::string outcome;
    };
    for (const auto& [path, outcome] : std::vector<Case> {
             { "Report.PDF", "" },
             { "clip.mkv", "" },
             { "run.exe", "No se puede abrir un archivo «exe» desde acá: sólo documentos e imágenes." },
             { "page.html", "No se puede abrir un archivo «html» desde acá: sólo documentos e imágenes." },
             { ".env", "No se puede abrir un archivo «» desde acá: sólo documentos e imágenes." },
             { "plain", "No se puede abrir un archivo «» desde acá: sólo documentos e imágenes." },
             { "docs.pdf", "Sólo se puede abrir un archivo, no una carpeta." },
             { "gone.pdf", "No existe la ruta: " + (root / "gone.pdf").string() },
         }) {
        SCOPED_TRACE(path);
        auto opened = openable_document((root / path).string());
        EXPECT_EQ(opened ? "" : opened.error(), outcome);
    }
    EXPECT_EQ(openable_document(" ").error(), "Ruta vacía.");
}

} // namespace
} // namespace files
