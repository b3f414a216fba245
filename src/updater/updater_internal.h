// What the updater's files share: its log target, its settings readers and the small steps every road takes.
#pragma once

#include "host/json.h"
#include "texts/native_text.h"
#include "updater/updater.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace updater::updater_detail {

inline constexpr std::string_view UPDATER_LOG_TARGET = "desktop_lib::updater";

using texts::NativeText;

inline uint64_t saturating_add(uint64_t a, uint64_t b)
{
    constexpr uint64_t MAX_U64 = std::numeric_limits<uint64_t>::max();
    return a > MAX_U64 - b ? MAX_U64 : a + b;
}

inline std::string text_of(uint8_t locale, NativeText key)
{
    return std::string(texts::native_text(locale, key));
}

// The settings and the environment (updater_settings.cpp).
std::optional<std::string> read_environment(host::App& app, const char* name);
bool is_dev(host::App& app);
host::Json configured_endpoints(host::App& app);
std::string configured_pubkey(host::App& app);
// Plain http to a loopback host, and a test authority, only where the build allows it.
bool local_transport_allowed(host::App& app);
std::string test_ca_file(host::App& app);
// A development build's override of a period or a threshold.
std::optional<uint64_t> dev_override(host::App& app, const char* name);

// Steps on the state (updater_state.cpp).
void rebuild_tray(host::App& app);
void start_on_runtime(host::App& app, std::function<void()> work);

} // namespace updater::updater_detail
