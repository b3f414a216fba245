#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class LineStatus { Online, Offline, Unknown };

// The mains line as /sys/class/power_supply (or a tree laid out like it)
// tells it: online when some mains, USB or wireless supply is online;
// offline when such supplies exist and none is, or when there are none and a
// system battery discharges; unknown otherwise (a desktop without supplies,
// an unreadable tree). Keep-awake and the battery reading both go by it.
LineStatus read_line_status(const std::filesystem::path& root);

// The supply tree: TROVANE_POWER_SUPPLY_ROOT when set, else the kernel's.
std::filesystem::path power_supply_root();

// The names of the running processes under `proc_root`: each process's
// command name, and the file name of its first argument when that is longer
// (the command name is cut at 15 bytes). Nothing when the tree cannot be read.
std::optional<std::vector<std::string>> list_process_names(const std::filesystem::path& proc_root = "/proc");

} // namespace platform
