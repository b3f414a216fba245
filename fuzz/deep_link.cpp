#include "shell/deeplink_links.h"
#include "targets.h"

#include <cstdlib>

namespace fuzz {

void deep_link(std::string_view bytes)
{
    for (auto scheme : { shell::RELEASE_SCHEME, shell::DEVELOPMENT_SCHEME })
        (void)shell::is_app_scheme(bytes, scheme);
    (void)shell::url_scheme(bytes);
    (void)shell::is_claim_key(bytes);
    (void)shell::link_for_log(bytes);
    // A serialized link reads back as itself.
    if (auto serialized = shell::url_serialization(bytes)) {
        if (shell::url_serialization(*serialized) != serialized)
            std::abort();
    }
}

} // namespace fuzz
