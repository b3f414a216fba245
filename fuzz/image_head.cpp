#include "files/file_info.h"
#include "platform/png.h"
#include "targets.h"

#include <cstdlib>

namespace fuzz {

void image_head(std::string_view bytes)
{
    auto size = files::probe_image_size(bytes);
    // A PNG's header is read the same way by both readers.
    if (auto png = platform::png_dimensions(bytes); png && size != png)
        std::abort();
    auto [encoding, bom] = files::sniff_encoding(bytes);
    if (encoding.empty())
        std::abort();
    (void)bom;
}

} // namespace fuzz
