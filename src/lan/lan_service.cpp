/*
 * Runs the LAN service: it announces this machine and listens for others over UDP, accepts
 * connections over TCP on the same port, and keeps the pairing code those connections must prove.
 * A start claims a new generation number, binds both sockets without the state's lock, and starts
 * the threads only if that number is still current. Each loop compares its number with the shared
 * counter, so raising the counter ends it. The functions that tie this to the desktop app, its
 * events, alerts and secrets, are here too, with the clean-up of leftover partial files.
 */
#include "lan/lan_service.h"

#include "alerts/alert.h"
#include "alerts/ringer.h"
#include "base/build_flags.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/secrets.h"
#include "host/app.h"
#include "host/events.h"
#include "host/log.h"
#include "lan/lan_errors.h"
#include "lan/lan_placement.h"
#include "lan/lan_protocol.h"
#include "lan/lan_receiver.h"
#include "platform/net_sockets.h"
#include "platform/random.h"
#include "texts/native_text.h"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lan {

namespace {

constexpr std::string_view LAN_SERVICE_TARGET = "desktop_lib::lan";
// Each failed try is followed by a 120 ms pause, so the pauses for one port add up to 1.2 seconds
// before the start gives up.
constexpr int BIND_ATTEMPTS = 10;
constexpr auto BIND_RETRY = std::chrono::milliseconds(120);
constexpr auto ACCEPT_IDLE = std::chrono::milliseconds(200);
constexpr std::string_view PAIRING_CODE_KEY = "lan-pairing-code";
// Twenty-three letters, with I, O and Q left out. The limit of 230 in lan_generate_pairing_code
// depends on this count, so the two change together.
constexpr std::string_view PAIRING_ALPHABET = "ABCDEFGHJKLMNPRSTUVWXYZ";

using Generation = std::shared_ptr<std::atomic<uint64_t>>;

// A start or a stop raises the counter, so a thread or a bind holding an older number learns that
// it has been superseded.
bool still(const Generation& generation, uint64_t mine)
{
    return generation->load() == mine;
}

bool still(const Generation& generation, uint64_t mine, const std::stop_token& stop)
{
    return still(generation, mine) && !stop.stop_requested();
}

// Retries any bind error, then reports the last one. The pauses give a listener that was just
// stopped time to let go of the port.
template<typename Socket, typename Setup> tl::expected<Socket, std::string> bind_with_retries(const char* word, uint16_t port, Setup setup)
{
    std::string last;
    for (int attempt = 0; attempt < BIND_ATTEMPTS; ++attempt) {
        auto bound = Socket::bind(platform::ipv4_address(0, port));
        if (bound) {
            // A failed setup returns at once: only the bind itself is retried.
            TRY(setup(*bound));
            return std::move(*bound);
        }
        last = bound.error();
        std::this_thread::sleep_for(BIND_RETRY);
    }
    // `ss` lists the UDP sockets with -u and the TCP ones with -t.
    // Linux answers a port another program holds with EADDRINUSE ("Address already in use").
    return tl::unexpected(fmt::format("no se pudo abrir el puerto {} {}: {} — si dice que la dirección ya está en uso (Address already "
                                      "in use), otro programa tiene el puerto: comprobalo con `ss -l{}np sport = :{}`",
        word, port, last, std::string_view(word) == "TCP" ? 't' : 'u', port));
}

// Called without the lock held, since it takes it. `running` is cleared only if this start is
// still the current one; otherwise the flag belongs to a later start or stop.
void lan_bind_failed(LanState& state, uint64_t mine, const char* word, uint16_t port, const std::string& error)
{
    std::lock_guard guard(state.lock);
    if (still(state.generation, mine))
        state.running.store(false);
    host::log_error(LAN_SERVICE_TARGET, fmt::format("[lan] no se pudo abrir {} {}: {}", word, port, error));
}

// Broadcasts a hello at intervals and, in between, reports the peers it hears. The socket's read
// timeout brings the loop back round when nobody speaks, and so decides how late a stop or a due
// announcement is noticed.
void lan_discovery_thread(std::stop_token stop, platform::UdpSocket socket, Generation generation, uint64_t mine,
    std::shared_ptr<const LanEnvironment> environment, std::string node_id, std::string name)
{
    const std::string hello = lan_discovery_json("hello", node_id, name);
    const platform::SocketAddress broadcast = platform::ipv4_address(environment->broadcast_address, environment->port);
    // Sent ahead of the loop, so others hear of this machine at once rather than after the first
    // interval.
    socket.send_to(hello, broadcast);
    auto last_announcement = std::chrono::steady_clock::now();
    SenderTable senders;
    std::array<unsigned char, DISCOVERY_BUFFER_BYTES> buffer {};
    while (still(generation, mine, stop)) {
        auto now = std::chrono::steady_clock::now();
        if (now - last_announcement >= std::chrono::milliseconds(ANNOUNCE_INTERVAL_MS)) {
            socket.send_to(hello, broadcast);
            last_announcement = now;
        }
        auto datagram = socket.receive(buffer);
        if (!datagram)
            continue;
        auto& [length, from] = *datagram;
        std::string host = from.host_text();
        int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // The sender is checked before its datagram is parsed, so one that is turned down costs no
        // parsing. The steady clock keeps a change of the system time from upsetting the count.
        if (!senders.admit(host, now_ms))
            continue;
        auto peer = read_discovery_datagram(std::string_view(reinterpret_cast<const char*>(buffer.data()), length), node_id, host);
        if (!peer)
            continue;
        environment->send("lan-peer", peer->peer);
        // Answered to the sender alone, not to the whole network.
        if (peer->wants_answer)
            socket.send_to(lan_discovery_json("hi", node_id, name), from);
    }
    socket.close();
}

// Takes a place for each connection before giving it a thread, so the number of threads stays
// bounded by the slots. The slots are shared with those threads, which may outlast this loop.
void lan_accept_loop(std::stop_token stop, platform::TcpListener listener, Generation generation, uint64_t mine,
    std::shared_ptr<const LanEnvironment> environment, std::string code)
{
    auto slots = std::make_shared<ConnectionSlots>();
    while (still(generation, mine, stop)) {
        auto accepted = listener.accept();
        if (!accepted) {
            // Keeps an accept that fails at once from spinning, and leads back to the check for a
            // stop.
            std::this_thread::sleep_for(ACCEPT_IDLE);
            continue;
        }
        std::string host = accepted->second.host_text();
        auto place = slots->take(host);
        if (!place)
            continue; // closed at once, without a byte
        // The shared pointer lets the lambda be copied although the stream can only be moved.
        auto connection = std::make_shared<platform::TcpStream>(std::move(accepted->first));
        // The connection thread gives its own place back. If it never starts, that must happen
        // here, or the place would stay taken.
        if (!lan_start_thread([connection, host, slots, place = *place, environment, code](std::stop_token connection_stop) {
                lan_connection_thread(std::move(connection_stop), std::move(*connection), host, slots, place, environment, code);
            }))
            slots->give_back(place->id);
    }
    listener.close();
}

// Has a thread of its own so that scanning the folder does not delay the start, which holds the
// state's lock at that point.
void lan_sweep_thread(std::shared_ptr<const LanEnvironment> environment)
{
    auto folder = environment->downloads_dir ? environment->downloads_dir() : lan_downloads_dir();
    if (!folder)
        return;
    size_t removed = lan_sweep_partials(*folder);
    if (removed > 0)
        host::log_info(LAN_SERVICE_TARGET, fmt::format("[lan] barridos {} archivos .part huérfanos de Descargas", removed));
}

// An unset variable and one that is not valid UTF-8 both come back as none.
std::optional<std::string> environment_text(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !base::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::string offer_note(const IncomingFileInfo& offer)
{
    std::string note(texts::native_text(texts::NativeText::LanIncomingFrom));
    // The search resumes after the inserted value, so a sender whose name is itself "{from}" is
    // inserted once and the loop still ends.
    auto replace_all = [&](std::string_view placeholder, const std::string& value) {
        for (size_t at = note.find(placeholder); at != std::string::npos; at = note.find(placeholder, at + value.size()))
            note.replace(at, placeholder.size(), value);
    };
    replace_all("{from}", offer.from);
    replace_all("{size}", lan_human_size(offer.size));
    return note;
}

} // namespace

// Success does not always mean that this call started something: it is also the answer when a stop
// came first or the service already runs. The caller must have set `start_wanted` beforehand.
tl::expected<void, std::string> lan_start_listeners(
    LanState& state, std::shared_ptr<const LanEnvironment> environment, const std::string& name, const std::string& code)
{
    uint64_t mine = 0;
    {
        std::lock_guard guard(state.lock);
        if (!state.start_wanted.load()) {
            host::log_info(LAN_SERVICE_TARGET, "[lan] start superado por un stop pedido después: no se arranca");
            return {};
        }
        // A second start leaves the running service as it is, so its new name or code is not taken
        // up.
        if (state.running.exchange(true))
            return {};
        // fetch_add returns the old value: a counter at 4 becomes 5, and `mine` is 5 as well.
        mine = state.generation->fetch_add(1) + 1;
    }
    std::string device(base::trim_white_space(name));
    if (device.empty())
        device = "Equipo";
    std::string pairing(base::trim_white_space(code));
    std::string node_id = lan_node_id();
    uint16_t port = environment->port;

    // Bound without the lock, because the retries can take seconds and lan_stop has to get through
    // meanwhile.
    auto udp = bind_with_retries<platform::UdpSocket>("UDP", port, [](platform::UdpSocket& socket) -> tl::expected<void, std::string> {
        // Linux refuses to send to a broadcast address unless the socket has this enabled.
        if (auto broadcast = socket.enable_broadcast(); !broadcast)
            return broadcast;
        return socket.set_read_timeout(std::chrono::milliseconds(DISCOVERY_READ_TIMEOUT_MS));
    });
    if (!udp) {
        lan_bind_failed(state, mine, "UDP", port, udp.error());
        return tl::unexpected(udp.error());
    }
    auto tcp = bind_with_retries<platform::TcpListener>(
        "TCP", port, [](platform::TcpListener&) -> tl::expected<void, std::string> { return {}; });
    if (!tcp) {
        // Released before the error is reported, so the next start does not find its UDP port held
        // by this one.
        udp->close();
        lan_bind_failed(state, mine, "TCP", port, tcp.error());
        return tl::unexpected(tcp.error());
    }

    // Held from this check until the threads are started, so a stop falls either before it, and is
    // seen here, or after it, and ends the threads.
    std::lock_guard guard(state.lock);
    if (!still(state.generation, mine)) {
        host::log_info(LAN_SERVICE_TARGET, fmt::format("[lan] start {} superado durante el bind: no se arranca", mine));
        return {};
    }
    host::log_info(LAN_SERVICE_TARGET, fmt::format("[lan] escuchando en {} (UDP+TCP)", port));
    auto socket = std::make_shared<platform::UdpSocket>(std::move(*udp));
    auto listener = std::make_shared<platform::TcpListener>(std::move(*tcp));
    Generation generation = state.generation;
    // The chain ends at the first thread that fails to start, so the later ones are not tried.
    bool started = lan_start_thread([environment](std::stop_token) { lan_sweep_thread(environment); })
        && lan_start_thread([socket, generation, mine, environment, node_id, device](std::stop_token stop) {
               lan_discovery_thread(std::move(stop), std::move(*socket), generation, mine, environment, node_id, device);
           })
        && lan_start_thread([listener, generation, mine, environment, pairing](std::stop_token stop) {
               lan_accept_loop(std::move(stop), std::move(*listener), generation, mine, environment, pairing);
           });
    if (!started) {
        // The threads already started see the moved generation and end.
        state.running.store(false);
        state.generation->fetch_add(1);
        return tl::unexpected(std::string("no se pudieron arrancar los hilos de la LAN"));
    }
    return {};
}

// Only signals; it does not wait. Clearing `start_wanted` also turns back a start that has not yet
// taken the lock, and raising the counter turns back one still binding. Connections already on
// their own threads do not look at the counter.
void lan_stop(LanState& state)
{
    std::lock_guard guard(state.lock);
    state.start_wanted.store(false);
    state.running.store(false);
    state.generation->fetch_add(1);
}

// The stop comes first: the loops need a reason to end before the join waits for them.
void lan_end(LanState& state)
{
    lan_stop(state);
    lan_join_threads();
}

// Removes partial files that no active transfer claims and returns how many went. A folder that
// fails the ownership check or cannot be opened counts as nothing to do.
size_t lan_sweep_partials(const fs::path& downloads)
{
    fs::path folder = downloads / PARTIALS_FOLDER;
    if (!lan_is_own_folder(folder))
        return 0;
    std::error_code failure;
    fs::directory_iterator entries(folder, failure);
    if (failure)
        return 0;
    size_t removed = 0;
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (!base::is_valid_utf8(name) || name.size() < 11 || !name.ends_with(PARTIAL_SUFFIX))
            continue;
        if (lan_partial_active(entry.path()))
            continue;
        struct stat status { };
        // lstat looks at the entry itself, so a symbolic link is skipped even when it points to a
        // regular file.
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // Checked again right before the removal: a transfer may have claimed it meanwhile.
        if (lan_partial_active(entry.path()))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    // Gone with its last file; a transfer that starts meanwhile makes it again.
    ::rmdir(folder.c_str());
    return removed;
}

// Tries the host name, then USER, then USERNAME, and falls back to a fixed text, so the result is
// never empty. USERNAME is read only when USER is unset or not valid UTF-8.
std::string lan_default_name()
{
    char host[256] = {};
    // One byte less than the zeroed buffer is offered, so the text ends in a zero even if a long
    // name is cut short.
    if (::gethostname(host, sizeof host - 1) == 0 && base::is_valid_utf8(host)) {
        std::string name(base::trim_white_space(host));
        // The suffix is 6 bytes long and may be repeated: "pc.local.local" ends as "pc".
        while (name.ends_with(".local"))
            name.resize(name.size() - 6);
        name = std::string(base::trim_white_space(name));
        if (!name.empty())
            return name;
    }
    auto user = environment_text("USER");
    if (!user)
        user = environment_text("USERNAME");
    if (user) {
        std::string name(base::trim_white_space(*user));
        if (!name.empty())
            return name;
    }
    return "Mi equipo";
}

// Builds the callbacks through which the LAN threads reach the app. They hold a bare pointer to
// it, so each use goes through `alive`; code added here must do the same.
std::shared_ptr<const LanEnvironment> lan_environment(host::App& app)
{
    auto environment = std::make_shared<LanEnvironment>();
    auto alive = app.while_alive();
    host::App* application = &app;
    environment->emit = [alive, application](
                            const std::string& event, const Json& payload) { alive([&] { application->events().emit(event, payload); }); };
    environment->raise_offer_alert = [alive, application](const IncomingFileInfo& offer) {
        if (base::EXIT_SEALED.load())
            return;
        alive([&] {
            alerts::AlertItem item;
            // The alert and its ring share the offer's id, which is also what the dismissal below
            // passes on.
            item.id = offer.id;
            item.source = "sendto";
            item.title = std::string(texts::native_text(texts::NativeText::LanIncomingFile));
            item.body = offer.filename;
            item.note = offer_note(offer);
            item.sticky = true;
            auto since = std::chrono::system_clock::now().time_since_epoch();
            auto at = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
            // A system clock set before 1970 gives a negative count, which would turn into a huge
            // number when made unsigned.
            item.at_ms = at < 0 ? 0 : static_cast<uint64_t>(at);
            item.actions = { "sendto-accept", "sendto-reject" };
            item.notify_fallback = item.title;
            auto flags = alerts::show_alert(*application, item);
            host::log_info(LAN_SERVICE_TARGET,
                fmt::format("[lan] propuesta {} de «{}» ({}): aviso {} + ring", offer.id, offer.from, lan_human_size(offer.size),
                    alerts::level_word(flags)));
            alerts::ring_alarm(*application, offer.id, "ping", 60'000);
        });
    };
    environment->dismiss_offer_alert = [alive, application](const std::string& id, const std::string& reason) {
        alive([&] { alerts::dismiss_alert(*application, id, reason); });
    };
    environment->downloads_dir = lan_downloads_dir;
#ifdef TROVANE_TEST_BUILD
    // The namespace suite shortens the wait for the user's verdict; a release
    // build reads no such setting.
    if (auto wait = environment_text("TROVANE_LAN_VERDICT_MS")) {
        char* end = nullptr;
        long long milliseconds = std::strtoll(wait->c_str(), &end, 10);
        // The whole text must be a number within the range: "1500" is taken, while "1500ms" leaves
        // `end` at the "m" and the default wait stays.
        if (end && *end == '\0' && milliseconds >= 1000 && milliseconds <= VERDICT_TIMEOUT_MS)
            environment->verdict_wait = std::chrono::milliseconds(milliseconds);
    }
#endif
    return environment;
}

// Makes three letters, a dash and three letters, such as "ABC-DEF". With 23 choices for each
// letter that is 148,035,889 codes.
std::string lan_generate_pairing_code()
{
    std::string code;
    while (code.size() < 7) {
        // Adding the dash takes the length to 4, so a redraw right after it does not add a second
        // one.
        if (code.size() == 3)
            code += '-';
        std::array<unsigned char, 1> random {};
        platform::fill_random(random);
        // Bytes past the last whole run of 23 are drawn again, so every letter is as likely.
        if (random[0] >= 230)
            continue;
        // 229, the highest byte kept, gives 229 % 23 = 22, the last letter. 230 would start an
        // eleventh, partial run at A.
        code += PAIRING_ALPHABET[random[0] % PAIRING_ALPHABET.size()];
    }
    return code;
}

// Answers the stored code, or makes and stores one when there is none yet. If the secrets cannot
// be read or written it warns and falls back to the code in memory, so every path yields one.
tl::expected<std::string, std::string> lan_pairing_code(const host::App& app)
{
    // Without a secrets layer the code lives as long as the process, so the
    // service still never runs open; the panel shows it all the same.
    static std::mutex memory_lock;
    static std::optional<std::string> memory_code;
    auto in_memory = [&] {
        // Two callers arriving together must get the same code, so the check and the creation
        // happen under one lock.
        std::lock_guard guard(memory_lock);
        if (!memory_code)
            memory_code = lan_generate_pairing_code();
        return *memory_code;
    };
    auto stored = config::read_secret(app, PAIRING_CODE_KEY);
    if (!stored) {
        host::log_warn(
            LAN_SERVICE_TARGET, fmt::format("[lan] el código no se puede guardar ({}): uso uno solo por esta sesión", stored.error()));
        return in_memory();
    }
    // The outer result tells whether the read worked, the inner one whether a code was there.
    if (*stored)
        return std::string(base::trim_white_space(**stored));
    std::string code = lan_generate_pairing_code();
    if (auto written = config::write_secret(app, PAIRING_CODE_KEY, code); !written) {
        host::log_warn(
            LAN_SERVICE_TARGET, fmt::format("[lan] el código no se puede guardar ({}): uso uno solo por esta sesión", written.error()));
        return in_memory();
    }
    return code;
}

// Stores the code trimmed, without checking its form. A running accept loop holds its own copy, so
// the new code counts from the next start that is given it.
tl::expected<void, std::string> lan_set_pairing_code(const host::App& app, const std::string& code)
{
    return config::write_secret(app, PAIRING_CODE_KEY, std::string(base::trim_white_space(code)));
}

} // namespace lan
