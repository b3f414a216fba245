#include "lan/lan_receiver.h"

#include "base/try.h"
#include "base/utf8.h"
#include "host/log.h"
#include "lan/lan_placement.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/image_codec.h"
#include "platform/minisign.h"
#include "platform/random.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <poll.h>
#include <semaphore>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace lan {

namespace {

constexpr std::string_view LAN_RECEIVER_TARGET = "desktop_lib::lan";
// A text or image arrives in pieces of this size, so a peer that announces
// a large payload and sends little makes the receiver hold little.
constexpr size_t PAYLOAD_PIECE_BYTES = 65'536;
constexpr uint32_t MAX_IMAGE_SIDE = 8192;
constexpr uint64_t MAX_DECODE_BYTES = 201'326'592;
// Decodes that run at once; more wait for a place.
std::counting_semaphore<2> IMAGE_DECODES(2);

struct DecodePlace {
    DecodePlace() { IMAGE_DECODES.acquire(); }
    ~DecodePlace() { IMAGE_DECODES.release(); }
    DecodePlace(const DecodePlace&) = delete;
    DecodePlace& operator=(const DecodePlace&) = delete;
};

tl::unexpected<LanError> refuse(platform::TcpStream& stream, LanError error)
{
    (void)stream.write_byte(STATUS_NO);
    return tl::unexpected(std::move(error));
}

tl::expected<std::string, std::string> read_payload(platform::TcpStream& stream, uint64_t size)
{
    std::string payload;
    std::array<unsigned char, PAYLOAD_PIECE_BYTES> piece {};
    while (payload.size() < size) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - payload.size()));
        TRY(stream.read_exact(std::span(piece.data(), want)));
        payload.append(reinterpret_cast<const char*>(piece.data()), want);
    }
    return payload;
}

std::string hex_digest(const std::vector<uint8_t>& digest)
{
    std::string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest)
        text += fmt::format("{:02x}", byte);
    return text;
}

tl::expected<void, std::string> write_all_to_file(int descriptor, const unsigned char* data, size_t size)
{
    if (int error = platform::write_all(descriptor, std::string_view(reinterpret_cast<const char*>(data), size)); error != 0)
        return tl::unexpected(platform::os_error_numbered(error));
    return {};
}

// Watches a connection that nothing is read from for the peer's hang-up,
// and calls `on_hang_up` (on its own thread) when it comes.
class HangUpWatch {
public:
    HangUpWatch(int descriptor, std::function<void()> on_hang_up)
        : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (!m_wake)
            return;
        // Without its thread nothing is watched, and the wait runs its course.
        try {
            m_thread = std::jthread([descriptor, wake = m_wake.get(), on_hang_up = std::move(on_hang_up)] {
                pollfd watched[2] = { { descriptor, POLLRDHUP, 0 }, { wake, POLLIN, 0 } };
                for (;;) {
                    int ready = ::poll(watched, 2, -1);
                    if (ready < 0 && errno == EINTR)
                        continue;
                    if (ready < 0 || watched[1].revents != 0)
                        return;
                    if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
                        on_hang_up();
                    return;
                }
            });
        } catch (const std::system_error&) {
        }
    }
    ~HangUpWatch()
    {
        uint64_t one = 1;
        if (m_wake)
            (void)!::write(m_wake.get(), &one, sizeof one);
    }
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

private:
    platform::FileDescriptor m_wake;
    std::jthread m_thread;
};

// The data phase of an accepted file, from the 0x01 verdict to the final status.
tl::expected<fs::path, LanError> lan_receive_file_data(platform::TcpStream& stream, const IncomingFileInfo& offer,
    const std::string& expected_digest, CancelCell& cancel, const fs::path& downloads, const LanEnvironment& environment)
{
    // The sender sends nothing until the verdict; a hang-up meanwhile means
    // it has gone, and the offer ends at once instead of at the time-out.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    bool accepted = false;
    {
        HangUpWatch watch(stream.descriptor(), [gone, id = offer.id] {
            gone->store(true);
            lan_cancel(id);
        });
        accepted = lan_ask_user(environment, offer);
    }
    if (gone->load())
        return tl::unexpected(LanError("conn_lost"));
    if (!accepted) {
        (void)stream.write_byte(STATUS_NO);
        return tl::unexpected(LanError("rejected"));
    }
    if (auto verdict = stream.write_byte(STATUS_YES); !verdict)
        return tl::unexpected(lan_io_error(verdict.error()));

    // Each candidate name is registered before its file is created, so a
    // sweep never finds the partial file unregistered. A sweep removes the
    // folder when it is empty: when that happens between its creation and
    // the file's, it is made again.
    fs::path partial;
    platform::FileDescriptor file;
    for (int attempt = 0; !file; ++attempt) {
        auto folder = lan_partials_dir(downloads);
        if (!folder)
            return tl::unexpected(lan_error("save_failed", folder.error()));
        auto reserved = lan_unique_path(*folder, offer.filename + std::string(PARTIAL_SUFFIX), lan_add_partial, lan_forget_partial);
        if (!reserved && (attempt > 0 || lan_is_own_folder(*folder)))
            return tl::unexpected(lan_error("save_failed", reserved.error()));
        if (reserved) {
            partial = reserved->path;
            file = std::move(reserved->file);
        }
    }
    // The folder goes with its last partial file.
    struct RemoveFolder {
        fs::path folder;
        ~RemoveFolder() { ::rmdir(folder.c_str()); }
    } remove_folder { partial.parent_path() };
    auto abort = [&](LanError error) -> tl::expected<fs::path, LanError> {
        file.reset();
        ::unlink(partial.c_str());
        lan_forget_partial(partial);
        (void)stream.write_byte(STATUS_NO);
        return tl::unexpected(std::move(error));
    };

    auto digest = platform::Digest::start(platform::DigestKind::Sha256);
    if (!digest)
        return abort(lan_error("save_failed", digest.error()));
    std::vector<unsigned char> buffer(FILE_BLOCK_BYTES);
    auto last_report = std::chrono::steady_clock::now();
    uint64_t received = 0;
    cancel.attach(stream.descriptor());
    while (received < offer.size) {
        if (cancel.cancelled()) {
            cancel.detach();
            return abort("cancelled");
        }
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), offer.size - received));
        auto got = stream.read_some(std::span(buffer.data(), want));
        if (cancel.cancelled()) {
            cancel.detach();
            return abort("cancelled");
        }
        if (!got) {
            cancel.detach();
            return abort(lan_error("conn_lost", got.error()));
        }
        if (*got == 0) {
            cancel.detach();
            return abort("conn_lost");
        }
        if (auto written = write_all_to_file(file.get(), buffer.data(), *got); !written) {
            cancel.detach();
            return abort(lan_error("save_failed", written.error()));
        }
        digest->update(buffer.data(), *got);
        received += *got;
        auto now = std::chrono::steady_clock::now();
        if (now - last_report >= std::chrono::milliseconds(PROGRESS_INTERVAL_MS) || received == offer.size) {
            last_report = now;
            lan_emit_progress(environment, offer.id, received, offer.size);
        }
    }
    cancel.detach();
    buffer = {};
    if (file.close() != 0)
        return abort(lan_error("save_failed", platform::os_error_numbered(errno)));
    if (hex_digest(digest->finish()) != expected_digest)
        return abort("hash_mismatch");
    auto final_name = lan_unique_path(downloads, offer.filename);
    if (!final_name)
        return abort(lan_error("save_failed", final_name.error()));
    final_name->file.reset();
    mark_zone_identifier(partial, fmt::format("lan://{}/", offer.host));
    if (::rename(partial.c_str(), final_name->path.c_str()) != 0) {
        int failure = errno;
        ::unlink(final_name->path.c_str());
        return abort(lan_error("save_failed", platform::os_error_numbered(failure)));
    }
    lan_forget_partial(partial);
    (void)stream.write_byte(STATUS_YES);
    return final_name->path;
}

} // namespace

tl::expected<void, LanError> receive_lan_file(platform::TcpStream& stream, const LanHeader& header, const std::string& from,
    const std::string& host, const fs::path& downloads, const LanEnvironment& environment)
{
    if (auto refusal = size_refusal(LanKind::File, header.size))
        return refuse(stream, *refusal);
    auto digest = header.sha256 ? normalized_sha256(*header.sha256) : std::nullopt;
    if (!digest)
        return refuse(stream, "bad_hash");
    std::string filename = lan_sanitize_file_name(header.filename, DEFAULT_FILE_NAME);
    if (lan_host_cooling_down(host)) {
        (void)stream.write_byte(STATUS_NO);
        host::log_info(LAN_RECEIVER_TARGET, fmt::format("[lan] propuesta de {} ignorada: rechazó hace menos de {}", host, "30s"));
        return {};
    }
    // Offers that would ring are spaced per host, before anything is shown.
    if (!lan_admit_offer(host)) {
        (void)stream.write_byte(STATUS_NO);
        host::log_info(LAN_RECEIVER_TARGET, fmt::format("[lan] propuesta de {} ignorada: demasiadas seguidas", host));
        return {};
    }
    IncomingFileInfo offer { lan_node_id(), from, host, filename, header.size };
    auto cancel = lan_claim_incoming(offer);
    if (!cancel)
        return refuse(stream, "busy");
    auto outcome = lan_receive_file_data(stream, offer, *digest, *cancel, downloads, environment);
    lan_finish_incoming(environment, offer.id, outcome);
    if (!outcome) {
        if (outcome.error() == "rejected") {
            lan_start_cooldown(host);
            return {};
        }
        return tl::unexpected(outcome.error());
    }
    return {};
}

tl::expected<void, LanError> handle_lan_connection(platform::TcpStream& stream, const std::string& host, const LanEnvironment& environment,
    const std::string& code, const std::function<bool()>& proven)
{
    auto io = [](const std::string& text) { return tl::unexpected(lan_io_error(text)); };
    if (auto blocking = stream.set_blocking(); !blocking)
        return io(blocking.error());
    if (auto timeout = stream.set_write_timeout(std::chrono::milliseconds(IO_TIMEOUT_MS)); !timeout)
        return io(timeout.error());

    // A peer holds one of the few connection places: it has a short while
    // for its opening and its proof, the rest of the exchange the usual time-outs.
    auto opening_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OPENING_DEADLINE_MS);
    std::array<unsigned char, 5> opening {};
    if (auto read = stream.read_exact_before(opening, opening_deadline); !read)
        return io(read.error());
    if (std::string_view(reinterpret_cast<const char*>(opening.data()), 4) != LAN_MAGIC)
        return tl::unexpected(LanError("unknown_conn"));
    if (opening[4] != LAN_PROTOCOL_VERSION)
        return tl::unexpected(lan_error("proto_mismatch", "v3"));

    std::array<unsigned char, CHALLENGE_BYTES> challenge {};
    if (!platform::fill_random(challenge))
        return tl::unexpected(lan_rng_error(platform::os_error_numbered(errno)));
    if (auto wrote = stream.write_all(std::span<const unsigned char>(challenge)); !wrote)
        return io(wrote.error());
    std::array<unsigned char, PROOF_BYTES> proof {};
    if (auto read = stream.read_exact_before(proof, opening_deadline); !read)
        return io(read.error());
    if (auto timeout = stream.set_read_timeout(std::chrono::milliseconds(IO_TIMEOUT_MS)); !timeout)
        return io(timeout.error());
    if (!code.empty()
        && !lan_verify_hmac(code, std::string_view(reinterpret_cast<const char*>(challenge.data()), challenge.size()),
            std::string_view(reinterpret_cast<const char*>(proof.data()), proof.size())))
        return refuse(stream, "bad_code");
    if (!proven())
        return {};
    if (auto wrote = stream.write_byte(STATUS_YES); !wrote)
        return io(wrote.error());

    std::array<unsigned char, 4> length_bytes {};
    if (auto read = stream.read_exact(length_bytes); !read)
        return io(read.error());
    uint32_t length = (uint32_t(length_bytes[0]) << 24) | (uint32_t(length_bytes[1]) << 16) | (uint32_t(length_bytes[2]) << 8)
        | uint32_t(length_bytes[3]);
    if (length == 0 || length > MAX_HEADER_BYTES)
        return tl::unexpected(LanError("bad_header"));
    std::string header_bytes(length, '\0');
    if (auto read = stream.read_exact(std::span(reinterpret_cast<unsigned char*>(header_bytes.data()), length)); !read)
        return io(read.error());
    auto parsed = TRY(parse_lan_header(header_bytes));
    LanHeader header = read_lan_header(parsed);
    std::string from = lan_clean_peer_name(header.name);

    if (header.kind == LanKind::File) {
        auto downloads = TRY(environment.downloads_dir ? environment.downloads_dir() : lan_downloads_dir());
        return receive_lan_file(stream, header, from, host, downloads, environment);
    }
    if (auto refusal = size_refusal(header.kind, header.size))
        return refuse(stream, *refusal);
    auto payload = read_payload(stream, header.size);
    if (!payload)
        return io(payload.error());

    if (header.kind == LanKind::Text) {
        if (!base::is_valid_utf8(*payload))
            return refuse(stream, "not_utf8");
        (void)stream.write_byte(STATUS_YES);
        environment.send("lan-incoming",
            Json { { "kind", "text" }, { "from", from }, { "host", host }, { "text", std::move(*payload) }, { "size", header.size } });
        return {};
    }
    if (!looks_like_image(*payload))
        return refuse(stream, "not_image");
    std::string data_url;
    {
        DecodePlace place;
        auto decoded = platform::decode_image(*payload, MAX_IMAGE_SIDE, MAX_DECODE_BYTES);
        if (!decoded)
            return refuse(stream, "bad_image");
        payload->clear();
        payload->shrink_to_fit();
        auto png = TRY(decoded->encode_png());
        data_url = "data:image/png;base64," + platform::encode_base64(png);
    }
    std::string filename = lan_sanitize_file_name(header.filename, DEFAULT_IMAGE_NAME);
    (void)stream.write_byte(STATUS_YES);
    environment.send("lan-incoming",
        Json { { "kind", "image" }, { "from", from }, { "host", host }, { "filename", filename }, { "dataUrl", std::move(data_url) },
            { "size", header.size } });
    return {};
}

std::optional<ConnectionSlots::Place> ConnectionSlots::take(const std::string& host)
{
    std::lock_guard guard(m_lock);
    uint32_t of_host = 0;
    uint32_t openings = 0;
    std::map<std::string_view, uint32_t> openings_by_host;
    for (const auto& [id, entry] : m_entries) {
        of_host += entry.host == host ? 1 : 0;
        if (!entry.proven) {
            ++openings;
            ++openings_by_host[entry.host];
        }
    }
    if (m_proven >= MAX_CONNECTIONS || of_host >= MAX_CONNECTIONS_PER_HOST)
        return std::nullopt;
    if (openings >= MAX_OPENINGS) {
        // The first host met in age order among those holding the most.
        std::string_view heaviest;
        uint32_t most = 0;
        for (const auto& [id, entry] : m_entries) {
            if (!entry.proven && openings_by_host[entry.host] > most) {
                most = openings_by_host[entry.host];
                heaviest = entry.host;
            }
        }
        // Only a move towards an even share, so that equal hosts do not
        // evict each other in turn.
        auto mine = openings_by_host.find(host);
        if (most <= (mine == openings_by_host.end() ? 0 : mine->second) + 1)
            return std::nullopt;
        auto oldest = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const auto& each) { return !each.second.proven && each.second.host == heaviest; });
        // Its thread finds its place gone when it gives it back.
        oldest->second.evict.request_stop();
        m_entries.erase(oldest);
    }
    uint64_t id = m_next_id++;
    auto& entry = m_entries[id];
    entry.host = host;
    return Place { id, entry.evict.get_token() };
}

bool ConnectionSlots::prove(uint64_t id)
{
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end() || m_proven >= MAX_CONNECTIONS)
        return false;
    found->second.proven = true;
    ++m_proven;
    return true;
}

void ConnectionSlots::give_back(uint64_t id)
{
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    if (found->second.proven)
        --m_proven;
    m_entries.erase(found);
}

void lan_connection_thread(std::stop_token stop, platform::TcpStream stream, std::string host, std::shared_ptr<ConnectionSlots> slots,
    ConnectionSlots::Place place, std::shared_ptr<const LanEnvironment> environment, std::string code)
{
    tl::expected<void, LanError> handled;
    {
        // Gone before the stream closes, so they never shut a descriptor that is no longer this one.
        std::stop_callback shut(stop, [&stream] { stream.shut_down(); });
        std::stop_callback evicted(place.evicted, [&stream] { stream.shut_down(); });
        handled = handle_lan_connection(stream, host, *environment, code, [&] { return slots->prove(place.id); });
    }
    stream.close();
    if (!handled) {
        host::log_warn(LAN_RECEIVER_TARGET, fmt::format("[lan] conexión de {} rechazada: {}", host, handled.error()));
        environment->send("lan-error", Json { { "host", host }, { "error", handled.error() } });
    }
    slots->give_back(place.id);
}

} // namespace lan
