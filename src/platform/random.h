#pragma once

#include <cstddef>
#include <span>

namespace platform {

// Fills `bytes` from the kernel's random source (getrandom), waiting for it
// to be seeded; false when it cannot. Cheap at start-up: it touches no
// library's generator.
bool fill_random(std::span<unsigned char> bytes);

} // namespace platform
