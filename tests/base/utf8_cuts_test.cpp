#include "../shell/test_folders.h"
#include "alerts/alert.h"
#include "base/utf8.h"
#include "desktop/runner.h"
#include "lan/lan_placement.h"
#include "lan/lan_protocol.h"
#include "shell/deeplink_links.h"
#include "shell/logging.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string repeated(std::string_view piece, size_t count)
{
    std::string text;
    for (size_t index = 0; index < count; ++index)
        text += piece;
    return text;
}

TEST(Utf8Cuts, cuts_fall_between_characters)
{
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string text;
        size_t position;
        size_t cut;
    };
    const Case cases[] = {
        { "a" + euro + "b", 0, 0 },
        { "a" + euro + "b", 1, 1 },
        { "a" + euro + "b", 2, 1 },
        { "a" + euro + "b", 3, 1 },
        { "a" + euro + "b", 4, 4 },
        { "a" + euro + "b", 9, 5 },
        // Stray continuation bytes and a broken sequence are characters of their own.
        { "a\x80\x80\x80\x80", 3, 3 },
        { "\xE2\x28\xA1", 2, 2 },
        { "\xF0\x9F\x98\x80", 3, 0 },
    };
    for (const auto& [text, position, cut] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text) + " at " + std::to_string(position));
        EXPECT_EQ(base::utf8_cut_point(text, position), cut);
    }
    EXPECT_EQ(base::utf8_prefix("a" + euro + "b", 3), "a");
    EXPECT_EQ(base::utf8_first_characters("a" + euro + "b", 2), "a" + euro);
    EXPECT_EQ(base::utf8_last_characters("a" + euro + "b", 2), euro + "b");
    EXPECT_EQ(base::utf8_last_characters("ab", 5), "ab");
    EXPECT_EQ(base::utf8_character_count("a" + euro + "\x80"), 3u);
}

// Every place that cuts a text to a length, given a text whose cut falls
// inside a character, answers valid UTF-8.
TEST(Utf8Cuts, every_place_that_cuts_a_text_keeps_it_valid)
{
    const std::string e_acute = "\xC3\xA9";
    shell_test::TempFolder logs { "trovane-utf8-cuts-" };
    struct Case {
        const char* place;
        std::function<std::string()> cut;
    };
    const Case cases[] = {
        { "command output tail, by characters",
            [&] { return desktop::decode_output_tail(e_acute + std::string(desktop::OUTPUT_TAIL_CHARS, 'a'), false); } },
        { "command output tail, by bytes",
            [&] {
                desktop::OutputTail tail;
                tail.append("a" + repeated(e_acute, desktop::OUTPUT_TAIL_BYTES / 2));
                return desktop::decode_output_tail(tail.bytes(), tail.truncated());
            } },
        { "a program's output through run_process",
            [&] {
                desktop::RunReq request { "sh",
                    std::vector<std::string> { "-c", "printf '\\303\\251'; head -c 8000 /dev/zero | tr '\\0' a" }, std::nullopt,
                    std::nullopt };
                auto run = desktop::run_process(request);
                return run ? run->stdout_text : std::string("\xFF");
            } },
        { "alert texts", [&] { return alerts::clamp_text("a" + repeated(e_acute, 200), alerts::MAX_TITLE_BYTES); } },
        { "received file names", [&] { return lan::lan_sanitize_file_name("a" + repeated(e_acute, 150) + ".txt", "archivo"); } },
        { "peer names", [&] { return lan::lan_clean_peer_name(repeated(e_acute, 70)); } },
        { "links in log lines", [&] { return shell::link_for_log("qv-trovane://open/" + repeated(e_acute, 400)); } },
        { "recent log lines",
            [&] {
                std::ofstream(logs.path() / "trovane.log", std::ios::binary) << "a" << repeated(e_acute, shell::RECENT_LOG_BYTES);
                return shell::read_recent_log_lines(logs.path()).value_or("\xFF");
            } },
    };
    for (const auto& [place, cut] : cases) {
        SCOPED_TRACE(place);
        std::string text = cut();
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(base::is_valid_utf8(text)) << ::testing::PrintToString(text.substr(0, 8));
    }
}

} // namespace
