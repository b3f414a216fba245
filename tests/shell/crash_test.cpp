#include "../support/test_app.h"
#include "base/build_flags.h"
#include "base/version.h"
#include "host/log.h"
#include "host/panic.h"
#include "shell/crash.h"
#include "test_folders.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using shell_test::read_file;
using shell_test::TempFolder;
using shell_test::write_file;

namespace {

const std::string VERSION_LINE = "Quorvantel Trovane v" + std::string(base::VERSION) + "\n";

TEST(CrashReportJson, writes_members_in_order)
{
    shell::CrashReport report { "Quorvantel Trovane v0.309.0\nsrc/a.cpp:3: \"x\"", 1772892309123, true };
    EXPECT_EQ(base::to_json(report).dump(),
        R"({"message":"Quorvantel Trovane v0.309.0\nsrc/a.cpp:3: \"x\"","when_ms":1772892309123,"during_shutdown":true})");
}

TEST(CrashReportJson, reads_the_command_argument)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<shell::CrashReport> report;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "all fields", R"({"message":"m","when_ms":5,"during_shutdown":true})", shell::CrashReport { "m", 5, true }, "" },
        { "other fields ignored", R"({"extra":[1],"during_shutdown":false,"when_ms":0,"message":""})", shell::CrashReport { "", 0, false },
            "" },
        { "largest u64", R"({"message":"m","when_ms":18446744073709551615,"during_shutdown":false})",
            shell::CrashReport { "m", 18446744073709551615u, false }, "" },
        { "null", "null", {}, "invalid type: null, expected struct CrashReport" },
        { "boolean", "true", {}, "invalid type: boolean `true`, expected struct CrashReport" },
        { "integer", "5", {}, "invalid type: integer `5`, expected struct CrashReport" },
        { "negative integer", "-5", {}, "invalid type: integer `-5`, expected struct CrashReport" },
        { "float", "1.5", {}, "invalid type: floating point `1.5`, expected struct CrashReport" },
        { "whole float", "2.0", {}, "invalid type: floating point `2.0`, expected struct CrashReport" },
        { "string", R"("x")", {}, "invalid type: string \"x\", expected struct CrashReport" },
        { "string with quote", R"("a\"b")", {}, "invalid type: string \"a\\\"b\", expected struct CrashReport" },
        { "sequence", "[1,2]", {}, "invalid type: sequence, expected struct CrashReport" },
        { "missing message", R"({"when_ms":5,"during_shutdown":true})", {}, "missing field `message`" },
        { "missing when_ms", R"({"message":"m","during_shutdown":true})", {}, "missing field `when_ms`" },
        { "missing during_shutdown", R"({"message":"m","when_ms":1})", {}, "missing field `during_shutdown`" },
        { "empty object", "{}", {}, "missing field `message`" },
        { "when_ms string", R"({"message":"m","when_ms":"x","during_shutdown":true})", {}, "invalid type: string \"x\", expected u64" },
        { "when_ms negative", R"({"message":"m","when_ms":-1,"during_shutdown":true})", {}, "invalid value: integer `-1`, expected u64" },
        { "when_ms float", R"({"message":"m","when_ms":1.5,"during_shutdown":true})", {},
            "invalid type: floating point `1.5`, expected u64" },
        { "message number", R"({"message":1,"when_ms":1,"during_shutdown":true})", {}, "invalid type: integer `1`, expected a string" },
        { "message null", R"({"message":null,"when_ms":1,"during_shutdown":true})", {}, "invalid type: null, expected a string" },
        { "during_shutdown string", R"({"message":"m","when_ms":1,"during_shutdown":"yes"})", {},
            "invalid type: string \"yes\", expected a boolean" },
        { "wrong type before missing field", R"({"when_ms":true})", {}, "invalid type: boolean `true`, expected u64" },
        { "map where string expected", R"({"message":{},"when_ms":1,"during_shutdown":true})", {}, "invalid type: map, expected a string" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = base::read_record<shell::CrashReport>(host::Json::parse(test.json));
        if (test.report) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, *test.report);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), test.error);
        }
    }
}

TEST(CrashFile, take_reads_marker_and_message_then_deletes)
{
    struct Case {
        const char* name;
        std::string content;
        std::string message;
        bool during_shutdown;
    };
    const std::vector<Case> cases = {
        { "plain report", VERSION_LINE + "src/main.cpp:10: boom", VERSION_LINE + "src/main.cpp:10: boom", false },
        { "marker line", "#during-shutdown\n" + VERSION_LINE + "boom", VERSION_LINE + "boom", true },
        { "marker only", "#during-shutdown", "", true },
        { "marker glued to text", "#during-shutdownboom", "boom", true },
        { "marker then two crlf", "#during-shutdown\r\n\r\nboom\r\n", "boom\r\n", true },
        { "fifteen bytes are no marker", "#during-shutdow", "#during-shutdow", false },
        { "marker not at the start", " #during-shutdown\nboom", " #during-shutdown\nboom", false },
        { "empty file", "", "", false },
        { "accented text", "fallo: configuración", "fallo: configuración", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        auto path = folder.path() / "last-crash.txt";
        write_file(path, test.content);
        EXPECT_TRUE(shell::last_crash_file(folder.path()));
        auto report = shell::take_last_crash_file(folder.path());
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->message, test.message);
        EXPECT_EQ(report->during_shutdown, test.during_shutdown);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(shell::last_crash_file(folder.path()));
        EXPECT_EQ(shell::take_last_crash_file(folder.path()), std::nullopt);
    }
}

TEST(CrashFile, when_ms_is_the_last_write_time)
{
    TempFolder folder;
    auto path = folder.path() / "last-crash.txt";
    write_file(path, "boom");
    timespec times[2] = { { 1772892309, 123'456'789 }, { 1772892309, 123'456'789 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto report = shell::take_last_crash_file(folder.path());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->when_ms, 1772892309123u);
}

TEST(CrashFile, file_that_is_not_utf8_is_taken_lossily_and_removed)
{
    TempFolder folder;
    auto path = folder.path() / "last-crash.txt";
    write_file(path, "#during-shutdown\nboom \xFF end");
    auto report = shell::take_last_crash_file(folder.path());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->message, "boom \xEF\xBF\xBD end");
    EXPECT_TRUE(report->during_shutdown);
    EXPECT_FALSE(shell::last_crash_file(folder.path()));
    EXPECT_EQ(shell::take_last_crash_file(folder.path()), std::nullopt);
}

TEST(CrashFile, no_file_means_no_report)
{
    TempFolder folder;
    EXPECT_FALSE(shell::last_crash_file(folder.path() / "nowhere"));
    EXPECT_EQ(shell::take_last_crash_file(folder.path() / "nowhere"), std::nullopt);
}

TEST(CrashFile, text_has_optional_marker_version_and_description)
{
    EXPECT_EQ(shell::crash_file_text("a:1: x\ny", false), VERSION_LINE + "a:1: x\ny");
    EXPECT_EQ(shell::crash_file_text("a:1: x", true), "#during-shutdown\n" + VERSION_LINE + "a:1: x");
}

// Installs the hook over a recording one and puts the original back afterwards.
class CrashPanicHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_original = host::take_panic_hook();
        host::set_panic_hook([this](const host::PanicInfo& info) { m_passed_on.push_back(info.description); });
        shell::install_panic_hook(m_folder.path() / "logs");

        host::LogSettings settings;
        settings.to_stdout = false;
        settings.folder = m_log_folder.path();
        host::start_logging(settings);
    }
    void TearDown() override
    {
        host::stop_logging();
        host::set_panic_hook(m_original);
        base::EXIT_SEALED.store(false);
    }

    std::filesystem::path crash_file() const { return m_folder.path() / "logs" / "last-crash.txt"; }
    std::string log_text() const { return read_file(m_log_folder.path() / "trovane.log"); }

    TempFolder m_folder;
    TempFolder m_log_folder;
    host::PanicHook m_original;
    std::vector<std::string> m_passed_on;
};

TEST_F(CrashPanicHook, main_thread_panic_logs_writes_report_and_passes_on)
{
    host::panic("src/a.cpp:7: primero");
    host::panic("src/a.cpp:8: segundo");
    EXPECT_EQ(read_file(crash_file()), VERSION_LINE + "src/a.cpp:8: segundo");
    EXPECT_NE(log_text().find("[ERROR][desktop_lib::logging] PANIC: src/a.cpp:7: primero\n"), std::string::npos);
    EXPECT_EQ(m_passed_on, (std::vector<std::string> { "src/a.cpp:7: primero", "src/a.cpp:8: segundo" }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path() / "logs"), {}), 1);
}

TEST_F(CrashPanicHook, panic_after_exit_sealed_is_marked)
{
    base::EXIT_SEALED.store(true);
    host::panic("src/a.cpp:9: tarde");
    auto report = shell::take_last_crash_file(m_folder.path() / "logs");
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->during_shutdown);
    EXPECT_EQ(report->message, VERSION_LINE + "src/a.cpp:9: tarde");
}

TEST_F(CrashPanicHook, worker_thread_panic_only_logs)
{
    std::thread([] { host::panic("src/w.cpp:1: trabajador"); }).join();
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
    EXPECT_NE(log_text().find("PANIC: src/w.cpp:1: trabajador\n"), std::string::npos);
    EXPECT_EQ(m_passed_on, (std::vector<std::string> { "src/w.cpp:1: trabajador" }));
}

TEST_F(CrashPanicHook, report_is_written_before_logging_starts)
{
    host::stop_logging();
    host::panic("src/a.cpp:1: temprano");
    EXPECT_EQ(read_file(crash_file()), VERSION_LINE + "src/a.cpp:1: temprano");
    EXPECT_EQ(log_text().find("temprano"), std::string::npos);
}

// Ways to die. The volatile reads keep the compiler from seeing the fault.
volatile int* g_null_pointer = nullptr;
volatile int g_overflow_depth = 0;

[[gnu::noinline]] int recurse_forever(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof(frame)] = static_cast<char>(depth);
    if (g_overflow_depth >= 0)
        return recurse_forever(depth + 1) + frame[0];
    return frame[0];
}

// Runs `crash` in a child with the signal report installed against
// `folder` (and the exit sealed afterwards when asked); answers the child's
// wait status.
int crash_child(const std::filesystem::path& folder, bool seal_after_install, void (*crash)())
{
    pid_t child = ::fork();
    if (child == 0) {
        rlimit no_core { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (!shell::install_crash_signal_report(folder))
            ::_exit(90);
        base::EXIT_SEALED.store(seal_after_install);
        crash();
        ::_exit(91);
    }
    // A generous bound, so a handler that hangs fails the test instead of stalling it.
    int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (process >= 0) {
        pollfd ended { process, POLLIN, 0 };
        int ready = ::poll(&ended, 1, 60'000);
        ::close(process);
        if (ready != 1) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ADD_FAILURE() << "the crashing child did not end";
            return 0;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

uint64_t wall_clock_ms()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST(CrashSignal, fatal_signal_leaves_a_report_and_still_kills)
{
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        std::string named;
        bool sealed;
    };
    const std::vector<Case> cases = {
        { "null dereference", [] { (void)*g_null_pointer; }, SIGSEGV, "SIGSEGV (invalid memory access)", false },
        { "stack overflow", [] { (void)recurse_forever(0); }, SIGSEGV, "SIGSEGV (invalid memory access)", false },
        { "abort", [] { std::abort(); }, SIGABRT, "SIGABRT (aborted)", false },
        { "trap", [] { __builtin_trap(); }, SIGILL, "SIGILL (illegal instruction)", false },
        { "raised SIGBUS", [] { ::raise(SIGBUS); }, SIGBUS, "SIGBUS (bus error)", false },
        { "raised SIGFPE", [] { ::raise(SIGFPE); }, SIGFPE, "SIGFPE (arithmetic error)", false },
        { "raised SIGSEGV after the exit was sealed", [] { ::raise(SIGSEGV); }, SIGSEGV, "SIGSEGV (invalid memory access)", true },
        { "abort after the exit was sealed", [] { std::abort(); }, SIGABRT, "SIGABRT (aborted)", true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        auto logs = folder.path() / "logs";
        uint64_t before = wall_clock_ms() / 1000 * 1000;
        int status = crash_child(logs, test.sealed, test.crash);

        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), test.signal);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), {}), 1) << "only the report, no temporary sibling";
        EXPECT_TRUE(shell::last_crash_file(logs));
        auto report = shell::take_last_crash_file(logs);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->message, VERSION_LINE + "fatal signal " + test.named);
        EXPECT_EQ(report->during_shutdown, test.sealed);
        EXPECT_GE(report->when_ms, before);
        EXPECT_LE(report->when_ms, wall_clock_ms());
    }
}

TEST(PendingCrash, take_empties_the_slot_and_put_replaces)
{
    EXPECT_EQ(shell::take_pending_crash(), std::nullopt);
    shell::put_pending_crash({ "uno", 1, false });
    shell::put_pending_crash({ "dos", 2, true });
    EXPECT_EQ(shell::take_pending_crash(), (shell::CrashReport { "dos", 2, true }));
    EXPECT_EQ(shell::take_pending_crash(), std::nullopt);
}

TEST(CrashWindow, options_and_theme)
{
    struct Case {
        std::optional<std::string> theme;
        host::Theme expected;
    };
    const std::vector<Case> cases = {
        { "light", host::Theme::Light },
        { "dark", host::Theme::Dark },
        { "Dark", host::Theme::System },
        { "system", host::Theme::System },
        { "", host::Theme::System },
        { std::nullopt, host::Theme::System },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.theme.value_or("<none>"));
        auto options = shell::crash_window_options("Informe de fallo", test.theme);
        EXPECT_EQ(options.theme, test.expected);
        EXPECT_EQ(options.label, "crash");
        EXPECT_EQ(options.page, "index.html");
        EXPECT_EQ(options.title, "Informe de fallo");
        EXPECT_EQ(options.inner_size.width, 460);
        EXPECT_EQ(options.inner_size.height, 380);
        ASSERT_TRUE(options.min_inner_size.has_value());
        EXPECT_EQ(options.min_inner_size->width, 380);
        EXPECT_EQ(options.min_inner_size->height, 280);
        EXPECT_TRUE(options.resizable);
    }
}

} // namespace

namespace {

class CrashWindowOnApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context.identity = { "Quorvantel Trovane", "0.309.0", "com.quorvantel.trovane" };
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built.has_value()) << built.error();
        m_app = std::move(*built);
        shell::take_pending_crash();
    }
    void TearDown() override { shell::take_pending_crash(); }

    std::unique_ptr<host::App> m_app;
};

TEST_F(CrashWindowOnApp, opens_one_window_and_later_calls_only_bring_it_forward)
{
    // The test thread is the event loop's thread, so the window work runs at once.
    auto opened = shell::open_crash_window(*m_app, { "uno", 1, false }, "Fallo", std::string("dark"));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto window = m_app->window("crash");
    ASSERT_NE(window, nullptr);
    auto state = window->snapshot();
    EXPECT_EQ(state.title, "Fallo");
    EXPECT_EQ(state.theme, host::Theme::Dark);
    EXPECT_TRUE(state.resizable);
    ASSERT_TRUE(state.min_inner_size.has_value());
    EXPECT_EQ(state.min_inner_size->width, 380);

    window->minimize();
    opened = shell::open_crash_window(*m_app, { "dos", 2, true }, "Otro título", std::nullopt);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(m_app->windows().size(), 1u);
    state = window->snapshot();
    EXPECT_EQ(state.title, "Fallo");
    EXPECT_FALSE(state.minimized);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(shell::take_pending_crash(), (shell::CrashReport { "dos", 2, true }));
    EXPECT_EQ(shell::take_pending_crash(), std::nullopt);
}

} // namespace
