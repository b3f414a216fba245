#pragma once

namespace host {
class App;
}

namespace windows {

// Installs the listener of display changes on the window "main"; returns at once.
void watch_display_changes(host::App& app);

} // namespace windows
