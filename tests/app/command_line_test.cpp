#include "../shell/test_folders.h"
#include "app/command_line.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shell {
namespace {

const std::string VERSION_LINE = "Quorvantel Trovane 0.309.0\n";

TEST(EarlyAnswer, help_and_version_answer_before_start_and_nothing_else_does)
{
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<std::string> starts_with; // nothing: the program starts
    };
    const std::vector<Case> cases = {
        { { "trovane", "--help" }, VERSION_LINE + "\nUsage: trovane " },
        { { "trovane", "-h" }, VERSION_LINE + "\nUsage: trovane " },
        { { "trovane", "--version" }, VERSION_LINE },
        { { "trovane", "-V" }, VERSION_LINE },
        { { "trovane", "--autostart", "--version", "--help" }, VERSION_LINE },
        { { "trovane", "--host=headless", "--help" }, VERSION_LINE + "\nUsage: trovane " },
        { { "trovane" }, std::nullopt },
        { { "trovane", "--autostart" }, std::nullopt },
        { { "trovane", "qv-trovane://open?x=--help" }, std::nullopt },
        { { "trovane", "--helpful" }, std::nullopt },
        // The program's own path is no option.
        { { "--help" }, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.args));
        auto answer = early_answer(test.args);
        ASSERT_EQ(answer.has_value(), test.starts_with.has_value());
        if (!answer)
            continue;
        EXPECT_EQ(answer->exit_code, 0);
        EXPECT_TRUE(answer->text.starts_with(*test.starts_with)) << answer->text;
        if (*test.starts_with == VERSION_LINE) {
            EXPECT_EQ(answer->text, VERSION_LINE);
        }
    }
}

// The options' names of a help text's option lines ("  -h, --help  …") or
// of a manual page's option headings (".BR \-h ", " \-\-help").
std::set<std::string> option_names(const std::string& text, const std::regex& line_pattern)
{
    static const std::regex option(R"((^|[ ,"])(--?[a-zA-Z][a-z-]*))");
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch heading;
        if (!std::regex_search(line, heading, line_pattern))
            continue;
        std::string left = heading[1];
        for (std::sregex_iterator each(left.begin(), left.end(), option), end; each != end; ++each)
            names.insert((*each)[2]);
    }
    return names;
}

TEST(ManualPage, lists_the_options_the_help_lists)
{
    std::ifstream file(std::string(TROVANE_SOURCE_DIR) + "/packaging/trovane.1");
    ASSERT_TRUE(file) << "packaging/trovane.1";
    std::string manual((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    auto help = early_answer({ "trovane", "--help" });
    ASSERT_TRUE(help);
    auto in_help = option_names(help->text, std::regex(R"(^  (-\S.*?)(  |$))"));
    auto in_manual = option_names(manual, std::regex(R"(^\.BR? (.*)$)"));
    EXPECT_FALSE(in_help.empty());
    EXPECT_EQ(in_manual, in_help);
}

struct Finished {
    std::string output;
    std::optional<int> exit_code; // nothing: still running at the bound, killed
};

enum class Collect { Output, OutputAndErrors };

// Runs the program with `args` and `environment`, collecting its standard
// output (and errors, when asked) until it exits, for at most `bound`.
Finished run_program(const std::string& binary, std::vector<std::string> args, std::vector<std::string> environment,
    Collect collect = Collect::Output, std::chrono::seconds bound = std::chrono::seconds(60))
{
    int pipe_ends[2];
    EXPECT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    if (collect == Collect::OutputAndErrors)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    std::vector<char*> argv { const_cast<char*>(binary.c_str()) };
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    Finished finished;
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        ADD_FAILURE() << "could not start " << binary;
        return finished;
    }

    int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    auto deadline = std::chrono::steady_clock::now() + bound;
    auto wait_for = [&](int descriptor) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched { descriptor, POLLIN, 0 };
        return left.count() > 0 && ::poll(&watched, 1, static_cast<int>(left.count())) > 0;
    };
    // The output to its end, then the exit.
    while (wait_for(pipe_ends[0])) {
        char buffer[4096];
        ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        finished.output.append(buffer, static_cast<size_t>(count));
    }
    bool exited = wait_for(process);
    int status = 0;
    if (!exited)
        ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(process);
    ::close(pipe_ends[0]);
    if (exited && WIFEXITED(status))
        finished.exit_code = WEXITSTATUS(status);
    return finished;
}

size_t entries_under(const std::filesystem::path& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ++count;
    return count;
}

// Every folder the program could use inside `home`, no display, and the
// search path for the tools it runs.
std::vector<std::string> confined_environment(const std::filesystem::path& home)
{
    std::vector<std::string> environment;
    for (const char* name :
        { "HOME", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
        environment.push_back(std::string(name) + "=" + (home / name).string());
    if (const char* path = std::getenv("PATH"))
        environment.push_back(std::string("PATH=") + path);
    return environment;
}

// The built program (its path in TROVANE_BINARY): with every folder it could
// use inside an empty temporary folder, --help and --version print and exit
// 0, and the folder stays empty.
TEST(ProgramCommandLine, help_and_version_exit_before_touching_anything)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!binary)
        GTEST_SKIP() << "no TROVANE_BINARY (run as the ctest program_command_line)";
    for (std::string option : { "--help", "--version", "-h", "-V" }) {
        SCOPED_TRACE(option);
        shell_test::TempFolder home("trovane-help-");
        auto environment = confined_environment(home.path());
        environment.push_back("TROVANE_HOST=headless");

        auto finished = run_program(binary, { option }, environment);

        EXPECT_EQ(finished.exit_code, std::optional<int>(0)) << finished.output;
        EXPECT_TRUE(finished.output.starts_with(VERSION_LINE)) << finished.output;
        EXPECT_EQ(entries_under(home.path()), 0u);
    }
}

bool names_desktop_library(const std::string& listing)
{
    for (const char* library : { "libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "libgst" }) {
        if (listing.find(library) != std::string::npos)
            return true;
    }
    return false;
}

// The program itself needs no desktop library; only the gtk module beside
// it does, and its own symbols resolve against the program.
TEST(ProgramCommandLine, program_loads_desktop_libraries_only_through_the_gtk_module)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!binary)
        GTEST_SKIP() << "no TROVANE_BINARY (run as the ctest program_command_line)";
    shell_test::TempFolder home("trovane-ldd-");
    auto environment = confined_environment(home.path());

    auto program = run_program("/usr/bin/ldd", { binary }, environment);
    ASSERT_EQ(program.exit_code, std::optional<int>(0)) << program.output;
    EXPECT_NE(program.output.find("libglib-2.0"), std::string::npos) << program.output;
    EXPECT_FALSE(names_desktop_library(program.output)) << program.output;
    // Nor what only some features use: those are opened when first needed.
    for (const char* library : { "libcurl", "libsecret", "libX11", "libXss", "libXext", "libxcb", "libcrypto", "libgio", "libgobject",
             "libzip", "libidn2", "libunistring", "libicuuc", "libicudata", "libbrotli" })
        EXPECT_EQ(program.output.find(library), std::string::npos) << library << " in " << program.output;

    auto module = std::filesystem::path(binary).parent_path() / "trovane-gtk.so";
    auto listed = run_program("/usr/bin/ldd", { module.string() }, environment);
    ASSERT_EQ(listed.exit_code, std::optional<int>(0)) << listed.output;
    EXPECT_TRUE(names_desktop_library(listed.output)) << listed.output;

    // Loaded (every symbol resolved), the module gets as far as the display.
    auto gtk = run_program(binary, { "--host=gtk" }, environment, Collect::OutputAndErrors);
    EXPECT_EQ(gtk.exit_code, std::optional<int>(101)) << gtk.output;
    EXPECT_NE(gtk.output.find("no display could be opened for the gtk back end"), std::string::npos) << gtk.output;
}

// The program started headless in `environment` (with `args`, from `folder`
// when one is given), its output and errors read as they come; killed when
// it goes.
class Launch {
public:
    Launch(const std::string& binary, const std::vector<std::string>& environment)
        : Launch(binary, {}, environment, {})
    {
    }
    Launch(const std::string& binary, std::vector<std::string> args, const std::vector<std::string>& environment,
        const std::filesystem::path& folder)
    {
        auto headless = environment;
        headless.push_back("TROVANE_HOST=headless");
        std::vector<char*> envp;
        for (auto& variable : headless)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        int pipe_ends[2];
        EXPECT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::string program = binary;
        std::vector<char*> argv { program.data() };
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_process, binary.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        m_output = pipe_ends[0];
    }
    ~Launch()
    {
        if (m_process > 0) {
            ::kill(m_process, SIGKILL);
            ::waitpid(m_process, nullptr, 0);
        }
        ::close(m_output);
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // Reads until the main window's line (true: this launch runs as the
    // instance) or the end of the output (false: it is ending).
    bool runs()
    {
        while (m_text.find("window main ") == std::string::npos) {
            char buffer[4096];
            ssize_t count = ::read(m_output, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            m_text.append(buffer, static_cast<size_t>(count));
        }
        return true;
    }

    // Waits for the exit (after `signal`, when one is given): its code, or
    // nothing when it did not exit on its own.
    std::optional<int> exit_code(int signal = 0)
    {
        if (signal != 0)
            ::kill(m_process, signal);
        int status = 0;
        ::waitpid(m_process, &status, 0);
        m_process = 0;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    const std::string& output() const { return m_text; }

private:
    pid_t m_process = 0;
    int m_output = -1;
    std::string m_text;
};

std::optional<std::filesystem::path> find_named(const std::filesystem::path& folder, const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == name)
            return entry.path();
    }
    return std::nullopt;
}

// A later launch hands over before any back end is built: with an instance
// running, even a launch asking for gtk without a display ends at once (0),
// also while peers hold connections to the instance socket and say nothing
// (a launch that gave up on them would go on alone and fail on the display).
TEST(ProgramCommandLine, later_launch_hands_over_before_the_back_end)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!binary)
        GTEST_SKIP() << "no TROVANE_BINARY (run as the ctest program_command_line)";
    for (int quiet_peers : { 0, 2 }) {
        SCOPED_TRACE(quiet_peers);
        shell_test::TempFolder home("trovane-later-");
        auto environment = confined_environment(home.path());
        Launch first(binary, environment);
        ASSERT_TRUE(first.runs()) << first.output();
        auto socket_path = find_named(home.path(), "instance.sock");
        ASSERT_TRUE(socket_path);
        std::vector<int> quiet;
        for (int index = 0; index < quiet_peers; ++index) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, socket_path->c_str());
            EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            quiet.push_back(fd);
        }

        auto later = run_program(binary, { "--host=gtk" }, environment, Collect::OutputAndErrors);
        EXPECT_EQ(later.exit_code, std::optional<int>(0)) << later.output;
        for (int fd : quiet)
            ::close(fd);
    }
}

// `environment` with the variable `name` set to `value`, or taken out.
std::vector<std::string> with_variable(std::vector<std::string> environment, const std::string& name, std::optional<std::string> value)
{
    std::erase_if(environment, [&](const std::string& variable) { return variable.starts_with(name + "="); });
    if (value)
        environment.push_back(name + "=" + *value);
    return environment;
}

// Whatever folder a later launch's socket would be in, it finds the
// instance of its folders and hands over (exit 0) instead of running beside
// it: launches without XDG_RUNTIME_DIR (some su, sudo or cron starts) or
// with another one, and a launch after a clean-up removed the socket file.
TEST(ProgramCommandLine, a_later_launch_hands_over_to_the_instance_of_its_folders)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!binary)
        GTEST_SKIP() << "no TROVANE_BINARY (run as the ctest program_command_line)";
    using Later = std::function<std::vector<std::string>(const std::filesystem::path& home, const std::vector<std::string>& environment)>;
    const std::vector<std::pair<const char*, Later>> cases = {
        { "no XDG_RUNTIME_DIR", [](const auto&, const auto& environment) { return with_variable(environment, "XDG_RUNTIME_DIR", {}); } },
        { "another XDG_RUNTIME_DIR",
            [](const auto& home, const auto& environment) {
                return with_variable(environment, "XDG_RUNTIME_DIR", (home / "other-runtime").string());
            } },
        { "the socket file removed",
            [](const auto& home, const auto& environment) {
                auto socket = find_named(home, "instance.sock");
                EXPECT_TRUE(socket && std::filesystem::remove(*socket));
                return environment;
            } },
    };
    for (const auto& [name, later_environment] : cases) {
        SCOPED_TRACE(name);
        shell_test::TempFolder home("trovane-beside-");
        auto environment = confined_environment(home.path());
        Launch first(binary, environment);
        ASSERT_TRUE(first.runs()) << first.output();

        Launch later(binary, later_environment(home.path(), environment));
        if (later.runs()) {
            ADD_FAILURE() << "the later launch runs beside the first:\n" << later.output();
            continue;
        }
        EXPECT_EQ(later.exit_code(), std::optional<int>(0)) << later.output();
    }
}

// Two launches at once, with one runtime folder or each with its own (one
// of them without XDG_RUNTIME_DIR): one runs, the other hands over to it.
TEST(ProgramCommandLine, launches_at_once_make_one_instance)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!binary)
        GTEST_SKIP() << "no TROVANE_BINARY (run as the ctest program_command_line)";
    for (bool same_runtime : { true, false }) {
        SCOPED_TRACE(same_runtime ? "one runtime folder" : "one without XDG_RUNTIME_DIR");
        shell_test::TempFolder home("trovane-together-");
        auto environment = confined_environment(home.path());
        Launch one(binary, environment);
        Launch other(binary, same_runtime ? environment : with_variable(environment, "XDG_RUNTIME_DIR", {}));
        bool one_runs = one.runs();
        bool other_runs = other.runs();
        ASSERT_NE(one_runs, other_runs) << one.output() << "\n---\n" << other.output();
        auto& ended = one_runs ? other : one;
        EXPECT_EQ(ended.exit_code(), std::optional<int>(0)) << ended.output();
    }
}

// The namespace options under which a mount can be made: none for root, a
// user namespace of its own otherwise; nothing where neither works.
std::optional<std::vector<std::string>> mount_namespace_options()
{
    const std::vector<std::vector<std::string>> candidates = { { "--mount" }, { "--user", "--map-root-user", "--mount" } };
    shell_test::TempFolder folder("trovane-mount-");
    std::vector<std::string> environment;
    if (const char* path = std::getenv("PATH"))
        environment.push_back(std::string("PATH=") + path);
    for (const auto& options : candidates) {
        auto args = options;
        for (const std::string& rest :
            { std::string("/bin/sh"), std::string("-c"), std::string("mount --bind \"$0\" \"$0\""), folder.path().string() })
            args.push_back(rest);
        if (run_program("/usr/bin/unshare", args, environment, Collect::OutputAndErrors).exit_code == std::optional<int>(0))
            return options;
    }
    return std::nullopt;
}

// With a HOME that is not an absolute path (nor the XDG folders), the
// program writes nothing into the folder it was started from: the home
// folder is the password database's. That folder is a scratch one here, put
// in its place in a mount namespace of the test's own.
TEST(ProgramCommandLine, a_relative_home_writes_nothing_into_the_working_folder)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!binary)
        GTEST_SKIP() << "no TROVANE_BINARY (run as the ctest program_command_line)";
    auto options = mount_namespace_options();
    if (!options)
        GTEST_SKIP() << "no mount namespace can be made here (unshare --mount, also in a user namespace), so the home folder of the "
                        "password database cannot be a scratch one";
    using Variables = std::vector<std::string>;
    const std::vector<std::pair<const char*, Variables>> cases = {
        { "relative HOME", { "HOME=rel-home" } },
        { "relative HOME not UTF-8", { "HOME=h\xff\xfe" } },
        { "HOME of a dot", { "HOME=." } },
        { "every folder variable relative",
            { "HOME=rel", "APPDATA=rel-app", "LOCALAPPDATA=rel-local", "XDG_CONFIG_HOME=rel-config", "XDG_DATA_HOME=rel-data",
                "XDG_CACHE_HOME=rel-cache", "XDG_STATE_HOME=rel-state", "XDG_RUNTIME_DIR=rel-run" } },
    };
    for (const auto& [name, variables] : cases) {
        SCOPED_TRACE(name);
        shell_test::TempFolder working("trovane-cwd-");
        shell_test::TempFolder home("trovane-pwhome-");
        auto environment = variables;
        if (const char* path = std::getenv("PATH"))
            environment.push_back(std::string("PATH=") + path);
        auto args = *options;
        for (const std::string& rest : { std::string("/bin/sh"), std::string("-c"),
                 std::string(
                     "home=$(getent passwd \"$(id -u)\" | cut -d: -f6) && mount --bind \"$0\" \"$home\" && exec \"$1\" --host=headless"),
                 home.path().string(), std::string(binary) })
            args.push_back(rest);
        Launch program("/usr/bin/unshare", args, environment, working.path());
        ASSERT_TRUE(program.runs()) << program.output();
        program.exit_code(SIGTERM);

        EXPECT_EQ(entries_under(working.path()), 0u) << "written into the working folder";
        EXPECT_TRUE(find_named(home.path(), "instance.lock")) << "the application folder is in the home folder";
    }
}

} // namespace
} // namespace shell
