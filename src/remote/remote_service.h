#pragma once

#include "remote/device_store.h"
#include "remote/remote_buttons.h"
#include "remote/remote_records.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace remote {

inline constexpr std::chrono::seconds PAIRING_LIFETIME { 35 };
// Pairings waiting for their PIN at once; each holds a connection to a TV.
inline constexpr size_t MAX_PENDING_PAIRINGS = 8;
inline constexpr std::chrono::milliseconds RESCAN_LENGTH { 2500 };
inline constexpr uint64_t DEFAULT_SCAN_MS = 2500;
inline constexpr uint64_t MAX_SCAN_MS = 10000;

// The scan length "scanMs" asks for: absent 2,500, capped at 10,000.
uint64_t scan_length_ms(std::optional<uint64_t> asked);

// The list the remote's page shows: the paired TVs first, then the TVs only
// seen, each group by lower-cased name.
std::vector<RemoteDevice> list_remote_devices(const std::vector<PairedDevice>& paired, const Devices& seen);
std::optional<DiscoveredDevice> find_device_by_id(const Devices& devices, std::string_view id);
Devices last_scan();
void replace_last_scan(Devices devices);
// The array of the answer of remote_devices, compact.
std::string devices_to_json(const std::vector<RemoteDevice>& devices);

tl::expected<RemoteCommand, std::string> parse_remote_command(std::string_view text);
std::string power_text(std::optional<int64_t> attention_state);

// One session slot: at most one verified session with the TV, under the
// slot's lock, held for a command's whole work on it.
struct SessionSlot {
    std::mutex lock;
    std::optional<CompanionConnection> session;
};

std::shared_ptr<SessionSlot> device_session(std::string_view id);
// Closes the slot's session, waiting for a command that holds the slot.
void empty_device_session(std::string_view id);
void remove_device_session(std::string_view id);
// Whether the table has a slot for the id (tests).
bool has_device_session(std::string_view id);

struct PairStart {
    std::string pairingId;
    std::string name;
};

tl::expected<DiscoveredDevice, std::string> resolve_pair_target(std::string_view target);
tl::expected<PairStart, std::string> remote_pair_start_blocking(const RemoteEnvironment& env, std::string_view target);
tl::expected<RemoteDevice, std::string> remote_pair_finish_blocking(
    const RemoteEnvironment& env, std::string_view pairing_id, std::string_view pin);
void cancel_pairing(std::string_view pairing_id);
// The pending pairings that still hold their connection to a TV (tests).
size_t pending_pairing_count();
// Test hook: moves a pending pairing's start back in time.
void age_pending_pairing(std::string_view pairing_id, std::chrono::seconds by);

tl::expected<std::vector<RemoteDevice>, std::string> remote_devices_blocking(const RemoteEnvironment& env, uint64_t scan_ms);

using SessionOperation = std::function<tl::expected<std::optional<int64_t>, PressFailure>(CompanionConnection&)>;
// Runs the operation on the TV's cached session, else on a new one (at the
// stored address, or where a rescan finds the TV); gives the attention state.
tl::expected<std::optional<int64_t>, std::string> with_device_session(
    const RemoteEnvironment& env, std::string_view id, const SessionOperation& operation);
tl::expected<std::string, std::string> remote_send_blocking(const RemoteEnvironment& env, std::string_view id, RemoteCommand command);
tl::expected<std::string, std::string> remote_status_blocking(const RemoteEnvironment& env, std::string_view id);
tl::expected<void, std::string> remote_forget_blocking(const RemoteEnvironment& env, std::string_view id);

} // namespace remote
