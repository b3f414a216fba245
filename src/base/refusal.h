#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// A refusal the page words itself in the interface language: the code, or
// the code and its values as "code (name=value, name=value)". Free text
// (a path, an operating system's message) goes last.
using RefusalValues = std::vector<std::pair<std::string, std::string>>;
std::string coded_refusal(std::string_view code, const RefusalValues& values = {});

} // namespace base
