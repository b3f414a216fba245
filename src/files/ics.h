#pragma once

#include "host/app.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace files {

// The first argument after the program path whose extension is "ics" in any
// letter case and that names an existing regular file.
std::optional<std::filesystem::path> ics_arg_from_argv(const std::vector<std::string>& args);
// The same with relative arguments taken from `base_folder` (a second
// launch's working directory, which is not the running instance's).
std::optional<std::filesystem::path> ics_arg_from_argv(const std::vector<std::string>& args, const std::filesystem::path& base_folder);

// Reads the calendar file and hands it to the front end.
void ics_opened_from_os(host::App& app, const std::filesystem::path& path);

// Once, from the set-up hook: the .ics file the program was started with.
void ics_cold_start(host::App& app);

} // namespace files
