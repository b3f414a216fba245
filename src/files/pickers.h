#pragma once

#include "platform/dialogs.h"

#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace files {

// Body of pick_file, called off the event loop: shows the desktop's
// open-file dialog for the calling window with the given filters and waits
// for it. The chosen path, or nothing when the user cancelled.
tl::expected<std::optional<std::string>, std::string> pick_file(
    host::App& app, std::optional<std::vector<platform::FileFilter>> filters, std::string parent_label);
// Body of pick_folder: the same with the folder dialog.
tl::expected<std::optional<std::string>, std::string> pick_folder(host::App& app, std::string parent_label);

} // namespace files
