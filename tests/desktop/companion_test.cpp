/*
 * Checks how a companion action is found and run around the popover, and how the saved permission
 * for scripts is read. A Recorder supplies the host callbacks, and most of them append a line to
 * one list, so comparing that list proves both the calls and their order. The app and action come
 * from find_companion_action and go to run_companion_action_run together with that host. The
 * scripts test stands apart and reads a store file in a temporary folder.
 */
#include "../shell/test_folders.h"
#include "desktop/actions_settings.h"
#include "desktop/companion.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace desktop {
namespace {

namespace fs = std::filesystem;

TEST(CompanionLookup, matches_bundle_and_action_byte_for_byte)
{
    EXPECT_TRUE(find_companion_action("com.quorvantel.glimpsel", "ocr"));
    EXPECT_EQ(
        find_companion_action("com.quorvantel.Glimpsel", "ocr").error(), "«com.quorvantel.Glimpsel» no es una app companion conocida");
    // The leading blank is neither trimmed nor hidden: the message quotes the id as it was given.
    EXPECT_EQ(
        find_companion_action(" com.quorvantel.glimpsel", "ocr").error(), "« com.quorvantel.glimpsel» no es una app companion conocida");
    // Once the bundle is known, the message uses the app's display name instead of its id.
    EXPECT_EQ(find_companion_action("com.quorvantel.glimpsel", "OCR").error(), "«Quorvantel Glimpsel» no tiene la acción «OCR»");
}

// A companion host that records what the run did to the popover.
struct Recorder {
    std::vector<std::string> steps;
    // What hide_popover answers. Hiding and showing do not change it.
    bool on_screen = true;
    // What resolve answers; no value stands for an app that is not installed.
    std::optional<std::string> program = "/opt/glimpsel/glimpsel";
    tl::expected<RunResult, std::string> outcome = RunResult { true, 0, "text on screen\n", "", false };

    // The callbacks hold a pointer to this Recorder, so it must outlive the host and stay where it
    // is. Fields changed later are still seen by a host made earlier.
    CompanionHost host()
    {
        CompanionHost companion;
        companion.resolve = [this](std::string_view, std::string_view) { return program; };
        companion.hide_popover = [this] {
            steps.push_back(on_screen ? "hide" : "hide: not shown");
            // The answer tells the run whether there is a popover to wait for and bring back.
            return on_screen;
        };
        companion.show_popover = [this] { steps.push_back("show"); };
        companion.pause = [this](uint64_t ms) { steps.push_back("pause " + std::to_string(ms)); };
        companion.run = [this](const RunReq& request) {
            std::string line = "run " + request.program;
            for (const auto& argument : request.args.value_or(std::vector<std::string> {}))
                line += " " + argument;
            // Unset fields print as "?" and 0, so a request that lacks its folder or time limit
            // shows up as a different line.
            line += " in " + request.cwd.value_or("?") + " for " + std::to_string(request.timeout_ms.value_or(0));
            steps.push_back(line);
            return outcome;
        };
        return companion;
    }
};

TEST(CompanionRun, popover_goes_away_for_the_run_and_comes_back)
{
    auto found = find_companion_action("com.quorvantel.glimpsel", "ocr");
    ASSERT_TRUE(found);
    struct Case {
        const char* what;
        bool on_screen;
        tl::expected<RunResult, std::string> outcome;
        tl::expected<std::string, std::string> answer;
    };
    // Success returns standard output untouched, with its newline. A failure returns its error
    // output trimmed, and when only blanks are left, a message with the exit code. A time-out has
    // no code and gets its own message, while a start failure passes through unchanged.
    const std::vector<Case> cases {
        { "success", true, RunResult { true, 0, "text on screen\n", "", false }, std::string("text on screen\n") },
        { "a failure with its error", true, RunResult { false, 2, "", "  error\n", false }, tl::unexpected(std::string("error")) },
        { "a silent failure", true, RunResult { false, 2, "", " \n", false },
            tl::unexpected(std::string("«Quorvantel Glimpsel» falló (código 2)")) },
        { "a time-out", true, RunResult { false, std::nullopt, "", "", true },
            tl::unexpected(std::string("«Quorvantel Glimpsel» no respondió a tiempo")) },
        { "a start failure", true, tl::unexpected(std::string("no se pudo ejecutar «x»: gone")),
            tl::unexpected(std::string("no se pudo ejecutar «x»: gone")) },
        { "a popover away stays away", false, RunResult { true, 0, "", "", false }, std::string() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        recorder.on_screen = c.on_screen;
        recorder.outcome = c.outcome;
        EXPECT_EQ(run_companion_action_run(recorder.host(), *found->app, *found->action), c.answer);
        // The working folder is the program's parent, and the time limit is 20000 ms.
        const std::string run = "run /opt/glimpsel/glimpsel capture --ocr in /opt/glimpsel for 20000";
        // The popover returns after failures too. One that was not on screen is not waited for and
        // must not appear afterwards.
        if (c.on_screen)
            EXPECT_EQ(recorder.steps, (std::vector<std::string> { "hide", "pause 350", run, "show" }));
        else
            EXPECT_EQ(recorder.steps, (std::vector<std::string> { "hide: not shown", run }));
    }
}

// Installed through a desktop entry, the companion runs in its program's
// folder, not in the entries' folder.
TEST(CompanionRun, runs_in_the_folder_of_the_entrys_program)
{
    auto found = find_companion_action("com.quorvantel.glimpsel", "ocr");
    ASSERT_TRUE(found);
    shell_test::TempFolder root("trovane-companion-");
    auto bin = root.path() / "bin";
    auto entries = root.path() / "applications";
    fs::create_directories(bin);
    fs::create_directories(entries);
    std::ofstream(bin / "glimpsel-test") << "#!/bin/sh\n";
    fs::permissions(bin / "glimpsel-test", fs::perms::owner_all);
    // With PATH cut down to this folder, the bare name in the second case can be found nowhere
    // else.
    shell_test::ScopedEnv path("PATH", bin.string());
    struct Case {
        const char* exec;
        std::string run;
    };
    // The "%U" field code is dropped, and the entry's own arguments come before the action's. A
    // bare name is run as written, yet its folder is the one where PATH finds it.
    const std::vector<Case> cases {
        { "/opt/glimpsel/bin/glimpsel --quiet %U", "run /opt/glimpsel/bin/glimpsel --quiet capture --ocr in /opt/glimpsel/bin for 20000" },
        { "glimpsel-test", "run glimpsel-test capture --ocr in " + bin.string() + " for 20000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        auto entry = entries / "com.quorvantel.glimpsel.desktop";
        // Opening the file truncates it, so the second case does not see the first one's Exec
        // line.
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Quorvantel Glimpsel\nExec=" << c.exec << "\n";
        Recorder recorder;
        // The host answers with the entry itself, so the program has to be taken from its Exec
        // line.
        recorder.program = entry.string();
        EXPECT_TRUE(run_companion_action_run(recorder.host(), *found->app, *found->action));
        EXPECT_EQ(recorder.steps, (std::vector<std::string> { "hide", "pause 350", c.run, "show" }));
    }
}

TEST(CompanionRun, not_installed_touches_nothing)
{
    auto found = find_companion_action("com.quorvantel.glimpsel", "ocr");
    Recorder recorder;
    recorder.program = std::nullopt;
    EXPECT_EQ(run_companion_action_run(recorder.host(), *found->app, *found->action).error(), "«Quorvantel Glimpsel» no está instalada");
    // The refusal comes before the popover is hidden.
    EXPECT_TRUE(recorder.steps.empty());

    auto host = recorder.host();
    // Takes over when the program is missing, and goes through the same hide, pause and show as a
    // run.
    host.system_ocr = [&recorder]() -> std::optional<tl::expected<std::string, std::string>> {
        recorder.steps.push_back("system ocr");
        return std::string("read by tesseract");
    };
    EXPECT_EQ(run_companion_action_run(host, *found->app, *found->action), std::string("read by tesseract"));
    EXPECT_EQ(recorder.steps, (std::vector<std::string> { "hide", "pause 350", "system ocr", "show" }));
}

TEST(ScriptsSetting, only_a_saved_true_allows_scripts)
{
    std::string pattern = (fs::temp_directory_path() / "trovane-actions-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path folder(pattern);
    // The value must be a JSON true under "data". The string "true", a key at the top level and
    // unreadable text all count as not allowed.
    const std::vector<std::pair<std::string, bool>> cases {
        { R"({"data":{"version":1,"allowScripts":true}})", true },
        { R"({"data":{"allowScripts":false}})", false },
        { R"({"data":{"allowScripts":"true"}})", false },
        { R"({"allowScripts":true})", false },
        { "not json", false },
    };
    EXPECT_FALSE(scripts_allowed(folder)) << "no store file";
    for (const auto& [text, allowed] : cases) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of the statement, so the text is complete before
        // it is read.
        std::ofstream(folder / "actions.json") << text;
        EXPECT_EQ(scripts_allowed(folder), allowed);
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace desktop
