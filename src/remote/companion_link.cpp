#include "remote/companion_link.h"

#include "base/try.h"
#include "base/utf8.h"
#include "platform/crypto_primitives.h"
#include "platform/random.h"

#include <cstring>
#include <fmt/format.h>

namespace remote {

namespace {

constexpr std::string_view LATE_ANSWER = "el Apple TV no contestó a tiempo";
constexpr std::string_view CLOSED_BY_TV = "el Apple TV cortó la conexión";

CompanionError late_answer()
{
    return CompanionError::io({ platform::StreamError::Kind::TimedOut, std::string(LATE_ANSWER) });
}

bool needs_escape(char32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028 || code_point == 0x2029
        || (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0x200E
        || code_point == 0x200F || code_point == 0x061C;
}

} // namespace

CompanionSealing::~CompanionSealing()
{
    platform::wipe_secret(seal_key);
    platform::wipe_secret(open_key);
}

std::string remote_user_message(const CompanionError& error)
{
    switch (error.kind) {
    case CompanionError::Kind::Io:
        return "No pude hablar con el Apple TV: " + error.text;
    case CompanionError::Kind::WrongPin:
        return "Ese PIN no es el que muestra la tele.";
    case CompanionError::Kind::Busy:
        return "El Apple TV está ocupado emparejándose con otra cosa; probá en un rato.";
    case CompanionError::Kind::Refused:
        return "El Apple TV se negó: " + error.text;
    case CompanionError::Kind::Protocol:
        return "Respuesta inesperada del Apple TV: " + error.text;
    case CompanionError::Kind::WrongTv:
        return "Ése no es el Apple TV con el que se emparejó.";
    case CompanionError::Kind::PairingInvalid:
        return "El emparejamiento ya no vale: hay que volver a emparejar el Apple TV.";
    case CompanionError::Kind::Internal:
        return "No pude preparar la conexión con el Apple TV: " + error.text;
    }
    return {};
}

std::string escape_tv_text(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        auto step = base::read_utf8(text, position);
        if (!step.code_point) {
            base::append_utf8(escaped, 0xFFFD);
        } else if (*step.code_point == '\\') {
            escaped += "\\\\";
        } else if (needs_escape(*step.code_point)) {
            escaped += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(*step.code_point));
        } else {
            escaped.append(text.substr(position, step.length));
        }
        position += step.length;
    }
    return escaped;
}

bool system_random(std::span<unsigned char> bytes)
{
    return platform::fill_random(bytes);
}

Deadline deadline_after(std::chrono::milliseconds duration)
{
    return platform::DeadlineTcpStream::Clock::now() + duration;
}

CompanionResult<CompanionConnection> adopt_companion(platform::DeadlineTcpStream stream, RandomSource random)
{
    unsigned char start[2] = {};
    // A failing source must never make a predictable message number.
    if (!random(std::span<unsigned char>(start)))
        return tl::unexpected(CompanionError::internal("la fuente de azar del sistema falló"));
    uint64_t first_xid = static_cast<uint64_t>(start[0]) | (static_cast<uint64_t>(start[1]) << 8);
    return CompanionConnection { std::move(stream), COMPANION_ANSWER_TIMEOUT, first_xid, std::nullopt, std::nullopt, random };
}

CompanionResult<CompanionConnection> connect_companion(const SocketAddress& address, RandomSource random)
{
    auto stream = platform::DeadlineTcpStream::connect(address, COMPANION_CONNECT_TIMEOUT);
    if (!stream) {
        if (stream.error().kind == platform::StreamError::Kind::TimedOut)
            return tl::unexpected(late_answer());
        return tl::unexpected(CompanionError::io(stream.error()));
    }
    return adopt_companion(std::move(*stream), random);
}

CompanionResult<void> read_exact_deadline(CompanionConnection& connection, std::span<uint8_t> buffer, Deadline deadline)
{
    size_t received = 0;
    while (received < buffer.size()) {
        if (platform::DeadlineTcpStream::Clock::now() >= deadline)
            return tl::unexpected(late_answer());
        auto got = connection.stream.receive(buffer.subspan(received), deadline);
        if (!got) {
            if (got.error().kind == platform::StreamError::Kind::TimedOut)
                return tl::unexpected(late_answer());
            return tl::unexpected(CompanionError::io(got.error()));
        }
        if (*got == 0) {
            // A reset after the TV's end: what was written after that end was never read.
            auto kind = connection.stream.take_reset() ? platform::StreamError::Kind::Reset : platform::StreamError::Kind::UnexpectedEnd;
            return tl::unexpected(CompanionError::io({ kind, std::string(CLOSED_BY_TV) }));
        }
        received += *got;
    }
    return {};
}

std::string frame_nonce(uint64_t counter)
{
    std::string nonce(12, '\0');
    for (size_t index = 0; index < 8; ++index)
        nonce[index] = static_cast<char>((counter >> (8 * index)) & 0xff);
    return nonce;
}

std::string labelled_nonce(std::string_view label)
{
    std::string nonce(4, '\0');
    nonce.append(label);
    return nonce;
}

CompanionResult<std::string> seal_companion_frame(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view plaintext)
{
    auto sealed = platform::chacha20_poly1305_seal(key, nonce, associated_data, plaintext);
    if (!sealed)
        return tl::unexpected(CompanionError::internal("sellar un frame: " + sealed.error()));
    return std::move(*sealed);
}

CompanionResult<std::string> open_companion_frame(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view sealed)
{
    if (sealed.size() < 16)
        return tl::unexpected(CompanionError::protocol("un frame no descifra"));
    auto opened = platform::chacha20_poly1305_open(key, nonce, associated_data, sealed);
    if (!opened)
        return tl::unexpected(CompanionError::internal("abrir un frame: " + opened.error()));
    if (!*opened)
        return tl::unexpected(CompanionError::protocol("un frame no descifra"));
    return std::move(**opened);
}

void install_session_keys(CompanionConnection& connection, std::string seal_key, std::string open_key)
{
    connection.sealing.emplace();
    connection.sealing->seal_key = std::move(seal_key);
    connection.sealing->open_key = std::move(open_key);
}

CompanionResult<void> write_companion_frame(CompanionConnection& connection, uint8_t frame_type, std::string_view body)
{
    // A TV that has ended the connection reads nothing more: the frame is
    // not written, so a caller knows the TV never saw it.
    if (connection.stream.peer_closed())
        return tl::unexpected(CompanionError::io({ platform::StreamError::Kind::UnexpectedEnd, std::string(CLOSED_BY_TV) }));
    bool sealed = connection.sealing && !body.empty();
    uint64_t length = body.size() + (sealed ? 16 : 0);
    if (length > COMPANION_MAX_SENT_LENGTH)
        return tl::unexpected(CompanionError::protocol("un frame demasiado largo para mandar"));
    std::string frame;
    frame.reserve(4 + length);
    frame.push_back(static_cast<char>(frame_type));
    frame.push_back(static_cast<char>((length >> 16) & 0xff));
    frame.push_back(static_cast<char>((length >> 8) & 0xff));
    frame.push_back(static_cast<char>(length & 0xff));
    if (sealed) {
        std::string nonce = frame_nonce(connection.sealing->send_counter++);
        auto ciphertext = TRY(seal_companion_frame(connection.sealing->seal_key, nonce, frame, body));
        frame.append(ciphertext);
    } else {
        frame.append(body);
    }
    // A TV that stops reading must not hold the write forever.
    auto written = connection.stream.send_all(
        { reinterpret_cast<const uint8_t*>(frame.data()), frame.size() }, deadline_after(connection.answer_timeout));
    if (!written) {
        if (written.error().kind == platform::StreamError::Kind::TimedOut)
            return tl::unexpected(late_answer());
        return tl::unexpected(CompanionError::io(written.error()));
    }
    return {};
}

CompanionResult<CompanionFrame> read_companion_frame(CompanionConnection& connection, Deadline deadline)
{
    uint8_t header[4] = {};
    TRY(read_exact_deadline(connection, std::span(header, 1), deadline));
    Deadline rest = deadline_after(connection.answer_timeout);
    auto cut_short = [](CompanionError error) {
        if (error.timed_out())
            return CompanionError::protocol("un frame quedó cortado a la mitad");
        return error;
    };
    if (auto length_bytes = read_exact_deadline(connection, std::span(header + 1, 3), rest); !length_bytes)
        return tl::unexpected(cut_short(length_bytes.error()));
    uint32_t length = (uint32_t { header[1] } << 16) | (uint32_t { header[2] } << 8) | header[3];
    if (length > COMPANION_MAX_RECEIVED_BODY)
        return tl::unexpected(CompanionError::protocol("un frame demasiado largo para ser de un Apple TV"));
    CompanionFrame frame;
    frame.frame_type = header[0];
    frame.body.resize(length);
    if (auto body = read_exact_deadline(connection, { reinterpret_cast<uint8_t*>(frame.body.data()), frame.body.size() }, rest); !body)
        return tl::unexpected(cut_short(body.error()));
    if (connection.sealing && !frame.body.empty()) {
        std::string nonce = frame_nonce(connection.sealing->receive_counter++);
        auto opened = TRY(open_companion_frame(
            connection.sealing->open_key, nonce, std::string_view(reinterpret_cast<const char*>(header), sizeof(header)), frame.body));
        frame.body = std::move(opened);
    }
    return frame;
}

} // namespace remote
