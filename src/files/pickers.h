#pragma once

#include "platform/dialogs.h"

#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace files {

// The chosen path, or nothing when the user cancelled.
using Picked = tl::expected<std::optional<std::string>, std::string>;
using PickDone = std::function<void(Picked)>;

// Body of pick_file, called on the event loop: shows the desktop's
// open-file dialog for the calling window with the given filters; `done`
// hears the answer once the dialog closes, on the loop, and nothing waits
// for it meanwhile.
void pick_file(host::App& app, std::optional<std::vector<platform::FileFilter>> filters, std::string parent_label, PickDone done);
// Body of pick_folder: the same with the folder dialog.
void pick_folder(host::App& app, std::string parent_label, PickDone done);

} // namespace files
