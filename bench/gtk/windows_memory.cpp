// The memory the program costs on the gtk back end: the popover alone, then
// with five more windows open, as the proportional set size (PSS, from
// /proc/<pid>/smaps_rollup) of the program and of each WebKit process it
// started. Runs the application as `trovane --host=gtk` builds it, on the
// display it is given (`make bench` runs it under tests/gtk/with-display.sh),
// with its folders in a temporary folder. Each page gets SETTLE to reach
// what it holds at rest once its event socket stands. Prints each process,
// the totals and the figures beside their goals.

#include "app/setup.h"
#include "app/startup_steps.h"
#include "commands/command.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "context/csp.h"
#include "host/app.h"
#include "shell/run_events.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <glib.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto SETTLE = std::chrono::seconds(8);
constexpr auto GIVE_UP = std::chrono::seconds(90);
const std::vector<std::string> EXTRA_WINDOWS = { "widget-calc", "widget-note", "widget-timer", "settings", "alert" };
constexpr double GOAL_TOTAL_RATIO = 1.5;
constexpr double GOAL_PER_WINDOW_MIB = 40;

struct Process {
    pid_t pid = 0;
    std::string name;
    double pss_mib = 0;
};

std::string name_of(pid_t pid)
{
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::string name;
    std::getline(comm, name);
    return name;
}

double pss_mib(pid_t pid)
{
    std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Pss:"))
            return std::stod(line.substr(4)) / 1024;
    }
    return 0;
}

// This process and its children (WebKit's web and network processes).
std::vector<Process> processes()
{
    std::vector<Process> found { { getpid(), "trovane (host)", pss_mib(getpid()) } };
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != getpid())
            continue;
        pid_t pid = static_cast<pid_t>(std::stoi(line));
        found.push_back({ pid, name_of(pid), pss_mib(pid) });
    }
    return found;
}

double print_processes(const std::string& title, const std::vector<Process>& all)
{
    double total = 0;
    std::printf("windows memory: %s\n", title.c_str());
    for (const auto& process : all) {
        std::printf("  %7d  %-18s  PSS %7.1f MiB\n", process.pid, process.name.c_str(), process.pss_mib);
        total += process.pss_mib;
    }
    std::printf("  total PSS %.1f MiB in %zu processes\n", total, all.size());
    return total;
}

struct Run {
    host::App* app = nullptr;
    std::map<std::string, int> page_loads;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    double alone = 0;
    double with_windows = 0;
    enum class Step { WaitMain, SettleMain, WaitWindows, SettleWindows } step = Step::WaitMain;
    std::chrono::steady_clock::time_point settled_from;
    bool failed = false;
};

Run g_run;

bool all_loaded(const std::vector<std::string>& labels)
{
    for (const auto& label : labels) {
        if (g_run.page_loads[label] == 0)
            return false;
    }
    return true;
}

gboolean tick(gpointer)
{
    auto now = std::chrono::steady_clock::now();
    if (now - g_run.started > GIVE_UP) {
        std::fprintf(stderr, "windows memory: the pages did not load within %lld s\n", static_cast<long long>(GIVE_UP.count()));
        g_run.failed = true;
        g_run.app->exit(1);
        return G_SOURCE_REMOVE;
    }
    switch (g_run.step) {
    case Run::Step::WaitMain:
        if (g_run.page_loads["main"] > 0) {
            g_run.step = Run::Step::SettleMain;
            g_run.settled_from = now;
        }
        break;
    case Run::Step::SettleMain:
        if (now - g_run.settled_from < SETTLE)
            break;
        g_run.alone = print_processes("the popover alone", processes());
        for (size_t index = 0; index < EXTRA_WINDOWS.size(); ++index) {
            host::WindowOptions options;
            options.label = EXTRA_WINDOWS[index];
            options.title = EXTRA_WINDOWS[index];
            options.inner_size = { 420, 360 };
            options.position = host::LogicalPosition { 40.0 + 60.0 * static_cast<double>(index), 40.0 + 40.0 * static_cast<double>(index) };
            options.focus = false;
            if (auto made = g_run.app->create_window(options); !made) {
                std::fprintf(stderr, "windows memory: %s: %s\n", options.label.c_str(), made.error().c_str());
                g_run.failed = true;
                g_run.app->exit(1);
                return G_SOURCE_REMOVE;
            }
        }
        g_run.step = Run::Step::WaitWindows;
        break;
    case Run::Step::WaitWindows:
        if (all_loaded(EXTRA_WINDOWS)) {
            g_run.step = Run::Step::SettleWindows;
            g_run.settled_from = now;
        }
        break;
    case Run::Step::SettleWindows:
        if (now - g_run.settled_from < SETTLE)
            break;
        g_run.with_windows = print_processes(fmt::format("the popover and {} windows", EXTRA_WINDOWS.size()), processes());
        g_run.app->exit(0);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void print_figures()
{
    double per_window = (g_run.with_windows - g_run.alone) / static_cast<double>(EXTRA_WINDOWS.size());
    double ratio = g_run.with_windows / g_run.alone;
    auto line = [](const std::string& figure, const std::string& value, const std::string& goal, const std::string& verdict) {
        fmt::print("{:<50}  {:<11}  {:<9}  {}\n", figure, value, goal, verdict);
    };
    auto verdict = [](bool meets) { return std::string(meets ? "meets" : "misses"); };
    std::string windows = std::to_string(EXTRA_WINDOWS.size());
    line("figure", "trovane", "goal", "");
    line("gtk: popover alone, total PSS", fmt::format("{:.1f} MiB", g_run.alone), "—", "");
    line("gtk: popover + " + windows + " windows, total PSS", fmt::format("{:.1f} MiB", g_run.with_windows), "—", "");
    line("gtk: popover + " + windows + " windows / popover alone", fmt::format("{:.2f}×", ratio), fmt::format("≤ {}×", GOAL_TOTAL_RATIO),
        verdict(ratio <= GOAL_TOTAL_RATIO));
    line("gtk: PSS each extra window adds (mean)", fmt::format("{:.1f} MiB", per_window), fmt::format("≤ {} MiB", GOAL_PER_WINDOW_MIB),
        verdict(per_window <= GOAL_PER_WINDOW_MIB));
    std::fflush(stdout);
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::puts("windows memory: skipped, no DISPLAY (run under tests/gtk/with-display.sh)");
        return 0;
    }
    char folder_template[] = "/tmp/trovane-bench-windows-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (!folder) {
        std::perror("windows memory: mkdtemp");
        return 1;
    }
    std::filesystem::path work(folder);
    for (const char* name : { "APPDATA", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME" }) {
        std::filesystem::create_directories(work / name);
        setenv(name, (work / name).c_str(), 1);
    }
    // The terms already accepted, so the popover opens on its panel.
    auto config = work / "APPDATA" / ctx::BUNDLE_IDENTIFIER / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "legal.json")
        << R"({"data":{"version":1,"acceptedVersion":"1.5","acceptedAt":"2026-01-01T00:00:00.000Z","acceptedLocale":"en"}})";

    host::AppContext context = ctx::build_app_context(ctx::embedded_asset_tables());
    std::vector<std::string> args = { "trovane", "--host=gtk" };
    host::AppBuilder builder;
    builder.args(args);
    shell::register_host_services(builder, context, shell::DesktopServices::Detached);
    shell::register_shared_states(builder, *host::system_clock());
    shell::register_module_states(builder);
    builder
        .on_page_load([](host::Window& window, host::PageLoadKind kind) {
            if (kind == host::PageLoadKind::Started)
                ++g_run.page_loads[window.label()];
            shell::on_page_load(window, kind);
        })
        .on_window_event(shell::on_window_event)
        .invoke_handler(cmd::invoke_handler)
        .setup(shell::setup_app)
        .page_policy(ctx::page_policy)
        .backend(shell::choose_backend(args));
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "windows memory: %s\n", app.error().c_str());
        return 1;
    }
    g_run.app = app->get();
    g_timeout_add(20, tick, nullptr);
    int code = (*app)->run_until_exit(shell::on_run_event);
    app->reset();
    std::filesystem::remove_all(work);
    if (g_run.failed || code != 0)
        return 1;
    print_figures();
    return 0;
}
