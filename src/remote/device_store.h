#pragma once

#include "base/record.h"
#include "remote/pair_setup.h"
#include "remote/peer_address.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace remote {

// A paired TV as "remote-devices.json" keeps it; the key material lives in
// the credential store.
struct PairedDevice {
    std::string id;
    std::string name;
    std::optional<std::string> model;
    std::string address;
    bool operator==(const PairedDevice&) const = default;
};

using Devices = std::vector<DiscoveredDevice>;

// What the remote control needs of the layers above it: the application
// folder, the secret functions, the mDNS browser, the clock and a timer.
// The command layer fills it from the application; tests fill it by hand.
struct RemoteEnvironment {
    std::function<tl::expected<std::filesystem::path, std::string>()> app_folder;
    std::function<tl::expected<std::optional<std::string>, std::string>(std::string_view key)> load_secret;
    std::function<tl::expected<void, std::string>(std::string_view key, std::string_view value)> store_secret;
    std::function<tl::expected<void, std::string>(std::string_view key)> delete_secret;
    // Browses the companion-link service for the duration.
    std::function<tl::expected<Devices, std::string>(std::chrono::nanoseconds duration)> browse;
    // Runs work once the delay has passed, on some other thread; may drop it
    // when the application is gone.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;
};

inline constexpr std::string_view REMOTE_DEVICES_FILE = "remote-devices.json";
inline constexpr std::string_view REMOTE_CREDENTIAL_PREFIX = "remote.appletv.";

// Guards every read and every read-modify-write of "remote-devices.json".
extern std::mutex PAIRED_STORE_LOCK;

// The socket address in its standard text: "1.2.3.4:49153", "[fe80::1%2]:7000".
std::string socket_address_text(const SocketAddress& address);
// A literal socket address with its port; host names are never looked up.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// The file's strict reader and its pretty writer.
tl::expected<std::vector<PairedDevice>, std::string> parse_paired_devices(std::string_view text);
std::string write_paired_devices(const std::vector<PairedDevice>& devices);
tl::expected<Credential, std::string> parse_credential(std::string_view text);
std::string write_credential(const Credential& credential);

tl::expected<std::filesystem::path, std::string> remote_devices_path(const RemoteEnvironment& env);
// Under PAIRED_STORE_LOCK. A file that exists but does not read is moved
// aside as "remote-devices.json.corrupt-<ms>", so no save replaces it; the
// list is then empty.
std::vector<PairedDevice> load_paired_devices(const RemoteEnvironment& env);
// The caller holds PAIRED_STORE_LOCK. Writes a temporary sibling and renames it.
tl::expected<void, std::string> save_paired_devices_locked(const RemoteEnvironment& env, const std::vector<PairedDevice>& devices);
std::vector<PairedDevice> load_paired_devices_locked(const RemoteEnvironment& env);
tl::expected<void, std::string> update_paired_device(const RemoteEnvironment& env, PairedDevice device);
std::vector<PairedDevice> remove_paired_device(std::vector<PairedDevice> devices, std::string_view id);

// "remote.appletv." and the id's ASCII letters, digits and "-".
std::string remote_credential_key(std::string_view id);
tl::expected<std::optional<Credential>, std::string> load_remote_credential(const RemoteEnvironment& env, std::string_view id);
// Refuses a credential whose entry holds the pairing of another TV whose id
// filters to the same key, so one entry never serves two TVs.
tl::expected<void, std::string> store_remote_credential(const RemoteEnvironment& env, const Credential& credential);
tl::expected<void, std::string> delete_remote_credential(const RemoteEnvironment& env, std::string_view id);

// For the data reset, before the folder goes: deletes the credentials of the
// TVs the file lists. Answers the ids whose credential could not be deleted.
std::vector<std::string> delete_listed_credentials(const RemoteEnvironment& env);

} // namespace remote
