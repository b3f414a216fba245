#pragma once

#include "base/record.h"
#include "remote/companion_link.h"
#include "remote/opack.h"

#include <string>
#include <string_view>

namespace remote {

// A pairing's key material, as the credential store keeps it.
struct Credential {
    std::string tvId;
    std::string tvKey;
    std::string id;
    std::string seed;
    bool operator==(const Credential&) const = default;

    static constexpr base::Fields fields {
        "Credential",
        base::field("tvId", &Credential::tvId),
        base::field("tvKey", &Credential::tvKey),
        base::field("id", &Credential::id),
        base::field("seed", &Credential::seed),
    };
};

inline constexpr std::string_view REMOTE_DEVICE_NAME = "Quorvantel Trovane";
inline constexpr std::chrono::milliseconds PAIR_SETUP_ANSWER_TIMEOUT { 30000 };

// The open pairing between the first message and the PIN. Dropping it
// closes the connection; the TV is sent nothing more.
struct PairSetupState {
    CompanionConnection connection;
    std::string salt;
    std::string serverPublicKey;
};

// Connects and sends the first pairing message; the TV then shows its PIN.
CompanionResult<PairSetupState> start_pair_setup(const SocketAddress& address, RandomSource random = system_random);
// Proves the PIN and exchanges the long-term keys. The connection is
// closed before it returns, whatever the outcome.
CompanionResult<Credential> pair_setup(PairSetupState state, std::string_view pin, std::string_view device_name);

// HKDF-SHA512 to 32 bytes.
CompanionResult<std::string> hkdf_sha512_32(std::string_view salt, std::string_view info, std::string_view key);
// The ASCII digits of what the user typed, in order.
std::string pin_digits(std::string_view pin);
std::string hex_upper(std::string_view bytes);
// A random version-4 UUID in upper-case hexadecimal with hyphens.
CompanionResult<std::string> new_controller_id(RandomSource random);

// Standard Base64 with "=" padding.
std::string encode_key_text(std::string_view bytes);
std::optional<std::string> decode_key_text(std::string_view text);

} // namespace remote
