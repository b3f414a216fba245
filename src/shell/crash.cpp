#include "shell/crash.h"

#include "host/clock.h"
#include "host/log.h"
#include "host/panic.h"
#include "platform/files.h"
#include "shell/build_flags.h"
#include "shell/logging.h"
#include "shell/utils.h"

#include <charconv>
#include <chrono>
#include <cmath>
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
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    (void)platform::write_file_atomic(folder / CRASH_FILE_NAME, crash_file_text(description, EXIT_SEALED.load()));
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

// A floating-point value as a decimal with a point and no exponent ("1.5", "3.0", "0.0001").
std::string float_text(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        return fmt::format("{}", value);
    std::string_view scientific(buffer, static_cast<size_t>(end - buffer));
    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.remove_prefix(1);
    }
    size_t exponent_at = scientific.find('e');
    std::string digits;
    for (char character : scientific.substr(0, exponent_at))
        if (character != '.')
            digits += character;
    int exponent = std::stoi(std::string(scientific.substr(exponent_at + 1)));
    int point = exponent + 1;
    std::string text;
    if (point <= 0) {
        text = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        text = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
        text = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return sign + text;
}

std::string quoted_string(const std::string& value)
{
    std::string text = "\"";
    for (unsigned char character : value) {
        switch (character) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\0':
            text += "\\0";
            break;
        default:
            if (character < 0x20 || character == 0x7F)
                text += fmt::format("\\u{{{:x}}}", character);
            else
                text += static_cast<char>(character);
        }
    }
    return text + "\"";
}

// How a value is named in an "invalid type" text.
std::string unexpected_text(const host::Json& value)
{
    switch (value.type()) {
    case host::Json::value_t::null:
        return "null";
    case host::Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case host::Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<uint64_t>());
    case host::Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<int64_t>());
    case host::Json::value_t::number_float:
        return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case host::Json::value_t::string:
        return "string " + quoted_string(value.get_ref<const std::string&>());
    case host::Json::value_t::array:
        return "sequence";
    case host::Json::value_t::object:
        return "map";
    case host::Json::value_t::binary:
        return "byte array";
    case host::Json::value_t::discarded:
        break;
    }
    return "unknown value";
}

std::string invalid_type(const host::Json& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

} // namespace

host::OrderedJson to_json(const CrashReport& report)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["message"] = report.message;
    json["when_ms"] = report.when_ms;
    json["during_shutdown"] = report.during_shutdown;
    return json;
}

tl::expected<CrashReport, std::string> crash_report_from_json(const host::Json& value)
{
    if (!value.is_object())
        return host::error(invalid_type(value, "struct CrashReport"));

    CrashReport report;
    auto message = value.find("message");
    auto when_ms = value.find("when_ms");
    auto during_shutdown = value.find("during_shutdown");

    // A present field of the wrong type fails before a missing one is noticed.
    if (message != value.end()) {
        if (!message->is_string())
            return host::error(invalid_type(*message, "a string"));
        report.message = message->get<std::string>();
    }
    if (when_ms != value.end()) {
        if (when_ms->is_number_unsigned()) {
            report.when_ms = when_ms->get<uint64_t>();
        } else if (when_ms->is_number_integer()) {
            auto signed_value = when_ms->get<int64_t>();
            if (signed_value < 0)
                return host::error(fmt::format("invalid value: integer `{}`, expected u64", signed_value));
            report.when_ms = static_cast<uint64_t>(signed_value);
        } else {
            return host::error(invalid_type(*when_ms, "u64"));
        }
    }
    if (during_shutdown != value.end()) {
        if (!during_shutdown->is_boolean())
            return host::error(invalid_type(*during_shutdown, "a boolean"));
        report.during_shutdown = during_shutdown->get<bool>();
    }

    if (message == value.end())
        return host::error("missing field `message`");
    if (when_ms == value.end())
        return host::error("missing field `when_ms`");
    if (during_shutdown == value.end())
        return host::error("missing field `during_shutdown`");
    return report;
}

void install_panic_hook()
{
    install_hook([] { return log_dir(); });
}

void install_panic_hook(const std::filesystem::path& crash_folder)
{
    install_hook([crash_folder] { return std::optional<std::filesystem::path>(crash_folder); });
}

std::string crash_file_text(std::string_view description, bool during_shutdown)
{
    std::string text;
    if (during_shutdown)
        text += std::string(SHUTDOWN_MARKER) + "\n";
    text += "Quorvantel Trovane v" TROVANE_VERSION "\n";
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
    std::string text = decode_utf8_lossy(*bytes);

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
