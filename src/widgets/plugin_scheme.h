#pragma once

#include "host/bridge.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace widgets {

// The MIME type of a plugin file by its extension.
std::string_view plugin_mime_type(std::string_view path);

// The answer of the "plugin" scheme for a path "<id>/<file>" (as it came,
// still percent-encoded): the file beneath the plugins folder, opened
// component by component without following a link, so what was checked is
// what is read. Audio and video answer byte ranges.
host::UriResponse serve_plugin_file(
    const tl::expected<std::filesystem::path, std::string>& plugins, std::string_view raw_path, std::string_view range = {});

} // namespace widgets
