#pragma once

#include "host/app.h"
#include "platform/session.h"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

void on_run_event(host::App& app, const host::RunEvent& event);
void on_window_event(host::Window& window, const host::WindowEvent& event);
void on_page_load(host::Window& window, host::PageLoadKind kind);

// The quit sequence; `source` names who asked, for the log.
void request_quit(host::App& app, std::string_view source);
// The log's source text for the way quit_app was asked ("shortcut", "menu",
// "button"; none is the shortcut), or nothing for an unknown way.
std::optional<std::string_view> quit_source(std::string_view via);
// Closes every window but "main" and "rail-menu".
void teardown(host::App& app);
// teardown, then restart_after_teardown.
void restart_app(host::App& app);
// The restart flag, then the exit request (or, with the loop gone, the restart at once).
void restart_after_teardown(host::App& app);

// The log line of leaving at once because the session ends.
std::string session_ending_line(const platform::SessionSigns& signs);

// "settings x1, widget x2" for the labels given, kinds in ascending byte order.
std::string teardown_kinds(const std::vector<std::string>& labels);

} // namespace shell
