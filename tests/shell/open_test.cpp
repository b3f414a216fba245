#include "platform/opener.h"
#include "shell/open.h"
#include "test_folders.h"

#include <gtest/gtest.h>

using shell_test::TempFolder;
using shell_test::write_file;
using Request = platform::RecordingOpener::Request;

namespace {

struct LinkCase {
    const char* name;
    std::string url;
    // What reaches the opener; nothing when the link is refused.
    std::optional<std::string> opened;
};

void expect_link_rule(tl::expected<void, std::string> (*open)(platform::Opener&, std::string_view), const std::vector<LinkCase>& cases,
    const std::string& refusal)
{
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        platform::RecordingOpener opener;
        auto result = open(opener, test.url);
        if (test.opened) {
            EXPECT_TRUE(result.has_value());
            EXPECT_EQ(opener.requests(), (std::vector<Request> { { "open", *test.opened } }));
        } else {
            EXPECT_EQ(result, tl::unexpected(refusal));
            EXPECT_TRUE(opener.requests().empty());
        }
    }
}

TEST(OpenLink, opens_only_lower_case_web_links_trimmed)
{
    expect_link_rule(shell::open_link,
        {
            { "https between blanks", "  https://example.org/a?b=1 \t\n", "https://example.org/a?b=1" },
            { "http", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/" },
            { "scheme alone passes the prefix rule", "http://", "http://" },
            { "unicode white space trimmed", "\u3000https://x.org\u00A0", "https://x.org" },
            { "capital scheme", "HTTPS://example.org", std::nullopt },
            { "mixed-case scheme", "Http://example.org", std::nullopt },
            { "ftp", "ftp://example.org", std::nullopt },
            { "file", "file:///etc/passwd", std::nullopt },
            { "javascript", "javascript:alert(1)", std::nullopt },
            { "an option for the opener", "--help", std::nullopt },
            { "empty", "", std::nullopt },
            { "prefix without slashes", "https:", std::nullopt },
            { "line break inside", "https://x.org/\nwindow main http://127.0.0.1:1/", std::nullopt },
            { "carriage return inside", "https://x.org/\ra", std::nullopt },
            { "tab inside", "https://x.org/a\tb", std::nullopt },
            { "escape character", "https://x.org/\x1b[2J", std::nullopt },
            { "delete", "https://x.org/\x7f", std::nullopt },
            { "C1 control", "https://x.org/\u0085a", std::nullopt },
            { "non-ASCII text", "https://x.org/año", "https://x.org/año" },
        },
        "Solo se abren links http(s).");
}

TEST(OpenLink, opener_failure_is_the_answer)
{
    platform::RecordingOpener opener;
    opener.fail_with("no handler");
    EXPECT_EQ(shell::open_link(opener, "https://example.org"), tl::unexpected(std::string("no handler")));
    EXPECT_EQ(shell::open_mailto(opener, "mailto:a@b.c"), tl::unexpected(std::string("no handler")));
}

TEST(OpenMailto, opens_only_lower_case_mailto_links)
{
    expect_link_rule(shell::open_mailto,
        {
            { "address", "mailto:ana@example.org", "mailto:ana@example.org" },
            { "between blanks", " mailto:ana@example.org?subject=Hola ", "mailto:ana@example.org?subject=Hola" },
            { "scheme alone", "mailto:", "mailto:" },
            { "capital scheme", "MAILTO:ana@example.org", std::nullopt },
            { "bare word", "mailto", std::nullopt },
            { "empty", "", std::nullopt },
            { "web link", "https://example.org", std::nullopt },
            { "line break in the body", "mailto:a@b.c?body=x\nwindow main http://127.0.0.1:1/", std::nullopt },
            { "nul", std::string("mailto:a@b.c\0x", 14), std::nullopt },
        },
        "Solo se abren enlaces mailto:.");
}

TEST(OpenSystemPane, always_refuses_with_the_pane_as_given)
{
    struct Case {
        std::string pane;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "icloud", "«icloud» no tiene panel en esta plataforma." },
        { "", "«» no tiene panel en esta plataforma." },
        { " ms-settings:network ", "« ms-settings:network » no tiene panel en esta plataforma." },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pane);
        EXPECT_EQ(shell::open_system_pane(test.pane), tl::unexpected(test.error));
    }
    EXPECT_EQ(shell::open_local_network_settings(), tl::unexpected(std::string("Solo macOS tiene el panel de Red local.")));
}

TEST(OpenLogFolder, creates_a_missing_folder_and_shows_it)
{
    TempFolder temp;
    auto folder = temp.path() / "com.example" / "logs";
    platform::RecordingOpener opener;

    ASSERT_TRUE(shell::open_log_folder(folder, opener).has_value());

    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(opener.requests(), (std::vector<Request> { { "reveal-folder", folder.string() } }));
}

TEST(OpenLogFolder, failures_pass_through_and_open_nothing_when_the_folder_cannot_exist)
{
    TempFolder temp;
    write_file(temp.path() / "plain", "not a folder");
    platform::RecordingOpener opener;
    EXPECT_FALSE(shell::open_log_folder(temp.path() / "plain" / "logs", opener).has_value());
    EXPECT_TRUE(opener.requests().empty());

    opener.fail_with("no file manager");
    EXPECT_EQ(shell::open_log_folder(temp.path() / "logs", opener), tl::unexpected(std::string("no file manager")));
}

TEST(ForceOnboarding, argument_or_variable_forces_it)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        bool forced;
    };
    const std::vector<Case> cases = {
        { "neither", { "/usr/bin/trovane", "--autostart" }, std::nullopt, false },
        { "the argument", { "/usr/bin/trovane", "--show-onboarding" }, std::nullopt, true },
        { "the program path itself", { "--show-onboarding" }, std::nullopt, true },
        { "argument in capitals", { "/usr/bin/trovane", "--Show-Onboarding" }, std::nullopt, false },
        { "argument with a value", { "/usr/bin/trovane", "--show-onboarding=1" }, std::nullopt, false },
        { "empty variable", { "/usr/bin/trovane" }, "", true },
        { "any variable value", { "/usr/bin/trovane" }, "0", true },
        { "variable not valid text", { "/usr/bin/trovane" }, "\xff\xfe", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(shell::force_onboarding(test.arguments, test.variable), test.forced);
    }
}

} // namespace
