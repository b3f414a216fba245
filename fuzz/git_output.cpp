#include "files/git_scan.h"
#include "targets.h"

#include <cstdlib>

namespace fuzz {

void git_output(std::string_view bytes)
{
    // Every listed driver came from a key of the listing.
    for (const auto& driver : files::listed_filter_drivers(bytes)) {
        if (bytes.find("filter." + driver + ".") == std::string_view::npos)
            std::abort();
    }
    (void)files::read_left_right_counts(bytes);
    (void)files::read_count(bytes);
    // Taking credentials out twice changes nothing more.
    auto clean = files::without_credentials(bytes);
    if (files::without_credentials(clean) != clean)
        std::abort();
}

} // namespace fuzz
