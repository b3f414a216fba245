#include "shell/crash.h"

#include "base/build_flags.h"
#include "base/utf8.h"
#include "base/version.h"
#include "host/clock.h"
#include "host/log.h"
#include "host/panic.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "shell/logging.h"

#include <chrono>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

constexpr std::string_view SHUTDOWN_MARKER = "#during-shutdown";

// Where the hook writes: the log folder at the moment of the panic, or a fixed folder.
using CrashFolderSource = std::function<std::optional<std::filesystem::path>()>;

void write_crash_file(const std::filesystem::path& folder, std::string_view description)
{
    (void)platform::create_private_folders(folder);
    (void)platform::write_file_atomic(folder / CRASH_FILE_NAME, crash_file_text(description, base::EXIT_SEALED.load()));
}

void panic_hook(
    const host::PanicInfo& info, const host::PanicHook& previous, std::thread::id main_thread, const CrashFolderSource& crash_folder)
{
    if (host::logging_started())
        host::log_error(LOGGING_TARGET, "PANIC: " + info.description);
    if (info.thread == main_thread) {
        if (auto folder = crash_folder())
            write_crash_file(*folder, info.description);
    }
    if (previous)
        previous(info);
}

void install_hook(CrashFolderSource crash_folder)
{
    host::PanicHook previous = host::take_panic_hook();
    std::thread::id main_thread = std::this_thread::get_id();
    host::set_panic_hook([previous = std::move(previous), main_thread, crash_folder = std::move(crash_folder)](
                             const host::PanicInfo& info) { panic_hook(info, previous, main_thread, crash_folder); });
}

std::mutex g_pending_lock;
std::optional<CrashReport> g_pending_crash;

} // namespace

void install_panic_hook()
{
    install_hook([] { return log_dir(); });
}

void install_panic_hook(const std::filesystem::path& crash_folder)
{
    install_hook([crash_folder] { return std::optional<std::filesystem::path>(crash_folder); });
}

tl::expected<void, std::string> install_crash_signal_report()
{
    auto folder = log_dir();
    if (!folder)
        return host::error("no log folder for the crash report");
    return install_crash_signal_report(*folder);
}

tl::expected<void, std::string> install_crash_signal_report(const std::filesystem::path& crash_folder)
{
    // The handler cannot create folders.
    (void)platform::create_private_folders(crash_folder);
    // The report's time is the file's last write, which the handler makes.
    return platform::install_fatal_signal_report({
        .file = crash_folder / CRASH_FILE_NAME,
        .text = [](int signal, bool sealed) { return crash_file_text(fatal_signal_crash_description(signal), sealed); },
        .sealed = &base::EXIT_SEALED,
    });
}

std::string fatal_signal_crash_description(int signal)
{
    return "fatal signal " + platform::fatal_signal_description(signal);
}

std::string crash_file_text(std::string_view description, bool during_shutdown)
{
    std::string text;
    if (during_shutdown)
        text += std::string(SHUTDOWN_MARKER) + "\n";
    text += "Quorvantel Trovane v" + std::string(base::VERSION) + "\n";
    text += description;
    return text;
}

bool last_crash_file()
{
    auto folder = log_dir();
    return folder && last_crash_file(*folder);
}

bool last_crash_file(const std::filesystem::path& folder)
{
    struct stat status { };
    return ::stat((folder / CRASH_FILE_NAME).c_str(), &status) == 0;
}

std::optional<CrashReport> take_last_crash_file()
{
    auto folder = log_dir();
    if (!folder)
        return std::nullopt;
    return take_last_crash_file(*folder);
}

std::optional<CrashReport> take_last_crash_file(const std::filesystem::path& folder)
{
    auto path = folder / CRASH_FILE_NAME;
    auto bytes = platform::read_file_bytes(path);
    if (!bytes)
        return std::nullopt;
    // Read lossily: a report that is not UTF-8 must still be taken and
    // removed, or it would open the popover at every start.
    std::string text = base::decode_utf8_lossy(*bytes);

    CrashReport report;
    std::string_view content(text);
    if (content.substr(0, SHUTDOWN_MARKER.size()) == SHUTDOWN_MARKER) {
        report.during_shutdown = true;
        content.remove_prefix(SHUTDOWN_MARKER.size());
        while (!content.empty() && (content.front() == '\r' || content.front() == '\n'))
            content.remove_prefix(1);
    }
    report.message = std::string(content);

    struct stat status { };
    if (::stat(path.c_str(), &status) == 0)
        report.when_ms = host::epoch_ms_from(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);

    ::unlink(path.c_str());
    return report;
}

void put_pending_crash(CrashReport report)
{
    std::lock_guard lock(g_pending_lock);
    g_pending_crash = std::move(report);
}

std::optional<CrashReport> take_pending_crash()
{
    std::lock_guard lock(g_pending_lock);
    std::optional<CrashReport> taken = std::move(g_pending_crash);
    g_pending_crash.reset();
    return taken;
}

host::Theme crash_window_theme(const std::optional<std::string>& theme)
{
    if (theme == "light")
        return host::Theme::Light;
    if (theme == "dark")
        return host::Theme::Dark;
    return host::Theme::System;
}

host::WindowOptions crash_window_options(std::string title, const std::optional<std::string>& theme)
{
    host::WindowOptions options;
    options.label = std::string(CRASH_WINDOW_LABEL);
    options.page = "index.html";
    options.title = std::move(title);
    options.inner_size = { 460, 380 };
    options.min_inner_size = host::LogicalSize { 380, 280 };
    options.resizable = true;
    options.theme = crash_window_theme(theme);
    // The report must stay on screen when the pages' shared web process is
    // what crashed, or crashes again on every reload.
    options.web_process = host::WebProcess::Own;
    return options;
}

tl::expected<void, std::string> open_crash_window(host::App& app, CrashReport report, std::string title, std::optional<std::string> theme)
{
    put_pending_crash(std::move(report));

    using Answer = tl::expected<void, std::string>;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    app.loop().invoke([&app, promise = std::move(promise), title = std::move(title), theme = std::move(theme)]() {
        // The window does not learn of the new report; it waits in the slot.
        if (auto window = app.window(std::string(CRASH_WINDOW_LABEL))) {
            window->unminimize();
            window->show();
            window->set_focus();
            promise->set_value(Answer {});
            return;
        }
        auto created = app.create_window(crash_window_options(title, theme));
        if (created)
            promise->set_value(Answer {});
        else
            promise->set_value(tl::unexpected<std::string>(created.error()));
    });

    // The loop may end before it runs the work; wait in slices and stop then.
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!app.loop().running())
            return host::error("the event loop is not running");
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return host::error("the event loop is not running");
    }
}

} // namespace shell
