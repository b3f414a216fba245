#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// What the command line asks of a process that must not start: the text for
// standard output and the exit code.
struct EarlyAnswer {
    std::string text;
    int exit_code = 0;
};

// "--help" or "-h" answers the usage, "--version" or "-V" the product name
// and version; the first of them on the line decides. `args` starts with
// the program. Nothing for every other command line.
std::optional<EarlyAnswer> early_answer(const std::vector<std::string>& args);

} // namespace shell
