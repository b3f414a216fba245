/*
 * Runs real child processes and checks their results, their time limits and how much of their
 * output is kept. Output bytes pass through an OutputTail, which keeps the newest, and
 * decode_output_tail turns those into text with a mark where the start was lost. The first tests
 * feed these two by hand; the rest go through run_process and compare its RunResult. Where a
 * process outlives the shell, the script writes its pid to a file and the test looks it up in
 * /proc.
 */
#include "desktop/runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// The mark stands in front because the beginning is the part that is lost.
std::string mark(std::string text)
{
    return std::string(TRUNCATION_MARK) + text;
}

TEST(RunnerOutput, tails_keep_the_newest_characters)
{
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::string bytes;
        // Says that bytes were lost before decoding. Decoding adds the mark for that, or for a cut
        // of its own.
        bool truncated;
        std::string text;
    };
    // In the last case 8000 x's and one euro sign make 8001 characters, so one x goes and 7999
    // stay with the sign, whose three bytes count as one. Stray continuation bytes at the start of
    // a cut ring are dropped silently, while an invalid byte in whole output becomes U+FFFD.
    const std::vector<Case> cases {
        { "8000 characters whole", std::string(8000, 'a'), false, std::string(8000, 'a') },
        { "8001 characters cut", "b" + std::string(8000, 'a'), false, mark(std::string(8000, 'a')) },
        { "a cut ring is marked", "abc", true, mark("abc") },
        { "an empty cut ring is empty", "", true, "" },
        { "the rest of a cut character is dropped", "\x82\xAC" + euro, true, mark(euro) },
        { "other encodings show replacements", "caf\xE9", false, "caf\xEF\xBF\xBD" },
        { "characters, not bytes, are counted", std::string(8000 * 3 / 3, 'x') + euro, false, mark(std::string(7999, 'x') + euro) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_output_tail(c.bytes, c.truncated), c.text);
    }
}

TEST(RunnerOutput, ring_keeps_the_last_bytes)
{
    OutputTail tail;
    std::string all;
    // Some 589,000 bytes arrive in pieces of two to six, so the ring overflows many times and at
    // uneven places.
    for (int line = 0; line < 100'000; ++line) {
        auto text = std::to_string(line) + "\n";
        tail.append(text);
        all += text;
    }
    EXPECT_TRUE(tail.truncated());
    EXPECT_EQ(tail.bytes(), all.substr(all.size() - OUTPUT_TAIL_BYTES));
    // The lines are plain ASCII, so characters can be counted as bytes here.
    EXPECT_EQ(decode_output_tail(tail.bytes(), true), mark(all.substr(all.size() - OUTPUT_TAIL_CHARS)));

    OutputTail whole;
    // A ring filled exactly has lost nothing yet; the next byte pushes one out.
    whole.append(std::string(OUTPUT_TAIL_BYTES, 'z'));
    EXPECT_FALSE(whole.truncated());
    whole.append("y");
    EXPECT_TRUE(whole.truncated());
}

RunReq shell(std::string script, std::optional<uint64_t> timeout = std::nullopt)
{
    return RunReq { "/bin/sh", std::vector<std::string> { "-c", std::move(script) }, std::nullopt, timeout };
}

// Running: listed and not a zombie waiting for its new parent.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state letter follows the program name, as in "123 (sh) S 1". The name may itself contain
    // a parenthesis, so the last one is the one that counts.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// SIGKILL reaches a process a moment after it is sent; waits for that.
bool ends(pid_t pid)
{
    // Gives up after 1000 waits of 10 ms, about ten seconds.
    for (int check = 0; check < 1000 && alive(pid); ++check)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid);
}

// Gives each test a new folder and removes it afterwards.
class RunnerProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-runner-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = fs::path(pattern);
    }
    void TearDown() override { fs::remove_all(root); }
    pid_t read_pid(const fs::path& file)
    {
        // Stays 0 when the file is missing. Callers must check for that, because kill with pid 0
        // signals the caller's own process group.
        pid_t pid = 0;
        std::ifstream(file) >> pid;
        return pid;
    }
    fs::path root;
};

TEST_F(RunnerProcesses, exit_codes_outputs_and_input)
{
    auto run = run_process(shell("read line; echo \"[$line]\"; echo oops >&2; exit 3"));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(*run, (RunResult { false, 3, "[]\n", "oops\n", false })) << "standard input is empty at once";

    // No shell is involved, so the blank and the apostrophe need no quoting.
    auto fine = run_process(RunReq { "printf", std::vector<std::string> { "%s|%s", "two words", "it's" }, std::nullopt, std::nullopt });
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(*fine, (RunResult { true, 0, "two words|it's", "", false })) << "each argument stays one";

    auto killed = run_process(shell("kill -SEGV $$"));
    ASSERT_TRUE(killed);
    // Death by a signal is reported as the negated signal number.
    EXPECT_EQ(killed->code, -SIGSEGV);
    EXPECT_FALSE(killed->ok);
}

TEST_F(RunnerProcesses, refusals_before_anything_starts)
{
    EXPECT_EQ(run_process(RunReq { " \t", std::nullopt, std::nullopt, std::nullopt }).error(), "programa vacío");
    // The leading blank is kept, so this asks for a program really called " ls".
    auto missing = run_process(RunReq { " ls", std::nullopt, std::nullopt, std::nullopt });
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("no se pudo ejecutar « ls»: ")) << missing.error();
    // The explicit length of 5 keeps what follows the NUL. A program receives its arguments as C
    // strings and would see only "-l".
    auto nul = run_process(RunReq { "ls", std::vector<std::string> { std::string("-l\0-a", 5) }, std::nullopt, std::nullopt });
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "no se pudo ejecutar «ls»: un argumento tiene un carácter NUL");
    auto no_folder = run_process(RunReq { "ls", std::nullopt, (root / "absent").string(), std::nullopt });
    ASSERT_FALSE(no_folder);
    EXPECT_TRUE(no_folder.error().starts_with("no se pudo ejecutar «ls»: ")) << no_folder.error();
}

TEST_F(RunnerProcesses, working_folder_and_home)
{
    auto here = run_process(RunReq { "pwd", std::nullopt, root.string(), std::nullopt });
    ASSERT_TRUE(here) << here.error();
    // pwd prints the resolved folder, and the temporary one may lie behind a symbolic link.
    EXPECT_EQ(here->stdout_text, fs::canonical(root).string() + "\n");
    // A blank folder counts as none, so the child starts in the test's own.
    auto blank = run_process(RunReq { "pwd", std::nullopt, std::string("  "), std::nullopt });
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->stdout_text, fs::current_path().string() + "\n");
    const char* home = std::getenv("HOME");
    if (home && fs::is_directory(home)) {
        auto at_home = run_process(RunReq { "pwd", std::nullopt, std::string("~"), std::nullopt });
        ASSERT_TRUE(at_home);
        EXPECT_EQ(at_home->stdout_text, fs::canonical(home).string() + "\n");
    }
}

TEST_F(RunnerProcesses, a_flood_of_output_keeps_its_tail)
{
    // The lines come to about 209,000 bytes, more than a pipe usually holds. The output has to be
    // read while the script runs, or the script would block on writing.
    auto run = run_process(shell("i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done; echo end >&2"));
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->ok);
    EXPECT_TRUE(run->stdout_text.starts_with(std::string(TRUNCATION_MARK)));
    EXPECT_TRUE(run->stdout_text.ends_with("line 19999\n"));
    EXPECT_EQ(run->stdout_text.size(), TRUNCATION_MARK.size() + OUTPUT_TAIL_CHARS);
    EXPECT_EQ(run->stderr_text, "end\n");
}

TEST_F(RunnerProcesses, time_out_ends_the_whole_group)
{
    // Zero is a real limit that expires at once, not a way to ask for none.
    auto zero = run_process(shell("sleep 5", 0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, (RunResult { false, std::nullopt, "", "", true }));

    // One that ignores SIGTERM, with a grandchild that ignores it too.
    auto pids = root / "pids";
    // Ignored signals stay ignored in child processes, so SIGTERM ends none of these and only
    // SIGKILL to the group does. What was printed before the limit is still returned.
    auto stubborn = run_process(
        shell("trap '' TERM; (trap '' TERM; sleep 30) & echo $! > " + pids.string() + "; echo ready; while :; do sleep 1; done", 300));
    ASSERT_TRUE(stubborn) << stubborn.error();
    EXPECT_TRUE(stubborn->timed_out);
    EXPECT_EQ(stubborn->code, std::nullopt);
    EXPECT_EQ(stubborn->stdout_text, "ready\n");
    pid_t grandchild = read_pid(pids);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends(grandchild)) << "the grandchild went with the group";
}

TEST_F(RunnerProcesses, a_grandchild_holding_the_pipes_does_not_hold_the_result)
{
    auto pids = root / "pids";
    // The background sleep inherits the output pipes and keeps them open for 30 seconds, so the
    // result has to follow the shell's exit and not the end of the pipes.
    auto run = run_process(shell("sleep 30 & echo $! > " + pids.string() + "; echo parent; exit 0"));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(*run, (RunResult { true, 0, "parent\n", "", false }));
    pid_t grandchild = read_pid(pids);
    // Also keeps the kill below from being called with 0, which would hit the test's own group.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(alive(grandchild)) << "a normal end leaves what the program started";
    ::kill(grandchild, SIGKILL);
}

} // namespace
} // namespace desktop
