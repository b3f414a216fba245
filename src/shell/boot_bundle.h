#pragma once

#include "host/json.h"

#include <cstddef>
#include <string>
#include <vector>

namespace host {
class App;
}

namespace shell {

// The most store files one boot bundle reads.
inline constexpr size_t MAX_BOOT_STORES = 16;

// What a page's first frame reads of the back end, in one answer:
// {version, forceOnboarding, stores: {<path>: {data, present}}}. Each store
// is read as the store service holds it (its file the first time), through
// resource ids of its own that are closed at once, so the page's own ids are
// untouched. A path the service refuses or cannot open is left out: the page
// opens that store itself, as it would without the bundle. A file that does
// not parse answers as absent, as its store opens.
host::Json boot_bundle(host::App& app, const std::string& label, const std::vector<std::string>& store_paths);

} // namespace shell
