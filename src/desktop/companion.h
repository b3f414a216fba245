#pragma once

#include "desktop/runner.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace desktop {

struct CompanionAction {
    std::string_view name;
    std::vector<std::string_view> arguments;
    bool needs_screen = false;
};

struct CompanionApp {
    std::string_view bundle_id;
    std::string_view name;
    std::vector<CompanionAction> actions;
};

inline constexpr uint64_t COMPANION_TIMEOUT_MS = 20'000;
inline constexpr uint64_t POPOVER_HIDE_PAUSE_MS = 350;

// The maker's applications the program knows how to drive.
const std::vector<CompanionApp>& companion_apps();

struct CompanionLookup {
    const CompanionApp* app = nullptr;
    const CompanionAction* action = nullptr;
};

// The table's entry and action, matched byte for byte.
tl::expected<CompanionLookup, std::string> find_companion_action(std::string_view bundle_id, std::string_view action);

// What the run needs of the rest of the program.
struct CompanionHost {
    // The installed program (an executable or a desktop entry), or nothing.
    std::function<std::optional<std::string>(std::string_view name, std::string_view bundle_id)> resolve;
    // Puts the popover away when it is on screen; answers whether it did.
    std::function<bool()> hide_popover;
    // Brings it back (from the event loop, unless the exit was sealed).
    std::function<void()> show_popover;
    std::function<void(uint64_t milliseconds)> pause;
    std::function<tl::expected<RunResult, std::string>(const RunReq&)> run;
    // The OCR capture where Glimpsel is not installed: the screen captured
    // and read with the tools of this system, or nothing when they are missing.
    std::function<std::optional<tl::expected<std::string, std::string>>()> system_ocr;
};

// Runs one action of an installed companion and answers what it printed.
tl::expected<std::string, std::string> run_companion_action_run(
    const CompanionHost& host, const CompanionApp& app, const CompanionAction& action);

// Whether tesseract and one of the screenshot tools are installed.
bool system_ocr_available();
// The screen captured by the first screenshot tool found (gnome-screenshot,
// grim, import) and read by tesseract; nothing when a tool is missing.
std::optional<tl::expected<std::string, std::string>> system_screen_ocr();

} // namespace desktop
