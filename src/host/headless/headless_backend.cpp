#include "host/headless/headless_backend.h"

#include "host/json.h"
#include "host/log.h"
#include "platform/opener.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace host {

namespace {

std::vector<Monitor> default_monitors()
{
    Monitor monitor;
    monitor.name = "HEADLESS-1";
    monitor.size = { 1920, 1080 };
    monitor.work_size = monitor.size;
    return { monitor };
}

// One write per line so that a reader of standard output never sees half of one.
void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Control characters as "\xNN" and the backslash doubled, so a printed
// value never starts a line of its own.
std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Without a desktop nothing is handed on: each target is printed as
// "open <target>" (or "reveal-folder" / "reveal-item" and the path), so a
// test sees what the application asked to open.
class PrintingOpener final : public platform::Opener {
public:
    tl::expected<void, std::string> open(const std::string& target) override
    {
        print_line(fmt::format("open {}\n", printable(target)));
        return {};
    }

    tl::expected<void, std::string> reveal(const std::filesystem::path& path, platform::RevealKind kind) override
    {
        print_line(
            fmt::format("{} {}\n", kind == platform::RevealKind::Folder ? "reveal-folder" : "reveal-item", printable(path.string())));
        return {};
    }
};

} // namespace

HeadlessBackend::HeadlessBackend(std::vector<Monitor> monitors, bool print_windows)
    : m_monitors(std::move(monitors))
    , m_print_windows(print_windows)
{
    if (!m_print_windows)
        return;
    // "notification {"title":…,"body":…}": what a desktop would have shown.
    m_notifier.on_show([](const platform::DesktopNotification& notification) {
        Json shown = { { "title", notification.title }, { "body", notification.body } };
        print_line(fmt::format("notification {}\n", shown.dump()));
    });
    // "tray icon <png|WxH> <digest>": the browser suite follows the icon by these lines.
    m_tray.on_icon_change([](const TrayModel& tray) {
        uint64_t digest = 1469598103934665603ull;
        auto mix = [&](uint8_t byte) { digest = (digest ^ byte) * 1099511628211ull; };
        std::string kind = "png";
        if (tray.icon_png().empty()) {
            for (auto byte : tray.icon_rgba())
                mix(byte);
            kind = fmt::format("{}x{}", tray.icon_rgba_size().first, tray.icon_rgba_size().second);
        } else {
            for (auto byte : tray.icon_png())
                mix(static_cast<uint8_t>(byte));
        }
        std::string line = fmt::format("tray icon {} {:016x}\n", kind, digest);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
}

std::vector<Monitor> HeadlessBackend::monitors() const
{
    std::lock_guard lock(m_lock);
    return m_monitors;
}

PhysicalPosition HeadlessBackend::cursor_position() const
{
    if (m_cursor)
        return *m_cursor;
    auto primary = primary_monitor();
    if (!primary)
        return {};
    return { primary->position.x + static_cast<int32_t>(primary->size.width / 2),
        primary->position.y + static_cast<int32_t>(primary->size.height / 2) };
}

tl::expected<void, std::string> HeadlessBackend::window_created(Window& window, const std::string& url)
{
    if (!m_print_windows)
        return {};
    print_line(fmt::format("window {} {}\n", printable(window.label()), printable(url)));
    return {};
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors)
{
    {
        std::lock_guard lock(m_lock);
        m_monitors = std::move(monitors);
    }
    monitors_changed();
}

void HeadlessBackend::window_changed(Window& window, WindowChange change)
{
    if (change != WindowChange::BeginDrag)
        return;
    std::optional<PhysicalPosition> target;
    {
        std::lock_guard lock(m_lock);
        target = m_drag_to;
    }
    if (target)
        window.report_moved(*target);
}

std::unique_ptr<Backend> make_headless_backend()
{
    std::vector<Monitor> monitors = default_monitors();
    if (const char* setting = std::getenv("TROVANE_MONITORS"); setting && *setting) {
        if (auto parsed = parse_monitors(setting))
            monitors = std::move(*parsed);
        else
            log_warn("host::headless", fmt::format("TROVANE_MONITORS \"{}\" is not WxH@scale+x+y;…, using one 1920x1080 monitor", setting));
    }
    platform::set_opener(std::make_shared<PrintingOpener>());
    auto backend = std::make_unique<HeadlessBackend>(std::move(monitors), true);
    // The file dialogs' answers, one path a line (an empty line cancels), in order.
    if (const char* setting = std::getenv("TROVANE_DIALOG_ANSWERS"); setting && *setting) {
        std::string_view rest(setting);
        while (!rest.empty()) {
            auto end = rest.find('\n');
            auto line = rest.substr(0, end);
            if (line.empty())
                backend->scripted_dialogs().queue_answer(std::nullopt);
            else
                backend->scripted_dialogs().queue_answer(std::vector<std::filesystem::path> { std::filesystem::path(line) });
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    // A page in a browser shows see-through windows: the suite says so.
    if (const char* setting = std::getenv("TROVANE_COMPOSITING"); setting && std::string_view(setting) == "1")
        backend->set_compositing(true);
    if (const char* setting = std::getenv("TROVANE_DRAG_TO"); setting && *setting) {
        int x = 0;
        int y = 0;
        if (std::sscanf(setting, "%d,%d", &x, &y) == 2)
            backend->set_drag_target(PhysicalPosition { x, y });
    }
    return backend;
}

std::unique_ptr<Backend> make_headless_backend(std::vector<Monitor> monitors, bool print_windows)
{
    return std::make_unique<HeadlessBackend>(std::move(monitors), print_windows);
}

} // namespace host
