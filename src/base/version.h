#pragma once

#include <string_view>

namespace base {

// The program's version (the project version of the build). Defined in a
// file of its own (version.cpp), so a program linked with another
// definition is the same build at another version.
extern const std::string_view VERSION;

} // namespace base
