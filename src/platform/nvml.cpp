#include "platform/nvml.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <utility>

namespace platform {

namespace {

constexpr int NVML_SUCCESS = 0;
constexpr int NVML_TEMPERATURE_GPU = 0;

bool complete(const NvmlFunctions& functions)
{
    return functions.init && functions.shutdown && functions.device_count && functions.device_by_index && functions.device_name
        && functions.utilization && functions.memory && functions.temperature;
}

template<class Function> void bind(void* library, const char* name, Function& slot)
{
    // POSIX guarantees the object-to-function pointer conversion dlsym relies on.
    slot = reinterpret_cast<Function>(::dlsym(library, name));
}

} // namespace

Nvml::Nvml(const NvmlFunctions& functions, void* library)
    : m_functions(functions)
    , m_library(library)
    , m_live(true)
{
}

Nvml::Nvml(Nvml&& other) noexcept
    : m_functions(other.m_functions)
    , m_library(std::exchange(other.m_library, nullptr))
    , m_live(std::exchange(other.m_live, false))
{
}

Nvml& Nvml::operator=(Nvml&& other) noexcept
{
    if (this != &other) {
        release();
        m_functions = other.m_functions;
        m_library = std::exchange(other.m_library, nullptr);
        m_live = std::exchange(other.m_live, false);
    }
    return *this;
}

Nvml::~Nvml()
{
    release();
}

void Nvml::release()
{
    if (m_live)
        m_functions.shutdown();
    m_live = false;
    if (m_library)
        ::dlclose(m_library);
    m_library = nullptr;
}

std::optional<Nvml> Nvml::from_functions(const NvmlFunctions& functions)
{
    if (!complete(functions) || functions.init() != NVML_SUCCESS)
        return std::nullopt;
    return Nvml(functions, nullptr);
}

std::optional<Nvml> Nvml::load(const char* library)
{
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    NvmlFunctions functions;
    bind(handle, "nvmlInit_v2", functions.init);
    bind(handle, "nvmlShutdown", functions.shutdown);
    bind(handle, "nvmlDeviceGetCount_v2", functions.device_count);
    bind(handle, "nvmlDeviceGetHandleByIndex_v2", functions.device_by_index);
    bind(handle, "nvmlDeviceGetName", functions.device_name);
    bind(handle, "nvmlDeviceGetUtilizationRates", functions.utilization);
    bind(handle, "nvmlDeviceGetMemoryInfo", functions.memory);
    bind(handle, "nvmlDeviceGetTemperature", functions.temperature);
    if (!complete(functions) || functions.init() != NVML_SUCCESS) {
        ::dlclose(handle);
        return std::nullopt;
    }
    return Nvml(functions, handle);
}

std::vector<NvmlReading> Nvml::read() const
{
    std::vector<NvmlReading> readings;
    unsigned int count = 0;
    if (!m_live || m_functions.device_count(&count) != NVML_SUCCESS)
        return readings;
    for (unsigned int index = 0; index < count; ++index) {
        NvmlDevice device = nullptr;
        if (m_functions.device_by_index(index, &device) != NVML_SUCCESS)
            continue;
        NvmlReading reading;
        char name[96] = {};
        if (m_functions.device_name(device, name, sizeof name) == NVML_SUCCESS) {
            name[sizeof name - 1] = '\0';
            reading.name = name;
        }
        if (reading.name.empty())
            reading.name = "NVIDIA GPU";
        NvmlUtilization rates;
        if (m_functions.utilization(device, &rates) == NVML_SUCCESS)
            reading.util = std::min(rates.gpu, 100u);
        NvmlMemory memory;
        if (m_functions.memory(device, &memory) == NVML_SUCCESS && memory.total > 0) {
            reading.mem_total = memory.total;
            reading.mem_used = std::min(memory.used, memory.total);
        }
        unsigned int celsius = 0;
        if (m_functions.temperature(device, NVML_TEMPERATURE_GPU, &celsius) == NVML_SUCCESS && celsius > 0 && celsius < 150)
            reading.temp_c = celsius;
        readings.push_back(std::move(reading));
    }
    return readings;
}

} // namespace platform
