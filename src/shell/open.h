#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace platform {
class Opener;
}

namespace shell {

// Opens a web link with the desktop's default handler; only "http://" and
// "https://" (lower case, after trimming) are handed over.
tl::expected<void, std::string> open_link(platform::Opener& opener, std::string_view url);
// The same for "mailto:" links, which go to the mail client.
tl::expected<void, std::string> open_mailto(platform::Opener& opener, std::string_view url);

// There is no settings pane to open on this platform: always the pane's
// refusal, with `pane` exactly as given.
tl::expected<void, std::string> open_system_pane(std::string_view pane);
tl::expected<void, std::string> open_local_network_settings();

// The folder "logs" of the configured identifier's local application folder.
tl::expected<std::filesystem::path, std::string> app_log_dir(const host::App& app);
// Creates the log folder when missing and shows it in the file manager.
tl::expected<void, std::string> open_log_folder(const host::App& app, platform::Opener& opener);
tl::expected<void, std::string> open_log_folder(const std::filesystem::path& folder, platform::Opener& opener);

// Whether this run shows the onboarding again: an argument that is exactly
// "--show-onboarding" (the program path included), or TROVANE_ONBOARDING
// set to valid UTF-8 text, empty included.
bool force_onboarding(const std::vector<std::string>& arguments, const std::optional<std::string>& onboarding_variable);
// The same for the program's arguments, with the variable read at each call.
bool force_onboarding(const host::App& app);

} // namespace shell
