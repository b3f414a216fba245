#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The few entry points of NVIDIA's management library the graphics figures
// use, with the library's documented C signatures. A status of 0 is success.
struct NvmlUtilization {
    unsigned int gpu = 0;
    unsigned int memory = 0;
};
struct NvmlMemory {
    unsigned long long total = 0;
    unsigned long long free = 0;
    unsigned long long used = 0;
};
using NvmlDevice = void*;
struct NvmlFunctions {
    int (*init)() = nullptr;
    int (*shutdown)() = nullptr;
    int (*device_count)(unsigned int* count) = nullptr;
    int (*device_by_index)(unsigned int index, NvmlDevice* device) = nullptr;
    int (*device_name)(NvmlDevice device, char* name, unsigned int length) = nullptr;
    int (*utilization)(NvmlDevice device, NvmlUtilization* rates) = nullptr;
    int (*memory)(NvmlDevice device, NvmlMemory* memory) = nullptr;
    // Sensor 0 is the GPU die.
    int (*temperature)(NvmlDevice device, int sensor, unsigned int* celsius) = nullptr;
};

// What one NVIDIA adapter reports; a query that fails leaves its figure absent.
struct NvmlReading {
    std::string name;
    std::optional<double> util;
    std::optional<uint64_t> mem_used;
    std::optional<uint64_t> mem_total;
    std::optional<double> temp_c;
};

// An initialised library, shut down (and unloaded) when dropped.
class Nvml {
public:
    // The library loaded at run time by its soname; nothing when it is not
    // installed, lacks an entry point or does not initialise.
    static std::optional<Nvml> load(const char* library = "libnvidia-ml.so.1");
    // A table of functions supplied by the caller (tests); nothing when its
    // init fails or an entry is missing.
    static std::optional<Nvml> from_functions(const NvmlFunctions& functions);

    Nvml(Nvml&& other) noexcept;
    Nvml& operator=(Nvml&& other) noexcept;
    Nvml(const Nvml&) = delete;
    Nvml& operator=(const Nvml&) = delete;
    ~Nvml();

    std::vector<NvmlReading> read() const;

private:
    Nvml(const NvmlFunctions& functions, void* library);
    void release();

    NvmlFunctions m_functions;
    void* m_library = nullptr;
    bool m_live = false;
};

} // namespace platform
