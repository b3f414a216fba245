#pragma once

#include "lan/lan.h"
#include "lan/lan_transfers.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace lan {

// Body of lan_start: binds UDP and TCP on the environment's port (10 tries
// each, 120 ms apart) and starts the sweep, discovery and accept threads,
// unless a stop came first or the service already runs.
tl::expected<void, std::string> lan_start_listeners(
    LanState& state, std::shared_ptr<const LanEnvironment> environment, const std::string& name, const std::string& code);
// Body of lan_stop.
void lan_stop(LanState& state);
// The exit's stop: lan_stop, then every LAN thread is woken (a transfer
// under way ends) and joined, so none runs on into the process's exit,
// where libcrypto's clean-up frees the per-thread state only of threads that
// ended before it.
void lan_end(LanState& state);
// Removes the partial files of earlier transfers from the partial files'
// folder in `downloads` (never a file beside the user's), keeping those a
// transfer writes now; answers how many went.
size_t lan_sweep_partials(const std::filesystem::path& downloads);
// The host name without ".local", else USER or USERNAME, else "Mi equipo".
std::string lan_default_name();

// The application's LAN environment: events through the application while
// it lives, the offer's alert and ring, Downloads.
std::shared_ptr<const LanEnvironment> lan_environment(host::App& app);

// The pairing code kept in the secrets layer; a new one is made and kept
// the first time, so the service never starts open to anyone by default.
tl::expected<std::string, std::string> lan_pairing_code(const host::App& app);
tl::expected<void, std::string> lan_set_pairing_code(const host::App& app, const std::string& code);
// Three letters, "-", three letters of "ABCDEFGHJKLMNPRSTUVWXYZ".
std::string lan_generate_pairing_code();

} // namespace lan
