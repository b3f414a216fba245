#include "windows/surface.h"

namespace windows {

void init_surface(host::Window& main)
{
    // FIXME: record the start-up backdrop material on the window model.
    (void)main;
}

} // namespace windows
