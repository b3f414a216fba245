#include "base/file_names.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(SanitizeFileName, stem_keeps_letters_digits_blank_dash_underscore)
{
    struct Case {
        std::string stem;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "Informe: Q1/Q2 (final)", "Informe_ Q1_Q2 _final_" },
        { "año-2026_ñ", "año-2026_ñ" },
        { "", "" },
        { "日本語 ٣", "日本語 ٣" },
        { "a.b😀", "a_b_" },
        { "tab\there", "tab_here" },
        // Each invalid byte is one replaced character.
        { "a\xFF"
          "b",
            "a_b" },
        { "x\xE2\x82", "x__" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stem);
        EXPECT_EQ(base::sanitize_file_stem(test.stem), test.expected);
    }
}

TEST(SanitizeFileName, extension_keeps_only_letters_and_digits)
{
    struct Case {
        std::string extension;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { ".tar.gz", "targz" },
        { "csv", "csv" },
        { "пдф", "пдф" },
        { "...!?", "" },
        { "m p-3_", "mp3" },
        { "\xFF"
          "txt",
            "txt" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.extension);
        EXPECT_EQ(base::sanitize_file_ext(test.extension), test.expected);
    }
}

TEST(PathComponents, components_follow_posix_rules)
{
    using List = std::vector<std::string>;
    struct Case {
        std::string path;
        List expected;
    };
    const std::vector<Case> cases = {
        { "/home/a/../b", { "/", "home", "a", "..", "b" } },
        { "a//b/", { "a", "b" } },
        { "./a/./b", { ".", "a", ".", "b" } },
        { "", {} },
        { "/", { "/" } },
        { "//x", { "/", "x" } },
        { "/año/x y", { "/", "año", "x y" } },
        { "C:\\Users\\a", { "C:\\Users\\a" } },
        { "a/\xFF/b", { "a" } },
        { "\xFF/a", {} },
        { "/\xFF", { "/" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        EXPECT_EQ(base::path_components(test.path), test.expected);
    }
}

} // namespace
