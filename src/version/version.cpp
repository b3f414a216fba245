// The program's version, base::VERSION (base/version.h), alone in its object.
#include <string_view>

#ifndef TROVANE_VERSION_TEXT
#error "TROVANE_VERSION_TEXT names the version this object carries"
#endif

namespace base {

extern const std::string_view VERSION = TROVANE_VERSION_TEXT;

} // namespace base
