#pragma once

#include "platform/tcp_stream.h"
#include "remote/peer_address.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace remote {

// The error of every companion-link operation; `remote_user_message` gives
// the text the user reads.
struct CompanionError {
    enum class Kind { Io, WrongPin, Busy, Refused, Protocol, WrongTv, PairingInvalid, Internal };
    Kind kind = Kind::Protocol;
    // Io: the stream's failure; the other kinds carry no stream error.
    platform::StreamError::Kind io_kind = platform::StreamError::Kind::Other;
    // Io: the I/O text; Refused: the TV's reason (escaped); Protocol and
    // Internal: the detail.
    std::string text;

    static CompanionError io(platform::StreamError error) { return { Kind::Io, error.kind, std::move(error.text) }; }
    static CompanionError protocol(std::string_view detail) { return { Kind::Protocol, {}, std::string(detail) }; }
    static CompanionError refused(std::string reason) { return { Kind::Refused, {}, std::move(reason) }; }
    static CompanionError of(Kind kind) { return { kind, {}, {} }; }
    // A fault of this machine, not of the TV (the random source failed).
    static CompanionError internal(std::string_view detail) { return { Kind::Internal, {}, std::string(detail) }; }

    // An answer that did not come in time.
    bool timed_out() const
    {
        return kind == Kind::Io && (io_kind == platform::StreamError::Kind::TimedOut || io_kind == platform::StreamError::Kind::WouldBlock);
    }
    bool operator==(const CompanionError&) const = default;
};

template<typename T> using CompanionResult = tl::expected<T, CompanionError>;

std::string remote_user_message(const CompanionError& error);

// Text the TV sent, made safe for a log line or a user text: control and
// direction-changing characters become \u{…} escapes, backslashes double.
std::string escape_tv_text(std::string_view text);

// Fills the bytes from a random source; false when it fails.
using RandomSource = bool (*)(std::span<unsigned char> bytes);
// The operating system's random source.
bool system_random(std::span<unsigned char> bytes);

inline constexpr std::chrono::milliseconds COMPANION_CONNECT_TIMEOUT { 4000 };
inline constexpr std::chrono::milliseconds COMPANION_ANSWER_TIMEOUT { 3000 };
inline constexpr uint32_t COMPANION_MAX_RECEIVED_BODY = 0x100000;
inline constexpr uint32_t COMPANION_MAX_SENT_LENGTH = 0xFFFFFF;

enum CompanionFrameType : uint8_t {
    FRAME_PAIR_SETUP_START = 3,
    FRAME_PAIR_SETUP_NEXT = 4,
    FRAME_PAIR_VERIFY_START = 5,
    FRAME_PAIR_VERIFY_NEXT = 6,
    FRAME_OPACK = 8,
};

struct CompanionSealing {
    std::string seal_key;
    std::string open_key;
    uint64_t send_counter = 0;
    uint64_t receive_counter = 0;
    ~CompanionSealing();
};

// One connection to a TV, used by one thread at a time. Dropping it closes
// the socket.
struct CompanionConnection {
    platform::DeadlineTcpStream stream;
    // For an awaited answer, for the rest of a frame once its first byte
    // came, and for every write.
    std::chrono::milliseconds answer_timeout = COMPANION_ANSWER_TIMEOUT;
    uint64_t next_xid = 0;
    std::optional<int64_t> attention_state;
    std::optional<CompanionSealing> sealing;
    RandomSource random = system_random;

    // Takes the current message number and moves to the next.
    uint64_t take_xid() { return next_xid++; }
};

struct CompanionFrame {
    uint8_t frame_type = 0;
    std::string body;
};

using Deadline = platform::DeadlineTcpStream::Clock::time_point;
Deadline deadline_after(std::chrono::milliseconds duration);

// Connects within 4 seconds; `next_xid` starts at a random 16-bit value.
CompanionResult<CompanionConnection> connect_companion(const SocketAddress& address, RandomSource random = system_random);
// A connection over a socket that is already open (tests, fuzzing).
CompanionResult<CompanionConnection> adopt_companion(platform::DeadlineTcpStream stream, RandomSource random = system_random);

CompanionResult<void> read_exact_deadline(CompanionConnection& connection, std::span<uint8_t> buffer, Deadline deadline);
// Seals the body once the connection is sealed (an empty body never is).
CompanionResult<void> write_companion_frame(CompanionConnection& connection, uint8_t frame_type, std::string_view body);
// The deadline bounds the frame's first byte; the rest has `answer_timeout`.
CompanionResult<CompanionFrame> read_companion_frame(CompanionConnection& connection, Deadline deadline);

// Fixed-key sealing with an explicit 12-byte nonce: ciphertext then tag.
CompanionResult<std::string> seal_companion_frame(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view plaintext);
CompanionResult<std::string> open_companion_frame(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view sealed);
// The frame nonce of a direction's counter: 8 little-endian bytes, 4 zeros.
std::string frame_nonce(uint64_t counter);
// Four zero bytes and an 8-byte label ("PS-Msg05").
std::string labelled_nonce(std::string_view label);

void install_session_keys(CompanionConnection& connection, std::string seal_key, std::string open_key);

} // namespace remote
