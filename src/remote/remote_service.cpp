/*
 * Lists, pairs and commands TVs, and turns failures into Spanish texts for the user. Three
 * process-wide tables, each behind its own mutex, carry state between calls: the last scan, the
 * pairings waiting for a PIN and the session slots. A pairing start resolves its target and parks
 * the open exchange; the finish takes it out, stores the credential and then the device. Commands
 * and status queries both go through with_device_session, which needs that stored pair and keeps a
 * working session in the TV's slot for the next call.
 */
#include "remote/remote_service.h"

#include "base/try.h"
#include "base/unicode.h"
#include "host/log.h"
#include "platform/random.h"
#include "remote/pair_verify.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

namespace remote {

namespace {

constexpr std::string_view SERVICE_TARGET = "desktop_lib::remote::service";
constexpr std::string_view NOT_FOUND_TEXT = "No encuentro esa tele en la red: volvé a buscar.";
constexpr std::string_view NOT_PENDING_TEXT = "Ese emparejamiento ya no está en curso: empezá de nuevo.";
constexpr std::string_view EXPIRED_TEXT = "Se pasaron los 30 segundos: empezá de nuevo.";

using Clock = std::chrono::steady_clock;

// A function-local static is built on first use, and the language makes that safe across threads.
// The list it guards is reached only through last_scan and replace_last_scan.
std::mutex& last_scan_lock()
{
    static std::mutex lock;
    return lock;
}

Devices& last_scan_list()
{
    static Devices list;
    return list;
}

// A pairing waiting for its PIN. Once its time is up its connection is
// closed (`setup` emptied) while the record stays, so that a late finish
// is told the time ran out, until that answer or a later start's purge.
struct PairingSession {
    std::optional<PairSetupState> setup;
    Clock::time_point started;
    DiscoveredDevice tv;
};

// The lock is held for work on the table only, never during an exchange with a TV. The transparent
// std::less<> lets a string_view be looked up without building a string.
struct PendingPairings {
    std::mutex lock;
    std::map<std::string, PairingSession, std::less<>> sessions;
};

PendingPairings& pending()
{
    static PendingPairings table;
    return table;
}

// Elapsed time is cut to whole seconds, so 34.9 s counts as 34 and is still alive, while 35.0 s is
// expired. A negative difference counts as zero.
bool expired(Clock::time_point started)
{
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::max(Clock::duration::zero(), Clock::now() - started));
    return elapsed >= PAIRING_LIFETIME;
}

// Slots are shared pointers, so one removed from the table stays alive for a command that still
// holds it.
struct SessionTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<SessionSlot>, std::less<>> slots;
};

SessionTable& sessions()
{
    static SessionTable table;
    return table;
}

std::string new_pairing_id()
{
    std::array<unsigned char, 8> bytes {};
    if (!platform::fill_random(bytes))
        bytes.fill(0);
    uint64_t number = 0;
    // The first byte ends up highest. The id always has 16 hex digits, leading zeros included: a
    // number of 298 gives 000000000000012a.
    for (unsigned char byte : bytes)
        number = number << 8 | byte;
    return fmt::format("{:016x}", number);
}

// Drops every expired pairing, closing its connection; the caller holds the lock.
void purge_expired_locked(PendingPairings& table)
{
    std::erase_if(table.sessions, [](const auto& entry) { return expired(entry.second.started); });
}

// Closes the connections of the expired pairings and keeps their records;
// the caller holds the lock.
void close_expired_locked(PendingPairings& table)
{
    for (auto& [id, session] : table.sessions) {
        if (expired(session.started))
            session.setup.reset();
    }
}

RemoteDevice seen_entry(const DiscoveredDevice& tv)
{
    return { tv.id, tv.name, tv.model, socket_address_text(tv.address), "appletv", false, true };
}

} // namespace

uint64_t scan_length_ms(std::optional<uint64_t> asked)
{
    if (!asked)
        return DEFAULT_SCAN_MS;
    // Zero passes through unchanged, and remote_devices_blocking takes a zero length to mean no
    // new scan.
    return std::min(*asked, MAX_SCAN_MS);
}

std::vector<RemoteDevice> list_remote_devices(const std::vector<PairedDevice>& paired, const Devices& seen)
{
    std::vector<RemoteDevice> list;
    for (const auto& device : paired) {
        // The stored values stand for a TV the scan did not see, which is listed as offline. A
        // match replaces name and address, but the model only when the scan has one.
        auto match = find_device_by_id(seen, device.id);
        RemoteDevice entry { device.id, device.name, device.model, device.address, "appletv", true, false };
        if (match) {
            entry.name = match->name;
            if (match->model)
                entry.model = match->model;
            entry.address = socket_address_text(match->address);
            entry.online = true;
        }
        list.push_back(std::move(entry));
    }
    for (const auto& tv : seen) {
        // A seen TV without an id can't be recognised as paired, so it is listed as a separate,
        // unpaired entry.
        bool is_paired
            = tv.id && std::any_of(paired.begin(), paired.end(), [&](const PairedDevice& device) { return device.id == *tv.id; });
        if (!is_paired)
            list.push_back(seen_entry(tv));
    }
    // Indexes are sorted instead of records, so each name is lower-cased once and the lowered
    // names stay aligned with the list. With paired "Sala" (0), paired "Cocina" (1) and unpaired
    // "bar" (2) the order becomes 1, 0, 2. Equal names keep their input order, as the sort is
    // stable.
    std::vector<std::string> lowered;
    std::vector<size_t> order(list.size());
    for (size_t index = 0; index < list.size(); ++index) {
        order[index] = index;
        lowered.push_back(base::unicode_lowercase(list[index].name));
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (list[a].paired != list[b].paired)
            return list[a].paired;
        return lowered[a] < lowered[b];
    });
    std::vector<RemoteDevice> sorted;
    sorted.reserve(list.size());
    // Each index occurs exactly once in the order, so no record is read after being moved from.
    for (size_t index : order)
        sorted.push_back(std::move(list[index]));
    return sorted;
}

std::optional<DiscoveredDevice> find_device_by_id(const Devices& devices, std::string_view id)
{
    for (const auto& tv : devices) {
        if (tv.id && *tv.id == id)
            return tv;
    }
    return std::nullopt;
}

// Returns a copy made under the lock, so callers can search it while another scan replaces the
// list.
Devices last_scan()
{
    std::lock_guard lock(last_scan_lock());
    return last_scan_list();
}

void replace_last_scan(Devices devices)
{
    std::lock_guard lock(last_scan_lock());
    last_scan_list() = std::move(devices);
}

std::string devices_to_json(const std::vector<RemoteDevice>& devices)
{
    // Text that is not valid UTF-8, such as a name a TV announced, gets replacement characters;
    // the default error handler would throw.
    return base::to_json(devices).dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

tl::expected<RemoteCommand, std::string> parse_remote_command(std::string_view text)
{
    static constexpr std::pair<std::string_view, RemoteCommand> TABLE[] = {
        { "up", RemoteCommand::Up },
        { "down", RemoteCommand::Down },
        { "left", RemoteCommand::Left },
        { "right", RemoteCommand::Right },
        { "menu", RemoteCommand::Menu },
        { "select", RemoteCommand::Select },
        { "home", RemoteCommand::Home },
        { "volume_up", RemoteCommand::VolumeUp },
        { "volume_down", RemoteCommand::VolumeDown },
        { "power_off", RemoteCommand::PowerOff },
        { "power_on", RemoteCommand::PowerOn },
        { "play_pause", RemoteCommand::PlayPause },
    };
    // The match is exact and case-sensitive: "volume_up" is found, "Volume_Up" is an unknown
    // command.
    for (const auto& [word, command] : TABLE) {
        if (word == text)
            return command;
    }
    return tl::unexpected(fmt::format("Comando desconocido: «{}».", text));
}

std::string power_text(std::optional<int64_t> attention_state)
{
    // An empty optional equals none of these numbers, so it ends as "unknown", as does a value
    // such as 0 or 4.
    if (attention_state == 1)
        return "off";
    if (attention_state == 2)
        return "screensaver";
    if (attention_state == 3)
        return "on";
    return "unknown";
}

// Finds or creates the slot under the table's lock but does not take the slot's own lock, so a
// slow command to one TV does not hold up lookups for others. Until the slot is removed, callers
// with the same id share it.
std::shared_ptr<SessionSlot> device_session(std::string_view id)
{
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    auto found = table.slots.find(id);
    if (found == table.slots.end())
        found = table.slots.emplace(std::string(id), std::make_shared<SessionSlot>()).first;
    return found->second;
}

void empty_device_session(std::string_view id)
{
    auto slot = device_session(id);
    std::lock_guard lock(slot->lock);
    slot->session.reset();
}

// Takes the slot out of the table only. A caller that already has it goes on using it, while the
// next device_session call makes a new one.
void remove_device_session(std::string_view id)
{
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    if (auto found = table.slots.find(id); found != table.slots.end())
        table.slots.erase(found);
}

bool has_device_session(std::string_view id)
{
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    return table.slots.find(id) != table.slots.end();
}

// A target that parses as an address is used directly, without any scan. Anything else must be the
// id of a TV in the last scan.
tl::expected<DiscoveredDevice, std::string> resolve_pair_target(std::string_view target)
{
    if (auto tv = parse_peer_address(target))
        return *tv;
    if (auto tv = find_device_by_id(last_scan(), target))
        return *tv;
    return tl::unexpected(std::string(NOT_FOUND_TEXT));
}

tl::expected<PairStart, std::string> remote_pair_start_blocking(const RemoteEnvironment& env, std::string_view target)
{
    auto tv = TRY(resolve_pair_target(target));
    // The exchange with the TV runs before the table's lock is taken, so a slow TV does not block
    // other pairings.
    auto setup = start_pair_setup(tv.address);
    if (!setup)
        return tl::unexpected(remote_user_message(setup.error()));
    auto pairing_id = new_pairing_id();
    // Copies the name now, because tv is moved into the table below.
    PairStart answer { pairing_id, tv.name };
    {
        auto& table = pending();
        std::lock_guard lock(table.lock);
        // Purging first keeps expired pairings from counting towards the limit. With 8 still alive
        // a ninth is refused, and its fresh connection is dropped on return.
        purge_expired_locked(table);
        if (table.sessions.size() >= MAX_PENDING_PAIRINGS && !table.sessions.contains(pairing_id))
            return tl::unexpected(std::string("Hay demasiados emparejamientos en curso: terminá o cancelá alguno."));
        table.sessions.insert_or_assign(pairing_id, PairingSession { std::move(*setup), Clock::now(), std::move(tv) });
    }
    // The pairing's connection is closed when its time is up, even when no
    // other start comes to purge it.
    if (env.after) {
        // The extra 100 ms puts the check past the lifetime, so this pairing already counts as
        // expired when it runs. The callback captures nothing and looks the table up again, so it
        // does not depend on this call's locals.
        env.after(PAIRING_LIFETIME + std::chrono::milliseconds(100), [] {
            auto& table = pending();
            std::lock_guard lock(table.lock);
            close_expired_locked(table);
        });
    }
    return answer;
}

tl::expected<RemoteDevice, std::string> remote_pair_finish_blocking(
    const RemoteEnvironment& env, std::string_view pairing_id, std::string_view pin)
{
    std::optional<PairingSession> session;
    {
        auto& table = pending();
        std::lock_guard lock(table.lock);
        auto found = table.sessions.find(pairing_id);
        if (found == table.sessions.end())
            return tl::unexpected(std::string(NOT_PENDING_TEXT));
        // The pairing leaves the table before the PIN is tried, so each start allows one attempt:
        // after a wrong PIN, or during a running finish, the same id is no longer pending.
        session.emplace(std::move(found->second));
        table.sessions.erase(found);
    }
    if (expired(session->started) || !session->setup)
        return tl::unexpected(std::string(EXPIRED_TEXT));
    DiscoveredDevice tv = std::move(session->tv);
    auto credential = pair_setup(std::move(*session->setup), pin, REMOTE_DEVICE_NAME);
    session.reset();
    if (!credential)
        return tl::unexpected(remote_user_message(credential.error()));
    // Compares the id announced at discovery with the one the TV proved while pairing. Without an
    // announced id there is nothing to compare.
    if (tv.id && *tv.id != credential->tvId)
        return tl::unexpected(std::string("La tele que contestó no es la que se eligió."));
    // The credential is stored before the device, so a failure here returns without adding a TV to
    // the paired list that has no credential.
    TRY(store_remote_credential(env, *credential));
    auto fresh = find_device_by_id(last_scan(), credential->tvId);
    PairedDevice device;
    device.id = credential->tvId;
    device.name = fresh ? fresh->name : tv.name;
    device.model = fresh && fresh->model ? fresh->model : tv.model;
    // The address is the one this pairing just worked with, while name and model prefer the last
    // scan.
    device.address = socket_address_text(tv.address);
    TRY(update_paired_device(env, device));
    // Closes any session opened under an earlier pairing, so that it is not reused.
    empty_device_session(credential->tvId);
    return RemoteDevice { device.id, device.name, device.model, device.address, "appletv", true, true };
}

void cancel_pairing(std::string_view pairing_id)
{
    auto& table = pending();
    std::lock_guard lock(table.lock);
    if (auto found = table.sessions.find(pairing_id); found != table.sessions.end())
        table.sessions.erase(found);
}

size_t pending_pairing_count()
{
    auto& table = pending();
    std::lock_guard lock(table.lock);
    return std::count_if(table.sessions.begin(), table.sessions.end(), [](const auto& entry) { return entry.second.setup.has_value(); });
}

void age_pending_pairing(std::string_view pairing_id, std::chrono::seconds by)
{
    auto& table = pending();
    std::lock_guard lock(table.lock);
    if (auto found = table.sessions.find(pairing_id); found != table.sessions.end())
        found->second.started -= by;
}

tl::expected<std::vector<RemoteDevice>, std::string> remote_devices_blocking(const RemoteEnvironment& env, uint64_t scan_ms)
{
    // A failed browse returns before the replacement, so the previous scan survives. With zero the
    // list is built from that scan.
    if (scan_ms > 0) {
        auto seen = TRY(env.browse(std::chrono::milliseconds(scan_ms)));
        replace_last_scan(std::move(seen));
    }
    auto seen = last_scan();
    return list_remote_devices(load_paired_devices(env), seen);
}

tl::expected<std::optional<int64_t>, std::string> with_device_session(
    const RemoteEnvironment& env, std::string_view id, const SessionOperation& operation)
{
    auto devices = load_paired_devices(env);
    auto device = std::find_if(devices.begin(), devices.end(), [&](const PairedDevice& entry) { return entry.id == id; });
    if (device == devices.end())
        return tl::unexpected(std::string("Esa tele no está emparejada."));
    auto credential = TRY(load_remote_credential(env, id));
    if (!credential)
        return tl::unexpected(std::string("Falta la credencial de esa tele: emparejala de nuevo."));

    auto slot = device_session(id);
    // Held until return, through the operation, any reconnection and any rescan, so commands to
    // the same TV run one after another.
    std::lock_guard lock(slot->lock);
    // A press the TV may already have acted on is not sent again; the new
    // session is still opened, so a TV gone from the network says so now.
    std::optional<CompanionError> not_repeated;
    // The cached session goes first, and any failure on it drops it. An Up press that failed after
    // being written is not repeated; one that never went out is, as is a power press in either
    // case.
    if (slot->session) {
        auto result = operation(*slot->session);
        if (result)
            return *result;
        host::log_info(
            SERVICE_TARGET, fmt::format("remote: la sesión con {} se cayó ({}); reconecto", id, remote_user_message(result.error().error)));
        slot->session.reset();
        if (result.error().written && !result.error().sets_state)
            not_repeated = result.error().error;
    }

    std::optional<CompanionConnection> fresh;
    // Only an Io error, or a stored address that can't be parsed, leads on to the rescan. Any
    // other error means the TV's answer was the problem, so it is reported at once.
    if (auto stored = parse_socket_address(device->address)) {
        auto opened = pair_verify_session(*stored, *credential, REMOTE_DEVICE_NAME);
        if (opened)
            fresh.emplace(std::move(*opened));
        else if (opened.error().kind != CompanionError::Kind::Io)
            return tl::unexpected(remote_user_message(opened.error()));
    }
    if (!fresh) {
        // Looks for the TV by id, since its address may have changed. This scan also becomes the
        // last scan that other callers see.
        auto seen = TRY(env.browse(RESCAN_LENGTH));
        replace_last_scan(seen);
        auto found = find_device_by_id(seen, id);
        if (!found)
            return tl::unexpected(fmt::format("«{}» no está en la red (¿desenchufada?).", device->name));
        auto opened = pair_verify_session(found->address, *credential, REMOTE_DEVICE_NAME);
        if (!opened)
            return tl::unexpected(remote_user_message(opened.error()));
        fresh.emplace(std::move(*opened));
        // Saves the new name and address so the next connection can skip the rescan. The result of
        // the save is dropped: the session is open, and the command goes on without it.
        PairedDevice moved = *device;
        moved.name = found->name;
        moved.address = socket_address_text(found->address);
        (void)update_paired_device(env, std::move(moved));
    }
    // The new session is kept for the next command, yet this one still reports the first failure,
    // since its press was not repeated.
    if (not_repeated) {
        slot->session = std::move(fresh);
        return tl::unexpected(remote_user_message(*not_repeated));
    }
    // There is no further retry. On failure the new session is dropped and the slot stays empty,
    // so the next command connects again.
    auto result = operation(*fresh);
    if (!result)
        return tl::unexpected(remote_user_message(result.error().error));
    slot->session = std::move(fresh);
    return *result;
}

tl::expected<std::string, std::string> remote_send_blocking(const RemoteEnvironment& env, std::string_view id, RemoteCommand command)
{
    auto state
        = TRY(with_device_session(env, id, [command](CompanionConnection& session) { return press_remote_button(session, command); }));
    return power_text(state);
}

tl::expected<std::string, std::string> remote_status_blocking(const RemoteEnvironment& env, std::string_view id)
{
    // Asking for the state changes nothing on the TV, so written stays false and the query may be
    // repeated on a new session.
    auto state = TRY(with_device_session(env, id, [](CompanionConnection& session) -> tl::expected<std::optional<int64_t>, PressFailure> {
        auto fetched = fetch_attention_state(session);
        if (!fetched)
            return tl::unexpected(PressFailure { fetched.error(), false });
        return *fetched;
    }));
    return power_text(state);
}

tl::expected<void, std::string> remote_forget_blocking(const RemoteEnvironment& env, std::string_view id)
{
    // Emptying the slot first waits for a running command and closes its session. The credential
    // goes next; if that fails, the TV stays in the paired list and forgetting can be tried again.
    empty_device_session(id);
    remove_device_session(id);
    TRY(delete_remote_credential(env, id));
    // Loading, removing and saving happen under one hold of the lock, so no other holder's change
    // can fall between them and be lost. The _locked functions are used because the lock is
    // already held.
    std::lock_guard lock(PAIRED_STORE_LOCK);
    auto devices = remove_paired_device(load_paired_devices_locked(env), id);
    return save_paired_devices_locked(env, devices);
}

} // namespace remote
