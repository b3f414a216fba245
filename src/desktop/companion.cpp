#include "desktop/companion.h"

#include "base/try.h"
#include "base/unicode.h"
#include "desktop/apps.h"
#include "host/log.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* COMPANION_TARGET = "desktop_lib::companion";
constexpr uint64_t SCREENSHOT_TIMEOUT_MS = 10'000;

struct ScreenshotTool {
    const char* program;
    std::vector<std::string> (*arguments)(const std::string& file);
};

// Tried in this order; the first one installed takes the picture.
const std::array<ScreenshotTool, 3> SCREENSHOT_TOOLS { {
    { "gnome-screenshot",
        [](const std::string& file) {
            return std::vector<std::string> { "-f", file };
        } },
    { "grim", [](const std::string& file) { return std::vector<std::string> { file }; } },
    { "import",
        [](const std::string& file) {
            return std::vector<std::string> { "-window", "root", file };
        } },
} };

bool installed(std::string_view program)
{
    return find_program(std::string(program)).has_value();
}

std::string failure_text(const RunResult& run, std::string_view name)
{
    auto trimmed = base::trim_white_space(run.stderr_text);
    if (!trimmed.empty())
        return std::string(trimmed);
    return fmt::format("«{}» falló (código {})", name, run.code.value_or(-1));
}

} // namespace

const std::vector<CompanionApp>& companion_apps()
{
    static const std::vector<CompanionApp> apps {
        { "com.quorvantel.glimpsel", "Quorvantel Glimpsel", { { "ocr", { "capture", "--ocr" }, true } } },
    };
    return apps;
}

tl::expected<CompanionLookup, std::string> find_companion_action(std::string_view bundle_id, std::string_view action)
{
    for (const auto& app : companion_apps()) {
        if (app.bundle_id != bundle_id)
            continue;
        for (const auto& known : app.actions) {
            if (known.name == action)
                return CompanionLookup { &app, &known };
        }
        return tl::unexpected(fmt::format("«{}» no tiene la acción «{}»", app.name, action));
    }
    return tl::unexpected(fmt::format("«{}» no es una app companion conocida", bundle_id));
}

bool system_ocr_available()
{
    if (!installed("tesseract"))
        return false;
    for (const auto& candidate : SCREENSHOT_TOOLS) {
        if (installed(candidate.program))
            return true;
    }
    return false;
}

std::optional<tl::expected<std::string, std::string>> system_screen_ocr()
{
    if (!installed("tesseract"))
        return std::nullopt;
    const ScreenshotTool* tool = nullptr;
    for (const auto& candidate : SCREENSHOT_TOOLS) {
        if (installed(candidate.program)) {
            tool = &candidate;
            break;
        }
    }
    if (!tool)
        return std::nullopt;
    std::string folder_template = (fs::temp_directory_path() / "trovane-ocr-XXXXXX").string();
    if (!::mkdtemp(folder_template.data()))
        return tl::unexpected(std::string("no se pudo preparar la captura de pantalla"));
    fs::path folder(folder_template);
    auto picture = (folder / "screen.png").string();
    auto result = [&]() -> tl::expected<std::string, std::string> {
        RunReq capture { tool->program, tool->arguments(picture), std::nullopt, SCREENSHOT_TIMEOUT_MS };
        auto captured = TRY(run_process(capture));
        if (!captured.ok || !fs::exists(picture))
            return tl::unexpected(failure_text(captured, tool->program));
        RunReq read { "tesseract", std::vector<std::string> { picture, "-" }, std::nullopt, COMPANION_TIMEOUT_MS };
        auto text = TRY(run_process(read));
        if (text.timed_out)
            return tl::unexpected(std::string("«tesseract» no respondió a tiempo"));
        if (!text.ok)
            return tl::unexpected(failure_text(text, "tesseract"));
        return text.stdout_text;
    }();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}

tl::expected<std::string, std::string> run_companion_action_run(
    const CompanionHost& host, const CompanionApp& app, const CompanionAction& action)
{
    std::string name(app.name);
    auto program = host.resolve(app.name, app.bundle_id);
    std::optional<std::vector<std::string>> argv;
    if (program)
        argv = program_arguments(*program);
    bool by_system = !argv && action.name == "ocr" && host.system_ocr;
    if (!argv && !by_system)
        return tl::unexpected(fmt::format("«{}» no está instalada", name));

    bool hidden = false;
    if (action.needs_screen && host.hide_popover && host.hide_popover()) {
        hidden = true;
        host.pause(POPOVER_HIDE_PAUSE_MS);
    }
    tl::expected<RunResult, std::string> run = tl::unexpected(std::string());
    std::optional<tl::expected<std::string, std::string>> system_text;
    if (argv) {
        RunReq request;
        request.program = argv->front();
        std::vector<std::string> arguments(argv->begin() + 1, argv->end());
        for (auto argument : action.arguments)
            arguments.emplace_back(argument);
        request.args = std::move(arguments);
        // The program's own folder, not that of the entry that names it.
        fs::path located = request.program;
        if (request.program.find('/') == std::string::npos)
            located = find_program(request.program).value_or(std::string());
        if (auto parent = located.parent_path(); !parent.empty())
            request.cwd = parent.string();
        request.timeout_ms = COMPANION_TIMEOUT_MS;
        run = host.run(request);
    } else {
        system_text = host.system_ocr();
    }
    if (hidden && host.show_popover)
        host.show_popover();

    if (by_system) {
        if (!system_text)
            return tl::unexpected(fmt::format("«{}» no está instalada", name));
        return *system_text;
    }
    auto ran = TRY(std::move(run));
    host::log_info(COMPANION_TARGET,
        fmt::format("companion {} {}: ok={} code={} timeout={} bytes={}", app.bundle_id, action.name, ran.ok,
            ran.code ? fmt::format("Some({})", *ran.code) : std::string("None"), ran.timed_out, ran.stdout_text.size()));
    if (ran.timed_out)
        return tl::unexpected(fmt::format("«{}» no respondió a tiempo", name));
    if (ran.ok)
        return ran.stdout_text;
    return tl::unexpected(failure_text(ran, name));
}

} // namespace desktop
