#pragma once

namespace host {
class Window;
}

namespace windows {

// Applies the start-up surface material to the window "main"; failures are absorbed.
void init_surface(host::Window& main);

} // namespace windows
