#pragma once

#include "remote/companion_link.h"
#include "remote/pair_setup.h"

#include <string>
#include <string_view>

namespace remote {

// Opens a new connection, proves the stored pairing to the TV (pair-verify),
// seals the connection and starts the remote-control session. Only a
// started session is returned; on any failure the connection is closed.
CompanionResult<CompanionConnection> pair_verify_session(
    const SocketAddress& address, const Credential& credential, std::string_view device_name, RandomSource random = system_random);

// "_i" of "_systemInfo": the first twelve hexadecimal digits of the
// lower-cased controller identifier.
std::string system_info_id(std::string_view controller_id);

} // namespace remote
