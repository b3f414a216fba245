/*
 * Checks the EXIF reader, the image size probe, the file details, the hasher and the text
 * statistics against figures from outside the code under test or worked out by hand. The first two
 * mostly take bytes straight from memory, while the others run on TempFolder, which gives each
 * test its own folder on disk. Binary input is built in layers: le16 and le32 make numbers, entry
 * makes a directory record from them, and jpeg_with_tiff wraps a finished block in JPEG markers. A
 * missing exiftool skips its test, but a missing coreutils tool fails the digest test.
 */
#include "../support/display.h"
#include "files/exif.h"
#include "files/file_info.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace files {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TROVANE_SOURCE_DIR) / "tests/files/fixtures";

// A file that cannot be opened yields an empty string, not an error, so a missing fixture shows up
// later as a failed assertion in the calling test.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// GoogleTest builds a fresh object for each test, so no files carry over from one to the next. The
// aliases further down reuse this class under other names, which gives each group its own suite
// name.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-files-XXXXXX").string();
        // mkdtemp replaces the six trailing X characters in place, so it needs the writable buffer
        // from data(). On failure ASSERT leaves SetUp before root is set; the test body is then
        // skipped, but TearDown still runs, with an empty root.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        // The error_code overloads report through this variable instead of throwing, so a failed
        // cleanup cannot hide the test's own result.
        std::error_code ignored;
        // Removing files needs write and search permission on their folder, so these are restored
        // on root first. A read-only file inside is no obstacle, because its own mode does not
        // matter for unlinking.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
    fs::path write(const std::string& name, std::string_view bytes)
    {
        fs::path path = root / name;
        // The explicit length keeps zero bytes in the content. The temporary stream is closed at
        // the end of this statement, so the bytes have left its buffer before the path is
        // returned. Writing the same name again replaces the old content.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path root;
};

// ---- EXIF ------------------------------------------------------------------

// Our reader against exiftool's own figures for the fixtures we make.
TEST(ExifSummary, matches_exiftool_on_the_fixture_photos)
{
    // With -n exiftool prints plain numbers instead of formatted text, and -j gives a JSON array
    // with one record per file, which makes the values directly comparable.
    auto output = test_support::run(
        { "exiftool", "-n", "-j", (FIXTURES / "photo-gps.jpg").string(), (FIXTURES / "nikon-big-endian.jpg").string() });
    if (!output)
        GTEST_SKIP() << "exiftool is not installed";
    auto records = nlohmann::json::parse(*output);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        SCOPED_TRACE(record["SourceFile"].get<std::string>());
        auto head = read_all(record["SourceFile"].get<std::string>());
        auto summary = read_exif_summary(head);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->iso, record["ISO"].get<uint32_t>());
        auto size = probe_image_size(head);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->first, record["ImageWidth"].get<uint32_t>());
        EXPECT_EQ(size->second, record["ImageHeight"].get<uint32_t>());
        // The records are const, and operator[] on a const JSON object requires the key to exist,
        // so optional tags are asked for with contains() first.
        if (record.contains("GPSLatitude")) {
            EXPECT_NEAR(*summary->gps_lat, record["GPSLatitude"].get<double>(), 1e-6);
            EXPECT_NEAR(*summary->gps_lon, record["GPSLongitude"].get<double>(), 1e-6);
        } else {
            EXPECT_FALSE(summary->gps_lat);
        }
        // A fraction with a zero denominator has no finite value, and exiftool may then give text
        // instead of a number. In that case the reader must leave the field empty.
        if (record["FNumber"].is_number() && std::isfinite(record["FNumber"].get<double>())) {
            EXPECT_DOUBLE_EQ(*summary->f_number, record["FNumber"].get<double>());
        } else {
            EXPECT_FALSE(summary->f_number);
        }
        if (record.contains("LensModel")) {
            EXPECT_EQ(summary->lens, record["LensModel"].get<std::string>());
        }
    }
}

TEST(ExifSummary, reads_the_fixture_fields_as_the_panel_shows_them)
{
    // The file's bytes are a temporary that dies at the end of this statement, so the summary has
    // to own its strings for the checks below to be valid.
    auto canon = read_exif_summary(read_all(FIXTURES / "photo-gps.jpg"));
    ASSERT_TRUE(canon);
    EXPECT_EQ(canon->camera, "Canon EOS R6");
    EXPECT_EQ(canon->taken, "2023-05-01 10:20:30");
    EXPECT_EQ(canon->exposure, "1/250");
    EXPECT_EQ(canon->focal_mm, 35.0);

    auto nikon = read_exif_summary(read_all(FIXTURES / "nikon-big-endian.jpg"));
    ASSERT_TRUE(nikon);
    // Blanks trimmed; a DateTimeOriginal without its time is not a date.
    EXPECT_EQ(nikon->camera, "NIKON CORPORATION NIKON D750");
    EXPECT_FALSE(nikon->taken);
    EXPECT_EQ(nikon->exposure, "2.5 s");
    EXPECT_FALSE(nikon->f_number);
    EXPECT_EQ(nikon->iso, 3200u);
}

TEST(ExifSummary, formats_exposure_times)
{
    struct Case {
        uint32_t numerator, denominator;
        std::optional<std::string> text;
    };
    // Times under a second become 1 over the rounded inverse: 3/10 gives 10/3 = 3.33, so 1/3, and
    // 2/3 gives 1.5, so 1/2. From one second up the value is decimal, as 10/4 = 2.5 s. A zero on
    // either side gives no text.
    for (auto [n, d, text] : std::vector<Case> { { 1, 250, "1/250" }, { 3, 10, "1/3" }, { 10, 4, "2.5 s" }, { 1, 1, "1 s" },
             { 0, 1, std::nullopt }, { 1, 0, std::nullopt }, { 30, 1, "30 s" }, { 1, 3, "1/3" }, { 2, 3, "1/2" } }) {
        SCOPED_TRACE(testing::Message() << n << "/" << d);
        EXPECT_EQ(format_exposure(n, d), text);
    }
    EXPECT_EQ(format_exif_datetime("2023:05:01 10:20:30"), "2023-05-01 10:20:30");
    EXPECT_EQ(format_exif_datetime("2023:05:01"), std::nullopt);
}

// A little-endian TIFF block in a JPEG head, for hostile layouts.
std::string jpeg_with_tiff(const std::string& tiff)
{
    // The length of 6 is needed because a plain literal would end at the first zero byte.
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker, and is stored high byte
    // first even though the TIFF data is little-endian. An 8-byte block gives 6 + 8 + 2 = 16,
    // stored as 00 10. It must fit 16 bits, so the block may hold at most 65527 bytes.
    uint16_t length = static_cast<uint16_t>(app1.size() + 2);
    std::string head = "\xFF\xD8\xFF\xE1";
    head += static_cast<char>(length >> 8);
    head += static_cast<char>(length & 0xFF);
    return head + app1 + "\xFF\xD9";
}

// Low byte first: 320 is 0x0140 and becomes 40 01.
std::string le16(uint16_t value)
{
    return { static_cast<char>(value & 0xFF), static_cast<char>(value >> 8) };
}
std::string le32(uint32_t value)
{
    return le16(static_cast<uint16_t>(value & 0xFFFF)) + le16(static_cast<uint16_t>(value >> 16));
}
// One 12-byte directory record. The last field holds the value itself if it fits in four bytes,
// otherwise an offset counted from the start of the TIFF block.
std::string entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    return le16(tag) + le16(type) + le32(count) + le32(value);
}

TEST(ExifSummary, survives_hostile_blocks)
{
    // These 8 bytes are the byte order mark, the magic number 42 and the offset of the first
    // directory. Offset 8 places that directory right behind the header.
    std::string header = "II" + le16(42) + le32(8);
    struct Case {
        const char* name;
        std::string tiff;
    };
    // Each case breaks one assumption. Offset 0xFFFFFFF0 plus 16, or count 0xFFFFFFFF plus offset
    // 8, wraps round in 32 bits and could pass a careless bounds check. The Exif pointer 8 leads
    // back to the directory holding it, which must not loop forever. The GPS pointer 26 is exact,
    // 8 + 2 + 12 + 4, so that directory is found, but its three rationals at 4000 lie outside the
    // data.
    std::vector<Case> cases {
        { "ifd0 beyond the data", header.substr(0, 4) + le32(0xFFFFFFF0) },
        { "make pointing far away", header + le16(1) + entry(271, 2, 100, 0x7FFFFFFF) + le32(0) },
        { "count overflowing 32 bits", header + le16(1) + entry(271, 2, 0xFFFFFFFF, 8) + le32(0) },
        { "exif directory pointing at itself", header + le16(1) + entry(34665, 4, 1, 8) + le32(0) },
        { "gps rationals cut off", header + le16(1) + entry(34853, 4, 1, 26) + le32(0) + le16(1) + entry(2, 5, 3, 4000) },
        { "a thousand entries claimed", header + le16(1000) + entry(271, 2, 1, 0x41) },
        { "wrong magic", "II" + le16(43) + le32(8) },
        { "truncated header", "II" + le16(42) },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto head = jpeg_with_tiff(each.tiff);
        auto summary = read_exif_summary(head);
        // Both outcomes are accepted, a partial summary or none. What matters is that no position
        // or date is made up.
        if (summary) {
            EXPECT_FALSE(summary->gps_lat);
            EXPECT_FALSE(summary->taken);
        }
        // Every prefix of the head too: a file cut anywhere.
        for (size_t cut = 0; cut < head.size(); ++cut)
            (void)read_exif_summary(std::string_view(head).substr(0, cut));
    }
    // All 1000 records are really present here, unlike the case above, so the 512 expected below
    // comes from the reader's cap and not from running out of data.
    std::string many = header + le16(1000);
    for (int i = 0; i < 1000; ++i)
        many += entry(1, 3, 1, 0);
    EXPECT_EQ(read_ifd(many, 8, ByteOrder::Little).size(), 512u);
}

// ---- image sizes -----------------------------------------------------------

TEST(ProbeImageSize, reads_each_format_from_its_bytes)
{
    // Fills the rest with zeros up to size, which must be at least the number of values because
    // the index is not checked.
    auto bytes = [](std::initializer_list<int> values, size_t size) {
        std::string text(size, '\0');
        size_t i = 0;
        for (int value : values)
            text[i++] = static_cast<char>(value);
        return text;
    };
    // Width and height are big-endian at offsets 16 and 20, so 0, 0, 1, 0 is 256. The 24 bytes end
    // exactly where the height does.
    std::string png = bytes({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 0, 200 }, 24);
    // The height takes bytes 8 and 9, so nine bytes cut it in half and no size may be reported.
    std::string gif9 = "GIF89a" + std::string("\x10\x00", 2) + std::string(1, '\0');
    std::string bmp = bytes({ 'B', 'M' }, 26);
    bmp.replace(18, 4, le32(800));
    // BMP height is signed, and a negative one means rows run from top to bottom. The size must
    // come out as 600, not as the huge unsigned number that -600 turns into.
    bmp.replace(22, 4, le32(static_cast<uint32_t>(-600)));
    // The top two bits of each lossy dimension are a scale, not size. 0x4000 sets one of them, and
    // masking to 14 bits must leave 320.
    std::string lossy = "RIFF" + le32(0) + "WEBPVP8 " + std::string(10, '\0') + le16(0x4000 | 320) + le16(240) + "\0\0";
    // After the 0x2F signature, width minus one sits in the low 14 bits and height minus one in
    // the next 14, so 99 and 49 stand for 100 by 50.
    std::string lossless = "RIFF" + le32(0) + "WEBPVP8L" + std::string(4, '\0') + "\x2F" + le32((99u) | (49u << 14)) + std::string(5, '\0');
    // Here each dimension minus one takes three bytes, low byte first: 3F 01 00 is 319, giving
    // 320, and EF 00 00 is 239, giving 240.
    std::string extended = "RIFF" + le32(0) + "WEBPVP8X" + std::string(8, '\0') + std::string("\x3F\x01\x00\xEF\x00\x00", 6);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<uint32_t, uint32_t>> size;
    };
    std::vector<Case> cases {
        { "png", png, std::pair { 256u, 200u } },
        { "gif of nine bytes", gif9, std::nullopt },
        { "bmp stored top-down", bmp, std::pair { 800u, 600u } },
        { "lossy webp keeps 14 bits, no +1", lossy, std::pair { 320u, 240u } },
        { "lossless webp adds 1", lossless, std::pair { 100u, 50u } },
        { "extended webp adds 1", extended, std::pair { 320u, 240u } },
        { "jpeg fixture", read_all(FIXTURES / "photo-gps.jpg"), std::pair { 640u, 480u } },
        { "jpeg without a frame header", std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8) + std::string(8, '\0'), std::nullopt },
        { "random bytes", std::string(64, 'x'), std::nullopt },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(probe_image_size(each.bytes), each.size);
    }
}

// ---- file_info -------------------------------------------------------------

using FileInfo = TempFolder;

TEST_F(FileInfo, agrees_with_stat_for_files_and_folders)
{
    auto report = write("report.TAR.GZ", "12345");
    fs::create_directory(root / "photos.jpg");
    write(".gitignore", "x");
    write("notes.", "y");
    struct Case {
        fs::path path;
        std::string name, extension;
        bool is_dir;
    };
    // The extension is the last one only, in lower case. A folder has none whatever its name, nor
    // does a name whose only dot comes first or last.
    for (const auto& each : std::vector<Case> { { report, "report.TAR.GZ", "gz", false }, { root / "photos.jpg", "photos.jpg", "", true },
             { root / ".gitignore", ".gitignore", "", false }, { root / "notes.", "notes.", "", false } }) {
        SCOPED_TRACE(each.path.string());
        // Folders are passed with a trailing slash, which must not end up in the name or leave it
        // empty. Contents are requested too, so the folder named like a photo must still yield no
        // width or EXIF.
        auto info = file_info(each.path.string() + (each.is_dir ? "/" : ""), true);
        ASSERT_TRUE(info) << info.error();
        struct stat expected { };
        ASSERT_EQ(::stat(each.path.c_str(), &expected), 0);
        EXPECT_EQ(info->name, each.name);
        EXPECT_EQ(info->parent, root.string());
        EXPECT_EQ(info->extension, each.extension);
        EXPECT_EQ(info->is_dir, each.is_dir);
        // stat gives folders a size of their own, depending on the file system, so zero is
        // expected for them instead.
        EXPECT_EQ(info->size, each.is_dir ? 0u : static_cast<uint64_t>(expected.st_size));
        // Integer division drops the part below a millisecond, so 1999999 ns counts as 1 ms.
        EXPECT_EQ(info->modified_ms, static_cast<uint64_t>(expected.st_mtim.tv_sec) * 1000 + expected.st_mtim.tv_nsec / 1000000);
        EXPECT_FALSE(info->width);
        EXPECT_FALSE(info->exif);
    }
}

TEST_F(FileInfo, names_roots_and_parents)
{
    struct Case {
        const char* path;
        const char* name;
        const char* parent;
    };
    // The answer comes from the text of the path, so none of these has to exist. A trailing slash
    // or "/." is dropped, but "/a/.." does not end in a real name and is shown whole.
    for (auto [path, name, parent] : std::vector<Case> { { "/", "/", "" }, { "/a/b/", "b", "/a" }, { "/a/b/.", "b", "/a" },
             { "/a", "a", "/" }, { "rel", "rel", "" }, { "/a/..", "/a/..", "/a" } }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(name_and_parent(path), (std::pair<std::string, std::string> { name, parent }));
    }
}

TEST_F(FileInfo, fails_with_the_texts_the_panel_shows)
{
    EXPECT_EQ(file_info("   ", false).error(), "Ruta vacía.");
    auto missing = (root / "missing.txt").string();
    EXPECT_EQ(file_info(missing, false).error(), "No existe la ruta: " + missing);
    ::setenv("HOME", root.c_str(), 1);
    // HOME now points at the test folder, so "~" must resolve to root. The failure text below has
    // to show the expanded path, not what was typed.
    auto home = file_info("~", false);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->path, root.string());
    EXPECT_EQ(file_info("~/missing", false).error(), "No existe la ruta: " + root.string() + "/missing");
}

TEST_F(FileInfo, reads_image_contents_only_on_request_and_by_their_bytes)
{
    auto photo = write("photo.jpg", read_all(FIXTURES / "photo-gps.jpg"));
    // PNG numbers are big-endian while le32 writes the low byte first, so 0x10000000 lands as 00
    // 00 00 10 and reads as 16. The content must win over the .jpg name, which also means no EXIF.
    auto png_named_jpg
        = write("fake.jpg", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8, '\0') + le32(0x10000000) + le32(0x20000000));
    EXPECT_FALSE(file_info(photo.string(), false)->exif);
    auto read = file_info(photo.string(), true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 640u);
    ASSERT_TRUE(read->exif);
    EXPECT_NEAR(*read->exif->gps_lat, -34.6037, 1e-4);
    auto png = file_info(png_named_jpg.string(), true);
    EXPECT_EQ(png->width, 16u);
    EXPECT_FALSE(png->exif);
}

TEST_F(FileInfo, reports_old_times_as_null_and_the_owner_write_bit)
{
    auto old = write("old.txt", "x");
    // One day before 1970. The milliseconds are compared as unsigned values elsewhere, where a
    // negative time would turn into a huge one, so both fields must be empty. The first element is
    // the access time, the second the modification time.
    timeval times[2] = { { -86400, 0 }, { -86400, 0 } };
    ASSERT_EQ(::utimes(old.c_str(), times), 0);
    // Only the mode bit is changed. Root can write to such a file anyway, so asking the system for
    // write access would give another answer under that account.
    fs::permissions(old, fs::perms::owner_write, fs::perm_options::remove);
    auto info = file_info(old.string(), false);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->modified_ms);
    EXPECT_FALSE(info->accessed_ms);
    EXPECT_TRUE(info->read_only);
}

TEST_F(FileInfo, does_not_wait_on_a_fifo_named_like_an_image)
{
    auto fifo = root / "pipe.jpg";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // If file_info opened it that way because of its name, this test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto info = file_info(fifo.string(), true);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->width);
}

// ---- hashes ----------------------------------------------------------------

using FileHashesTest = TempFolder;

TEST_F(FileHashesTest, equal_the_coreutils_digests)
{
    std::string block(HASH_BLOCK, '\0');
    // 7919 is odd, so its multiples run through all 256 byte values before repeating: 0, 239, 222
    // and so on. Swapped or skipped bytes within a block therefore change the digest, which a
    // constant fill would not reveal.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7919) & 0xFF);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The sizes cover no data at all, an end of file exactly on a block boundary, and a short last
    // block after full ones.
    for (const auto& each :
        std::vector<Case> { { "empty", "" }, { "one block", block }, { "three blocks and a bit", block + block + block + "tail" } }) {
        SCOPED_TRACE(each.name);
        auto path = write(each.name, each.bytes);
        auto hashes = hash_file_blocking(path.string());
        ASSERT_TRUE(hashes) << hashes.error();
        EXPECT_EQ(hashes->bytes, each.bytes.size());
        for (auto [tool, digest] : { std::pair { "md5sum", hashes->md5 }, std::pair { "sha1sum", hashes->sha1 },
                 std::pair { "sha256sum", hashes->sha256 }, std::pair { "sha512sum", hashes->sha512 } }) {
            auto output = test_support::run({ tool, path.string() });
            ASSERT_TRUE(output) << tool;
            // The tools print the digest, blanks and then the file name, so everything before the
            // first blank is the digest.
            EXPECT_EQ(output->substr(0, output->find(' ')), digest) << tool;
        }
    }
}

TEST_F(FileHashesTest, refuses_folders_special_files_and_missing_ones)
{
    EXPECT_EQ(hash_file_blocking(root.string()).error(), "Es una carpeta: no se puede hashear.");
    auto fifo = root / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(hash_file_blocking(fifo.string()).error().starts_with("No se pudo abrir: no es un archivo común"));
    // This device never reaches an end of file, so it has to be refused before reading starts.
    EXPECT_TRUE(hash_file_blocking("/dev/zero").error().starts_with("No se pudo abrir: "));
    EXPECT_EQ(hash_file_blocking((root / "gone").string()).error(), "No se pudo abrir: No such file or directory (os error 2)");
    EXPECT_TRUE(hash_file_blocking("").error().starts_with("No se pudo abrir: "));
}

TEST_F(FileHashesTest, reports_progress_and_stops_when_asked)
{
    auto path = write("big", std::string(HASH_BLOCK * 3, 'a'));
    std::vector<uint64_t> seen;
    // The callback receives the running total of bytes and returns whether to go on. It returns
    // true after the first block and false after the second, so the third of the three blocks must
    // never be reported.
    auto stopped = hash_file(path.string(), [&](uint64_t bytes) {
        seen.push_back(bytes);
        return seen.size() < 2;
    });
    EXPECT_EQ(stopped.error(), HASH_CANCELLED);
    EXPECT_EQ(seen, (std::vector<uint64_t> { HASH_BLOCK, 2 * HASH_BLOCK }));
}

// ---- text statistics -------------------------------------------------------

using TextStatsTest = TempFolder;

TEST_F(TextStatsTest, counts_lines_and_endings_of_tricky_texts)
{
    // The CR becomes the last byte of the first chunk and the LF the first of the next. Counted
    // apart they would make an extra line and a mixed ending.
    std::string split(TEXT_CHUNK - 1, 'a');
    split += "\r\nb";
    // Only the first byte of the two-byte character falls within the first TEXT_SNIFF bytes. The
    // expected result is "other", although the whole text is valid UTF-8.
    std::string utf8_across_sniff(TEXT_SNIFF - 1, 'a');
    utf8_across_sniff += "\xC3\xA9 fin\n";
    struct Case {
        const char* name;
        std::string bytes;
        TextStats expected;
    };
    // The expected values are positional, so their order must follow TextStats. An unfinished last
    // line counts, two kinds of ending make "mixed", and UTF-16 or binary content has no line
    // count. Zeros in every second byte mean UTF-16, while a single one among 100 bytes means
    // binary. The Latin-1 literal is split because the "a" after \xF1 would otherwise be read as
    // another hex digit.
    std::vector<Case> cases {
        { "empty", "", { "utf8", false, 0, "none", false, 0, false } },
        { "one line without a break", "hola", { "utf8", false, 1, "none", false, 4, false } },
        { "crlf only", "a\r\nb\r\n", { "utf8", false, 2, "crlf", true, 6, false } },
        { "ending in a lone cr", "a\nb\r", { "utf8", false, 2, "mixed", true, 4, false } },
        { "two crs", "\r\r", { "utf8", false, 2, "cr", true, 2, false } },
        { "lf and one crlf", "a\nb\nc\r\n", { "utf8", false, 3, "mixed", true, 7, false } },
        { "crlf split across chunks", split, { "utf8", false, 2, "crlf", false, split.size(), false } },
        { "utf-16 le without bom", std::string("h\0o\0l\0a\0", 8), { "utf16le", false, std::nullopt, "none", false, 8, false } },
        { "bom ff fe", std::string("\xFF\xFE\0\0\0", 5), { "utf16le", true, std::nullopt, "none", false, 5, false } },
        { "utf-8 with bom", "\xEF\xBB\xBFx\n", { "utf8", true, 1, "lf", true, 5, false } },
        { "one zero byte", std::string(50, 'a') + '\0' + std::string(49, 'b'),
            { "binary", false, std::nullopt, "none", false, 100, false } },
        { "latin-1",
            "ma\xF1"
            "ana\n",
            { "other", false, 1, "lf", true, 7, false } },
        { "cut bom", "\xEF\xBB", { "other", false, 1, "none", false, 2, false } },
        { "character across the sniff", utf8_across_sniff, { "other", false, 1, "lf", true, utf8_across_sniff.size(), false } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto path = write("text", each.bytes);
        auto stats = text_stats_blocking(path.string());
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ(*stats, each.expected);
    }
}

TEST_F(TextStatsTest, refuses_folders_and_special_files)
{
    EXPECT_EQ(text_stats_blocking(root.string()).error(), "Es una carpeta.");
    auto fifo = root / "pipe";
    // No writer ever opens this pipe, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(text_stats_blocking(fifo.string()).error().starts_with("No se pudo abrir: "));
    EXPECT_TRUE(text_stats_blocking((root / "gone").string()).error().starts_with("No se pudo abrir: "));
}

} // namespace
} // namespace files
