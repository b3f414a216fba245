/*
 * Keeps the shared state of LAN file transfers: a table of running transfers, the single incoming
 * offer awaiting a verdict, the partial files being written and the per-host limits on offers. An
 * incoming file goes through lan_claim_incoming, then lan_ask_user, which blocks its thread until
 * lan_accept_file, a cancel or the deadline ends the wait, and lastly lan_finish_incoming, which
 * frees the place for the next offer. Each group of state has its own mutex, and no function here
 * holds two of them at once.
 */
#include "lan/lan_transfers.h"

#include "base/stoppable_threads.h"
#include "host/log.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace lan {

namespace {

constexpr std::string_view LAN_TRANSFERS_TARGET = "desktop_lib::lan";

// The table keeps the cells its transfer's thread holds.
using TransferEntry = LanTransferHandle;

// The verdict is 2 while undecided, 1 for accepted and 0 for refused.
struct PendingIncoming {
    std::string id;
    uint8_t verdict = 2;
};

std::mutex TRANSFERS_LOCK;
std::map<std::string, TransferEntry> TRANSFERS;

std::mutex PENDING_LOCK;
std::optional<PendingIncoming> PENDING_INCOMING;
// Paired with PENDING_LOCK. Waiters recheck their conditions after each wake, since it is also
// notified for other ids.
std::condition_variable VERDICT_SIGNAL;

std::mutex PARTIALS_LOCK;
std::set<fs::path> ACTIVE_PARTIALS;

std::mutex HOSTS_LOCK;
std::map<std::string, std::chrono::steady_clock::time_point> LAN_COOLDOWNS;
// Tokens are fractional, so that partial refill time is not lost between offers.
struct OfferBucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point refilled;
};
std::map<std::string, OfferBucket> LAN_OFFERS;

// Returns a copy whose shared pointers lead to the same cells, so the caller can use them after
// the lock is released, even if the entry is removed meanwhile.
std::optional<TransferEntry> find_entry(const std::string& id)
{
    std::lock_guard guard(TRANSFERS_LOCK);
    auto found = TRANSFERS.find(id);
    if (found == TRANSFERS.end())
        return std::nullopt;
    return found->second;
}

base::StoppableThreads& lan_threads()
{
    static base::StoppableThreads threads;
    return threads;
}

// An entry ending exactly now counts as expired, which agrees with the strict comparison in
// lan_host_cooling_down.
void prune_expired(std::map<std::string, std::chrono::steady_clock::time_point>& table, std::chrono::steady_clock::time_point now)
{
    std::erase_if(table, [&](const auto& entry) { return entry.second <= now; });
}

} // namespace

void CancelCell::cancel()
{
    // The flag is set before the lock is taken, and attach stores the descriptor before it reads
    // the flag. Whichever call comes first, one of them sees both and shuts the connection down.
    m_cancelled.store(true);
    std::lock_guard guard(m_lock);
    if (m_descriptor >= 0)
        ::shutdown(m_descriptor, SHUT_RDWR);
}

void CancelCell::attach(int descriptor)
{
    std::lock_guard guard(m_lock);
    m_descriptor = descriptor;
    if (m_cancelled.load() && descriptor >= 0)
        ::shutdown(descriptor, SHUT_RDWR);
}

// Must come before the descriptor is closed: the system can reuse the number, and a late cancel
// would then shut down an unrelated connection.
void CancelCell::detach()
{
    std::lock_guard guard(m_lock);
    m_descriptor = -1;
}

LanTransferHandle lan_register_transfer(
    const std::string& id, const std::string& dir, const std::string& filename, uint64_t total, bool proposed)
{
    LanTransferHandle handle { id, filename, dir, total, std::make_shared<std::atomic<uint64_t>>(0), std::make_shared<CancelCell>(),
        std::make_shared<std::atomic<bool>>(proposed) };
    // Declared outside the locked block, so that a replaced entry's cells are released only after
    // TRANSFERS_LOCK is free.
    std::optional<TransferEntry> replaced;
    {
        std::lock_guard guard(TRANSFERS_LOCK);
        auto [place, inserted] = TRANSFERS.try_emplace(id);
        if (!inserted)
            replaced = std::move(place->second);
        place->second = handle;
    }
    return handle;
}

void lan_set_transfer_done(const std::string& id, uint64_t done)
{
    std::lock_guard guard(TRANSFERS_LOCK);
    if (auto found = TRANSFERS.find(id); found != TRANSFERS.end())
        found->second.done->store(done);
}

void lan_remove_transfer(const std::string& id)
{
    // Declared before the guard and so destroyed after it: the entry's cells are released with the
    // lock already free.
    std::optional<TransferEntry> removed;
    std::lock_guard guard(TRANSFERS_LOCK);
    if (auto found = TRANSFERS.find(id); found != TRANSFERS.end()) {
        removed = std::move(found->second);
        TRANSFERS.erase(found);
    }
}

Json lan_transfers()
{
    Json list = Json::array();
    std::lock_guard guard(TRANSFERS_LOCK);
    for (const auto& [id, entry] : TRANSFERS) {
        list.push_back(Json { { "id", id }, { "dir", entry.dir }, { "filename", entry.filename }, { "done", entry.done->load() },
            { "total", entry.total }, { "state", entry.proposed->load() ? "proposed" : "transferring" } });
    }
    return list;
}

void lan_cancel(const std::string& id)
{
    // An unknown id cancels nothing. For a known one, the flag is set before the notification, so
    // a woken lan_ask_user finds it.
    if (auto entry = find_entry(id))
        entry->cancel->cancel();
    VERDICT_SIGNAL.notify_all();
}

// Counts only while the id holds the incoming place; a late answer to an earlier offer changes
// nothing.
void lan_accept_file(const std::string& id, bool accept)
{
    {
        std::lock_guard guard(PENDING_LOCK);
        if (PENDING_INCOMING && PENDING_INCOMING->id == id)
            PENDING_INCOMING->verdict = accept ? 1 : 0;
    }
    VERDICT_SIGNAL.notify_all();
}

std::shared_ptr<CancelCell> lan_claim_incoming(const IncomingFileInfo& offer)
{
    {
        std::lock_guard guard(PENDING_LOCK);
        if (PENDING_INCOMING)
            return nullptr;
        // The place stays taken after the verdict, through the whole transfer, until
        // lan_finish_incoming is called with this id.
        PENDING_INCOMING = PendingIncoming { offer.id, 2 };
    }
    return lan_register_transfer(offer.id, "in", offer.filename, offer.size, true).cancel;
}

// Needs the offer claimed by lan_claim_incoming first; without its table entry or its incoming
// place there is no wait and the answer is a refusal. The environment's functions are called with
// no lock held.
bool lan_ask_user(const LanEnvironment& environment, const IncomingFileInfo& offer)
{
    environment.send("lan-incoming",
        Json { { "kind", "file" }, { "id", offer.id }, { "from", offer.from }, { "host", offer.host }, { "filename", offer.filename },
            { "size", offer.size } });
    if (environment.raise_offer_alert)
        environment.raise_offer_alert(offer);

    // Stays empty on a cancel or time-out, which then counts as a refusal and dismisses the alert
    // with "auto" instead of "done".
    std::optional<uint8_t> verdict;
    if (auto entry = find_entry(offer.id)) {
        auto deadline = std::chrono::steady_clock::now() + environment.verdict_wait;
        std::unique_lock guard(PENDING_LOCK);
        for (;;) {
            if (!PENDING_INCOMING || PENDING_INCOMING->id != offer.id)
                break;
            if (PENDING_INCOMING->verdict != 2) {
                verdict = PENDING_INCOMING->verdict;
                break;
            }
            if (entry->cancel->cancelled())
                break;
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            // A cancel sets its flag without PENDING_LOCK, so its notification can fall between
            // the check above and this wait. Waking at least about once a second bounds that
            // delay; with 300 ms left, the slice is 300 ms.
            auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::seconds(1));
            VERDICT_SIGNAL.wait_for(guard, slice);
        }
    }
    if (environment.dismiss_offer_alert)
        environment.dismiss_offer_alert(offer.id, verdict ? "done" : "auto");
    bool accepted = verdict == 1;
    if (auto entry = find_entry(offer.id))
        entry->proposed->store(false);
    environment.send(
        "lan-verdict", Json { { "id", offer.id }, { "accepted", accepted }, { "filename", offer.filename }, { "size", offer.size } });
    return accepted;
}

void lan_emit_progress(const LanEnvironment& environment, const std::string& id, uint64_t done, uint64_t total)
{
    lan_set_transfer_done(id, done);
    environment.send("lan-progress", Json { { "id", id }, { "dir", "in" }, { "done", done }, { "total", total } });
}

void lan_finish_incoming(const LanEnvironment& environment, const std::string& id, const tl::expected<fs::path, LanError>& outcome)
{
    {
        std::lock_guard guard(PENDING_LOCK);
        if (PENDING_INCOMING && PENDING_INCOMING->id == id)
            PENDING_INCOMING.reset();
    }
    VERDICT_SIGNAL.notify_all();
    // Removed before "lan-done" goes out, so a listener that then asks for lan_transfers no longer
    // finds this transfer.
    lan_remove_transfer(id);
    Json payload { { "id", id }, { "dir", "in" } };
    if (outcome)
        payload["path"] = outcome->string();
    else
        payload["error"] = outcome.error();
    environment.send("lan-done", payload);
}

void lan_verdict_from_alert_payload(const Json& payload)
{
    // Payloads of another shape, source or action are ignored, as alerts may carry other actions.
    if (!payload.is_object())
        return;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = payload.find(key);
        if (found == payload.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto id = text("id");
    auto source = text("source");
    auto action = text("action");
    if (!id || !source || !action || *source != "sendto")
        return;
    if (*action != "sendto-accept" && *action != "sendto-reject")
        return;
    bool accept = *action == "sendto-accept";
    host::log_info(
        LAN_TRANSFERS_TARGET, fmt::format("[lan] veredicto desde el AVISO: {} el archivo {}", accept ? "acepto" : "rechazo", *id));
    lan_accept_file(*id, accept);
}

void lan_add_partial(const fs::path& path)
{
    std::lock_guard guard(PARTIALS_LOCK);
    ACTIVE_PARTIALS.insert(path);
}

void lan_forget_partial(const fs::path& path)
{
    std::lock_guard guard(PARTIALS_LOCK);
    ACTIVE_PARTIALS.erase(path);
}

// Paths are compared as written, without resolving them, so the caller must spell the path as
// lan_add_partial received it.
bool lan_partial_active(const fs::path& path)
{
    std::lock_guard guard(PARTIALS_LOCK);
    return ACTIVE_PARTIALS.contains(path);
}

bool lan_host_cooling_down(const std::string& host)
{
    std::lock_guard guard(HOSTS_LOCK);
    auto found = LAN_COOLDOWNS.find(host);
    return found != LAN_COOLDOWNS.end() && found->second > std::chrono::steady_clock::now();
}

void lan_start_cooldown(const std::string& host)
{
    auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(HOSTS_LOCK);
    prune_expired(LAN_COOLDOWNS, now);
    // Expired hosts are already gone here. If the table is still full, a new host displaces the
    // one whose cool-down ends soonest; a host already listed just has its time restarted.
    if (LAN_COOLDOWNS.size() >= MAX_COOLDOWN_HOSTS && !LAN_COOLDOWNS.contains(host)) {
        auto earliest = std::min_element(
            LAN_COOLDOWNS.begin(), LAN_COOLDOWNS.end(), [](const auto& left, const auto& right) { return left.second < right.second; });
        LAN_COOLDOWNS.erase(earliest);
    }
    LAN_COOLDOWNS[host] = now + std::chrono::milliseconds(COOLDOWN_MS);
}

bool lan_admit_offer(const std::string& host)
{
    // A bucket per host: OFFER_BURST offers at once, then one per OFFER_REFILL_MS.
    auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(HOSTS_LOCK);
    auto found = LAN_OFFERS.find(host);
    if (found == LAN_OFFERS.end()) {
        if (LAN_OFFERS.size() >= MAX_COOLDOWN_HOSTS)
            LAN_OFFERS.clear();
        found = LAN_OFFERS.emplace(host, OfferBucket { static_cast<double>(OFFER_BURST), now }).first;
    }
    auto& bucket = found->second;
    double elapsed_ms = std::chrono::duration<double, std::milli>(now - bucket.refilled).count();
    // Six offers at once take the bucket from 6 to 0. Five seconds later it holds 0.5 and refuses;
    // after five more it reaches 1.0 and admits one. A refused offer costs no token, and long
    // silence never saves up more than OFFER_BURST.
    bucket.tokens = std::min<double>(OFFER_BURST, bucket.tokens + elapsed_ms / OFFER_REFILL_MS);
    bucket.refilled = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

bool lan_start_thread(std::function<void(std::stop_token)> body)
{
    return lan_threads().start(std::move(body));
}

void lan_join_threads()
{
    lan_threads().stop_all();
}

void lan_reset_transfers_for_tests()
{
    {
        std::lock_guard guard(TRANSFERS_LOCK);
        TRANSFERS.clear();
    }
    {
        std::lock_guard guard(PENDING_LOCK);
        PENDING_INCOMING.reset();
    }
    {
        std::lock_guard guard(HOSTS_LOCK);
        LAN_COOLDOWNS.clear();
        LAN_OFFERS.clear();
    }
    std::lock_guard guard(PARTIALS_LOCK);
    ACTIVE_PARTIALS.clear();
}

} // namespace lan
