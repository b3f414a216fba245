#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// A file name without its extension, made safe: every character that is not
// alphanumeric, a blank, "-" or "_" becomes "_" (one per invalid byte).
std::string sanitize_file_stem(std::string_view stem);
// An extension, made safe: only alphanumeric characters stay.
std::string sanitize_file_ext(std::string_view extension);

// The components of a path: the root as "/", then ".", ".." and names as
// written; repeated separators give no empty components. The list stops
// before the first component that is not valid UTF-8.
std::vector<std::string> path_components(std::string_view path);

} // namespace base
