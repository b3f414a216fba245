/*
 * Checks the path from a built front end to embedded assets: a small site is written to a
 * temporary folder, collected into one compressed blob with a table of offsets, and decoded again
 * with Brotli to compare it with the input. The same collected result feeds the tests of the
 * written outputs and of the generated index source, while the inline hash tests run on HTML
 * snippets alone. The last test applies the decoding and hash checks to the tables the program
 * itself carries. Tests that touch the disk use fresh folders, removed when their owner goes out
 * of scope.
 */
#include "context/assets.h"
#include "context/embed.h"

#include <brotli/decode.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;

// Decodes a whole stream in one call, where size is the recorded decoded length. One byte too many
// still fits and shows in the returned length; two or more overflow the buffer, so the decoder
// fails and the marker text comes back, which then differs from the expected contents.
std::string decompress(std::string_view stream, size_t size)
{
    // One spare byte shows a stream that decodes to more than its recorded size.
    std::string out(size + 1, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes decoded.
    size_t decoded_size = out.size();
    auto status = BrotliDecoderDecompress(
        stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &decoded_size, reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS)
        return "<corrupt stream>";
    out.resize(decoded_size);
    return out;
}

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-embed-XXXXXX").string();
        // mkdtemp replaces the X's in place and returns a pointer to the same buffer, so the
        // pattern has to be a mutable string that outlives this statement.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    void write(const std::string& relative, std::string_view contents) const
    {
        fs::create_directories((m_path / relative).parent_path());
        // Opening truncates, so a second write of the same name replaces the file, which the
        // rewrite test relies on. The temporary stream is closed at the end of the statement.
        std::ofstream(m_path / relative, std::ios::binary) << contents;
    }

private:
    fs::path m_path;
};

// Holds an external script, an inline script, an inline style and a script inside a comment. Just
// the inline script and the style count towards the page's hashes, hence the two hashes expected
// below.
constexpr std::string_view INDEX_HTML = "<!doctype html><html><head>"
                                        "<script type=\"module\" crossorigin src=\"/assets/index-AbCd1234.js\"></script>"
                                        "<script>window.boot();</script>"
                                        "<style>body{margin:0}</style>"
                                        "<!-- <script>ignored()</script> -->"
                                        "</head><body></body></html>";
constexpr std::string_view SCRIPT = "export const answer = 42;";
constexpr std::string_view STYLE = "body{color:#123}";

class EmbedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dist.write("index.html", INDEX_HTML);
        m_dist.write("assets/index-AbCd1234.js", SCRIPT);
        m_dist.write("assets/index-EfGh5678.css", STYLE);
    }
    TemporaryFolder m_dist;
    TemporaryFolder m_out;
};

TEST_F(EmbedTest, every_file_round_trips_and_only_scripts_are_hashed)
{
    auto result = ctx::collect_assets(m_dist.path(), { .quality = 5 });
    ASSERT_TRUE(result) << result.error();
    const std::map<std::string, std::string_view> expected = {
        { "/index.html", INDEX_HTML },
        { "/assets/index-AbCd1234.js", SCRIPT },
        { "/assets/index-EfGh5678.css", STYLE },
    };
    ASSERT_EQ(result->files.size(), expected.size());
    std::vector<std::string> recomputed;
    std::vector<std::string> keys;
    for (const ctx::EmbeddedFile& file : result->files) {
        SCOPED_TRACE(file.key);
        keys.push_back(file.key);
        // Stops the test on an unknown key, since at() below would throw for it.
        ASSERT_TRUE(expected.contains(file.key));
        // The streams lie in one shared blob; offset and compressed_size cut out the one of this
        // file.
        std::string bytes = decompress(std::string_view(result->blob).substr(file.offset, file.compressed_size), file.size);
        EXPECT_EQ(bytes, expected.at(file.key));
        EXPECT_EQ(file.size, bytes.size());
        // Script hashes are taken over the decoded bytes, and collecting them in file order lets
        // the two lists be compared directly.
        if (file.key.ends_with(".js"))
            recomputed.push_back(ctx::csp_hash(bytes));
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(result->script_hashes, recomputed);
    // The recomputed list uses csp_hash on both sides, so this fixed value is what catches a
    // change in the hash itself. Editing SCRIPT means replacing it.
    EXPECT_EQ(result->script_hashes, std::vector<std::string> { "'sha256-jd1WpEeAUqrJNqnTHW7xZe45aMOUFW1usoVkOMI8uPE='" });
    ASSERT_EQ(result->page_hashes.size(), 1u);
    EXPECT_EQ(result->page_hashes.at("/index.html"),
        (std::vector<std::string> {
            "'sha256-SI8dlSUCO+M+afCRnWiufMCstUWoBoB5kevME2RAiIs='", "'sha256-IAdwN3biDCQ3brrgp1m8kBEsPQYyqfREKOEfeoREopc='" }));
}

TEST_F(EmbedTest, outputs_are_rewritten_only_when_they_change)
{
    auto first = ctx::collect_assets(m_dist.path(), { .quality = 5 });
    ASSERT_TRUE(first);
    auto written = ctx::write_outputs(*first, m_out.path());
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(written->blob_written);
    EXPECT_TRUE(written->index_written);

    // Collects the unchanged folder anew, so this also needs equal input to give equal bytes on
    // each run.
    auto again = ctx::write_outputs(*ctx::collect_assets(m_dist.path(), { .quality = 5 }), m_out.path());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->blob_written);
    EXPECT_FALSE(again->index_written);

    // The new text has the same name and length as the old one, so a comparison by key or size
    // would miss the change.
    m_dist.write("assets/index-AbCd1234.js", "export const answer = 43;");
    auto changed = ctx::write_outputs(*ctx::collect_assets(m_dist.path(), { .quality = 5 }), m_out.path());
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->blob_written);
    EXPECT_TRUE(changed->index_written);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_out.path()), fs::directory_iterator()), 2) << "no temporary left behind";
}

TEST(Embed, missing_or_empty_folder_gives_empty_tables)
{
    TemporaryFolder empty;
    // An absent folder counts as an empty one: both succeed with no files instead of failing.
    for (const fs::path& dist : { empty.path(), empty.path() / "absent" }) {
        SCOPED_TRACE(dist.string());
        auto result = ctx::collect_assets(dist);
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(result->files.empty());
        EXPECT_TRUE(result->blob.empty());
        EXPECT_TRUE(result->script_hashes.empty());
        EXPECT_NE(ctx::render_index_source(*result).find("std::array<Entry, 0> ENTRIES"), std::string::npos);
    }
}

TEST(Embed, keys_are_escaped_in_the_generated_source)
{
    ctx::EmbedResult result;
    result.files.push_back({ "/a\"b\\c?\n\xC3\xA9.txt", 0, 0, 0 });
    std::string source = ctx::render_index_source(result);
    // Each special byte becomes a three-digit octal escape: the quote, 34 in decimal, is 042, and
    // the byte 0xC3 is 303. An octal escape ends after three digits, so a digit that follows in
    // the name cannot be taken into it, as could happen with a hexadecimal one.
    EXPECT_NE(source.find(R"("/a\042b\134c\077\012\303\251.txt")"), std::string::npos) << source;
}

TEST(InlineHashes, hashes_inline_scripts_and_styles_only)
{
    const std::string boot = ctx::csp_hash("window.boot();");
    const std::string margin = ctx::csp_hash("body{margin:0}");
    // A src attribute in either case, even without a value, makes a script external. The text src>
    // inside a quoted data-x value neither does that nor ends the tag. Two equal styles give a
    // single hash, and the longer tag name scripts is not a script.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "<script src=\"/a.js\"></script>", {} },
        { "<script SRC=/a.js></script>", {} },
        { "<script src></script>", {} },
        { "<script>window.boot();</script>", { boot } },
        { "<SCRIPT type=\"module\">window.boot();</Script>", { boot } },
        { "<script data-x=\"src>\">window.boot();</script>", { boot } },
        { "<style>body{margin:0}</style><style media=print>body{margin:0}</style>", { margin } },
        { "<!-- <script>window.boot();</script> --><p>text</p>", {} },
        { "<scripts>window.boot();</scripts>", {} },
        { "<script></script>", { ctx::csp_hash("") } },
    };
    for (const auto& [html, hashes] : cases) {
        SCOPED_TRACE(html);
        EXPECT_EQ(ctx::inline_hashes(html), hashes);
    }
    // The cases above compare csp_hash with itself, so one fixed value is needed to pin its
    // algorithm and format.
    EXPECT_EQ(ctx::csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// Whatever front end this build embedded: every stream decodes to its size,
// and the script hashes are exactly those of the ".js" assets.
TEST(EmbeddedAssets, tables_agree_with_their_contents)
{
    host::AssetTables tables = ctx::embedded_asset_tables();
    // A multiset keeps repeats, so two scripts with equal contents must appear as two hashes, and
    // it ignores the order in which the assets are visited.
    std::multiset<std::string> recomputed;
    for (const auto& [key, asset] : tables.assets) {
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(key, asset.key);
        std::string bytes
            = decompress(std::string_view(reinterpret_cast<const char*>(asset.brotli.data()), asset.brotli.size()), asset.size);
        ASSERT_EQ(bytes.size(), asset.size);
        if (key.ends_with(".js"))
            recomputed.insert(ctx::csp_hash(bytes));
        if (key.ends_with(".html")) {
            // Looks for the page's entry alone, not for what it lists.
            EXPECT_EQ(tables.page_hashes.count(std::string(key)), 1u);
        }
    }
    EXPECT_TRUE(std::is_sorted(tables.script_hashes.begin(), tables.script_hashes.end()));
    EXPECT_EQ(std::multiset<std::string>(tables.script_hashes.begin(), tables.script_hashes.end()), recomputed);
}

} // namespace
