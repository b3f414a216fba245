/*
 * Delivers a text, an image or a file to another machine over TCP. Both ways in follow the same
 * order: resolve the address, connect, prove the pairing code, write a JSON header, and only then
 * send content. A text or image goes out whole on the caller's thread and is settled by one status
 * byte. A file is checked and registered first, then handed to its own thread, which hashes it,
 * offers it, waits for the peer's verdict and streams it in blocks. That thread shares a cancel
 * cell and a registry entry with the rest of the LAN code and reports through events.
 */
#include "lan/lan_sender.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "host/log.h"
#include "lan/lan_placement.h"
#include "lan/lan_protocol.h"
#include "platform/digests.h"
#include "platform/files.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace lan {

namespace {

constexpr std::string_view LAN_SENDER_TARGET = "desktop_lib::lan";

void log_send_failure(const std::string& host, const LanError& error)
{
    host::log_warn(LAN_SENDER_TARGET, fmt::format("[lan] envío a {} falló: {}", host, error));
}

// A missing code becomes an empty one, so the handshake still runs and the peer's answer decides.
std::string trimmed_code(const std::optional<std::string>& code)
{
    return code ? std::string(base::trim_white_space(*code)) : std::string();
}

// All the sending thread needs, held by value or by shared ownership, because the request it came
// from may be gone before the thread ends. `size` is the length found at the start; the header
// promises it and the send loop is bound by it.
struct OutgoingJob {
    std::shared_ptr<const LanEnvironment> environment;
    LanTransferHandle handle;
    platform::SocketAddress address;
    std::string host;
    std::string path;
    std::string name;
    std::string code;
    uint64_t size = 0;
};

// Owns one descriptor open for reading. A failed open shows only through the bool test, and the
// caller has to read errno right after it, before another call overwrites it.
class ReadFile {
public:
    explicit ReadFile(const std::string& path)
        : m_descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    explicit operator bool() const { return static_cast<bool>(m_descriptor); }
    // Gives up to `size` bytes, fewer when the file yields fewer, and 0 at the end of the file. A
    // read interrupted by a signal has moved nothing, so it is simply repeated.
    tl::expected<size_t, std::string> read(unsigned char* data, size_t size)
    {
        for (;;) {
            ssize_t got = ::read(m_descriptor.get(), data, size);
            if (got >= 0)
                return static_cast<size_t>(got);
            if (errno != EINTR)
                return tl::unexpected(platform::os_error_numbered(errno));
        }
    }

private:
    platform::FileDescriptor m_descriptor;
};

// Reads the file twice: once for the digest, which the header must carry before any content, and
// once to send it. Returns success only after the receiver's final status byte.
tl::expected<void, LanError> lan_file_sender(OutgoingJob& job)
{
    CancelCell& cancel = *job.handle.cancel;
    std::vector<unsigned char> buffer(FILE_BLOCK_BYTES);
    std::string digest_text;
    {
        // The inner scope closes this descriptor before the connection and the wait for the
        // verdict.
        ReadFile file(job.path);
        if (!file)
            return tl::unexpected(lan_unreadable_error(platform::os_error_numbered(errno)));
        auto digest = platform::Digest::start(platform::DigestKind::Sha256);
        if (!digest)
            return tl::unexpected(lan_unreadable_error(digest.error()));
        for (;;) {
            // No socket is attached to the cell yet, so a cancel has nothing to shut and must be
            // polled between blocks.
            if (cancel.cancelled())
                return tl::unexpected(LanError("cancelled"));
            auto got = file.read(buffer.data(), buffer.size());
            if (!got)
                return tl::unexpected(lan_unreadable_error(got.error()));
            if (*got == 0)
                break;
            digest->update(buffer.data(), *got);
        }
        // Two digits per byte with the leading zero kept: 10 becomes "0a". Without the padding the
        // text would vary in length.
        for (uint8_t byte : digest->finish())
            digest_text += fmt::format("{:02x}", byte);
    }

    // Connected only after the hashing, since reading a large file over an open connection would
    // leave the peer waiting for the header.
    auto stream = TRY(lan_client_connect(job.address));
    // A cancel from here on shuts the connection, so a wait on the peer ends at once.
    cancel.attach(stream.descriptor());
    // Declared after `stream`, so it is destroyed first: the cell lets go of the descriptor before
    // the stream closes it, and a late cancel cannot shut an unrelated descriptor that reused the
    // number.
    struct Detach {
        CancelCell& cell;
        ~Detach() { cell.detach(); }
    } detach { cancel };
    // A cancel surfaces here as a failed read or write, because it shuts the connection. The flag
    // tells it from a real network error.
    auto cancelled_or = [&](LanError error) -> tl::unexpected<LanError> {
        return tl::unexpected(cancel.cancelled() ? LanError("cancelled") : std::move(error));
    };

    if (auto shaken = lan_client_handshake(stream, job.code); !shaken)
        return cancelled_or(shaken.error());
    std::string filename = job.handle.filename;
    if (auto written = lan_write_header(stream, file_header(filename, job.name, digest_text, job.size)); !written)
        return cancelled_or(written.error());

    // The verdict gets a time limit of its own, for this one byte; the usual limit returns right
    // after it.
    if (auto timeout = stream.set_read_timeout(std::chrono::milliseconds(VERDICT_TIMEOUT_MS)); !timeout)
        return tl::unexpected(lan_io_error(timeout.error()));
    std::array<unsigned char, 1> verdict {};
    auto verdict_read = stream.read_exact(verdict);
    // A failure to restore the limit is reported only if the verdict arrived. Otherwise the read's
    // own error, handled next, is the one that matters.
    if (auto timeout = stream.set_read_timeout(std::chrono::milliseconds(IO_TIMEOUT_MS)); !timeout && verdict_read)
        return tl::unexpected(lan_io_error(timeout.error()));
    if (!verdict_read)
        return cancelled_or(lan_timeout_error_bare(verdict_read.error()));
    if (verdict[0] != STATUS_YES)
        return tl::unexpected(LanError("peer_declined"));

    // Opened again by path, so the file may have changed since it was hashed. The loop below
    // notices one that became shorter.
    ReadFile file(job.path);
    if (!file)
        return tl::unexpected(lan_unreadable_error(platform::os_error_numbered(errno)));
    auto last_progress = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    while (sent < job.size) {
        if (cancel.cancelled())
            return tl::unexpected(LanError("cancelled"));
        // Capped by what is left of the promised size: a file offered at 100 bytes that has since
        // grown to 150 still sends 100, and the receiver's count stays right.
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), job.size - sent));
        auto got = file.read(buffer.data(), want);
        if (!got)
            return tl::unexpected(lan_unreadable_error(got.error()));
        // The file ended before the promised size, so the header can no longer be honoured.
        if (*got == 0)
            return tl::unexpected(LanError("file_changed"));
        if (auto wrote = stream.write_all(std::span<const unsigned char>(buffer.data(), *got)); !wrote)
            return cancelled_or(lan_conn_lost_error(wrote.error()));
        sent += *got;
        // The registry is updated for every block, while the event below is spaced out.
        lan_set_transfer_done(job.handle.id, sent);
        auto now = std::chrono::steady_clock::now();
        // The last block skips the wait, so the final event has `done` equal to `total` however
        // soon it follows the one before.
        if (now - last_progress < std::chrono::milliseconds(PROGRESS_INTERVAL_MS) && sent != job.size)
            continue;
        last_progress = now;
        job.environment->send("lan-progress", Json { { "id", job.handle.id }, { "dir", "out" }, { "done", sent }, { "total", job.size } });
    }
    std::array<unsigned char, 1> status {};
    if (auto read = stream.read_exact(status); !read)
        return cancelled_or(lan_conn_lost_error(read.error()));
    if (status[0] != STATUS_YES)
        return tl::unexpected(LanError("peer_save_failed"));
    return {};
}

// Runs the transfer and reports its end exactly once: "lan-done" carries an `error` key only on
// failure.
void lan_send_thread(std::stop_token stop, OutgoingJob job)
{
    tl::expected<void, LanError> sent;
    {
        // A stop ends the transfer as a cancel does.
        std::stop_callback cancel(stop, [cell = job.handle.cancel] { cell->cancel(); });
        sent = lan_file_sender(job);
    }
    Json payload { { "id", job.handle.id }, { "dir", "out" } };
    if (!sent) {
        payload["error"] = sent.error();
        log_send_failure(job.host, sent.error());
    }
    // Removed before the event, so whoever reacts to "lan-done" no longer finds the transfer
    // registered.
    lan_remove_transfer(job.handle.id);
    job.environment->send("lan-done", payload);
}

} // namespace

tl::expected<platform::SocketAddress, LanError> lan_target_address(const std::string& host, uint16_t port)
{
    std::string formed = fmt::format("{}:{}", host, port);
    auto address = platform::parse_socket_address(formed);
    if (!address || address->is_ipv6())
        return tl::unexpected(lan_error("bad_address", formed));
    return *address;
}

// Both time limits are set before the stream is handed out, so the exchanges that follow do not
// wait on a silent peer without end.
tl::expected<platform::TcpStream, LanError> lan_client_connect(const platform::SocketAddress& address)
{
    auto stream = platform::TcpStream::connect(address, std::chrono::milliseconds(CONNECT_TIMEOUT_MS));
    if (!stream)
        return tl::unexpected(lan_error("connect_failed", stream.error()));
    if (auto timeout = stream->set_write_timeout(std::chrono::milliseconds(IO_TIMEOUT_MS)); !timeout)
        return tl::unexpected(lan_io_error(timeout.error()));
    if (auto timeout = stream->set_read_timeout(std::chrono::milliseconds(IO_TIMEOUT_MS)); !timeout)
        return tl::unexpected(lan_io_error(timeout.error()));
    return std::move(*stream);
}

// Sends the magic and the version, reads the peer's challenge, and answers with an HMAC made from
// the code and that challenge. The code itself is never written to the stream, and a fresh
// challenge calls for a different proof.
tl::expected<void, LanError> lan_client_handshake(platform::TcpStream& stream, std::string_view code)
{
    if (auto wrote = stream.write_all(LAN_MAGIC); !wrote)
        return tl::unexpected(lan_io_error(wrote.error()));
    if (auto wrote = stream.write_byte(LAN_PROTOCOL_VERSION); !wrote)
        return tl::unexpected(lan_io_error(wrote.error()));
    std::array<unsigned char, CHALLENGE_BYTES> challenge {};
    // Any failure to get the challenge counts as a protocol mismatch, a timeout included; the text
    // carries our version and the cause.
    if (auto read = stream.read_exact(challenge); !read)
        return tl::unexpected(lan_error("proto_mismatch", fmt::format("v{} \u00b7 {}", LAN_PROTOCOL_VERSION, read.error())));
    auto proof = hmac_sha256(code, std::string_view(reinterpret_cast<const char*>(challenge.data()), challenge.size()));
    if (!proof)
        return tl::unexpected(lan_io_error(proof.error()));
    if (auto wrote = stream.write_all(std::span<const unsigned char>(*proof)); !wrote)
        return tl::unexpected(lan_io_error(wrote.error()));
    std::array<unsigned char, 1> answer {};
    if (auto read = stream.read_exact(answer); !read)
        return tl::unexpected(lan_timeout_error(read.error()));
    if (answer[0] != STATUS_YES)
        return tl::unexpected(LanError("bad_code"));
    return {};
}

// The frame is built first, so a header that cannot be framed fails with nothing written.
tl::expected<void, LanError> lan_write_header(platform::TcpStream& stream, const Json& header)
{
    auto frame = TRY(header_frame(header));
    if (auto wrote = stream.write_all(frame); !wrote)
        return tl::unexpected(lan_io_error(wrote.error()));
    return {};
}

// Blocks the caller until the peer answers or a step fails. Content is checked before connecting,
// so a bad request opens no connection, and each failure is logged on its way out.
tl::expected<void, LanError> lan_send_payload(const LanSendRequest& request)
{
    auto failed = [&](LanError error) -> tl::expected<void, LanError> {
        log_send_failure(request.host, error);
        return tl::unexpected(std::move(error));
    };
    uint16_t port = request.port.value_or(LAN_PORT);
    std::string code = trimmed_code(request.code);
    std::string message;
    Json header;
    if (request.kind == "text") {
        if (request.payload.empty())
            return failed("empty_text");
        // size_refusal must refuse the same sizes as this test, because its result is dereferenced
        // directly.
        if (request.payload.size() > MAX_TEXT_BYTES)
            return failed(*size_refusal(LanKind::Text, request.payload.size()));
        message = request.payload;
        header = text_header(request.name, message.size());
    } else if (request.kind == "image") {
        auto bytes = decode_data_url(request.payload);
        if (!bytes)
            return failed(bytes.error());
        message = std::move(*bytes);
        std::string filename = lan_sanitize_file_name(request.filename.value_or(std::string(DEFAULT_IMAGE_NAME)), DEFAULT_IMAGE_NAME);
        header = image_header(request.name, filename, message.size());
    } else {
        return failed(lan_error("bad_kind", request.kind));
    }
    auto address = lan_target_address(request.host, port);
    if (!address)
        return failed(address.error());
    auto stream = lan_client_connect(*address);
    if (!stream)
        return failed(stream.error());
    if (auto shaken = lan_client_handshake(*stream, code); !shaken)
        return failed(shaken.error());
    if (auto written = lan_write_header(*stream, header); !written)
        return failed(written.error());
    if (auto wrote = stream->write_all(message); !wrote)
        return failed(lan_io_error(wrote.error()));
    std::array<unsigned char, 1> status {};
    // Without the receiver's status byte nothing says the message arrived.
    if (auto read = stream->read_exact(status); !read)
        return failed(lan_conn_lost_error(read.error()));
    if (status[0] != STATUS_YES)
        return failed("peer_rejected");
    return {};
}

// Failures up to the thread's start are returned here; later ones arrive only in the "lan-done"
// event for the returned id.
tl::expected<std::string, LanError> lan_send_file_start(
    std::shared_ptr<const LanEnvironment> environment, const LanSendFileRequest& request)
{
    auto failed = [&](LanError error) -> tl::expected<std::string, LanError> {
        log_send_failure(request.host, error);
        return tl::unexpected(std::move(error));
    };
    std::string code = trimmed_code(request.code);
    // stat follows symbolic links, so a link to a regular file is accepted, and it is offered
    // under the link's own name.
    struct stat status { };
    if (::stat(request.path.c_str(), &status) != 0)
        return failed(lan_unreadable_error(platform::os_error_numbered(errno)));
    // Directories, devices and pipes have no fixed length to promise, and opening a pipe could
    // block the thread.
    if (!S_ISREG(status.st_mode))
        return failed("not_a_file");
    auto size = static_cast<uint64_t>(status.st_size);
    if (size == 0)
        return failed("empty_file");
    if (size > MAX_FILE_BYTES)
        return failed(lan_error("too_big", "4 GB"));
    std::string filename = fs::path(request.path).filename().string();
    // Linux allows any bytes but a slash and a zero in a name, while the JSON header needs UTF-8
    // text.
    if (filename.empty() || !base::is_valid_utf8(filename))
        filename = std::string(DEFAULT_FILE_NAME);
    auto address = lan_target_address(request.host, request.port.value_or(LAN_PORT));
    if (!address)
        return failed(address.error());
    std::string id = lan_node_id();
    // Registered before the thread starts, so its progress updates and final removal find the
    // entry in place.
    auto handle = lan_register_transfer(id, "out", filename, size, false);
    // The shared pointer keeps the lambda copyable; the job itself is moved out once, inside the
    // thread.
    auto job = std::make_shared<OutgoingJob>(
        OutgoingJob { std::move(environment), handle, *address, request.host, request.path, request.name, code, size });
    // Without a thread nothing would ever remove the entry, so it is removed here.
    if (!lan_start_thread([job](std::stop_token stop) { lan_send_thread(std::move(stop), std::move(*job)); })) {
        lan_remove_transfer(id);
        return failed(lan_io_error("the sender thread could not be started"));
    }
    return id;
}

} // namespace lan
