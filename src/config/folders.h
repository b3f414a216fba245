#pragma once

#include "base/unicode.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace config {

// Path forms on Linux: "/" is the only separator and "\" is an ordinary
// name character, so a store name or store path holding "\" is refused by
// the plain-name rules instead of being split. A drive prefix ("C:") is
// ordinary text; a path is absolute only when it starts with "/". The home
// markers "~" and "%USERPROFILE%" expand as everywhere else.

// Nothing here keeps state or creates a folder; every call asks again.

// The application folder: the roaming application-data folder joined with
// the bundle identifier.
tl::expected<std::filesystem::path, std::string> app_dir(const host::App& app);
tl::expected<std::filesystem::path, std::string> app_dir(std::string_view identifier);
// The application folder joined with "config".
tl::expected<std::filesystem::path, std::string> config_dir(const host::App& app);
tl::expected<std::filesystem::path, std::string> config_dir(std::string_view identifier);

// HOME, else USERPROFILE, each only when set to an absolute path in UTF-8.
std::optional<std::string> home_dir();

// A path as the user typed it, trimmed, with a leading "~" or
// "%userprofile%" (any case) replaced by the home folder; nothing is added
// between the home folder and the rest.
tl::expected<std::string, std::string> expand_home(std::string_view path);

// "<name>.json" for a valid store name.
tl::expected<std::string, std::string> encode_store_file_name(std::string_view name);
// The store file of `name` inside `base`, never outside it.
tl::expected<std::filesystem::path, std::string> config_file_path(const std::filesystem::path& base, std::string_view name);

// The label of a widget-instance window ("winst-…"), nothing for a refused key.
std::optional<std::string> encode_instance_key(std::string_view key);

using base::trim_white_space;

} // namespace config
