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

// Body of save_backup, called on the event loop: shows the desktop's save
// dialog for the calling window, in the Downloads folder with `file_name`
// (a bare name) suggested, then writes `contents` to the path the user chose
// through a temporary sibling and a rename, on a blocking worker. `done`
// hears the path written, nothing when the user cancelled, or the error.
void save_text_file(host::App& app, std::string file_name, std::vector<platform::FileFilter> filters, std::string contents,
    std::string parent_label, PickDone done);

} // namespace files
