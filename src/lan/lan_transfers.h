#pragma once

#include "base/json.h"
#include "lan/lan_errors.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <tl/expected.hpp>

namespace lan {

using base::Json;

// One offered incoming file.
struct IncomingFileInfo {
    std::string id;
    std::string from;
    std::string host;
    std::string filename;
    uint64_t size = 0;
};

// What the LAN threads need of the application: events, the offer's alert,
// the Downloads folder and the verdict wait. Copies may outlive the
// application; each call then does nothing.
struct LanEnvironment {
    std::function<void(const std::string& event, const Json& payload)> emit;
    // Raises the offer's alert with its ring; nothing while the application exits.
    std::function<void(const IncomingFileInfo& offer)> raise_offer_alert;
    std::function<void(const std::string& id, const std::string& reason)> dismiss_offer_alert;
    std::function<tl::expected<std::filesystem::path, std::string>()> downloads_dir;
    std::chrono::milliseconds verdict_wait { 90'000 };
    // The service's UDP and TCP port, and where announcements go.
    uint16_t port = 24738;
    uint32_t broadcast_address = 0xffffffff;

    void send(const std::string& event, const Json& payload) const
    {
        if (emit)
            emit(event, payload);
    }
};

// The cancel flag of a transfer, and the connection a cancel shuts down so
// that a thread blocked on it (a verdict wait, a stalled read) ends at once.
class CancelCell {
public:
    bool cancelled() const { return m_cancelled.load(); }
    void cancel();
    // The connection to shut down on cancel; a cancel already made shuts it at once.
    void attach(int descriptor);
    void detach();

private:
    std::atomic<bool> m_cancelled { false };
    std::mutex m_lock;
    int m_descriptor = -1;
};

// A transfer's cells, shared by the table's entry and the transfer's thread.
struct LanTransferHandle {
    std::string id;
    std::string filename;
    std::string dir;
    uint64_t total = 0;
    std::shared_ptr<std::atomic<uint64_t>> done;
    std::shared_ptr<CancelCell> cancel;
    std::shared_ptr<std::atomic<bool>> proposed;
};

LanTransferHandle lan_register_transfer(
    const std::string& id, const std::string& dir, const std::string& filename, uint64_t total, bool proposed);
void lan_set_transfer_done(const std::string& id, uint64_t done);
void lan_remove_transfer(const std::string& id);
// Body of lan_transfers: [{id, dir, filename, done, total, state}] in id order.
Json lan_transfers();
// Body of lan_cancel.
void lan_cancel(const std::string& id);
// Body of lan_accept_file.
void lan_accept_file(const std::string& id, bool accept);

// Takes the one incoming place and registers the offer as proposed; nothing when taken.
std::shared_ptr<CancelCell> lan_claim_incoming(const IncomingFileInfo& offer);
// Announces the offer, raises its alert and waits for the verdict, a cancel or the time-out.
bool lan_ask_user(const LanEnvironment& environment, const IncomingFileInfo& offer);
void lan_emit_progress(const LanEnvironment& environment, const std::string& id, uint64_t done, uint64_t total);
// Frees the incoming place, forgets the transfer and emits "lan-done".
void lan_finish_incoming(
    const LanEnvironment& environment, const std::string& id, const tl::expected<std::filesystem::path, LanError>& outcome);

// The alert action's verdict: {"id","source":"sendto","action":"sendto-accept"|"sendto-reject"}.
void lan_verdict_from_alert_payload(const Json& payload);

// The partial files being written, which the sweep keeps.
void lan_add_partial(const std::filesystem::path& path);
void lan_forget_partial(const std::filesystem::path& path);
bool lan_partial_active(const std::filesystem::path& path);

// Per host: the 30 s after a refusal, and the spacing of offers that may ring.
bool lan_host_cooling_down(const std::string& host);
void lan_start_cooldown(const std::string& host);
// Whether an offer from `host` may ask the user now; records it when it may.
bool lan_admit_offer(const std::string& host);

inline constexpr int64_t COOLDOWN_MS = 30'000;
inline constexpr size_t MAX_COOLDOWN_HOSTS = 256;
inline constexpr int64_t OFFER_BURST = 6;
inline constexpr int64_t OFFER_REFILL_MS = 10'000;

// Every LAN thread (sweep, discovery, accept, connections, outgoing files)
// runs in one set, so that the exit can wake and join them all. False when
// the thread could not be started.
bool lan_start_thread(std::function<void(std::stop_token)> body);
// Asks every LAN thread to stop and joins it.
void lan_join_threads();

// Forgets every transfer, the incoming place, cool-downs and offers (tests).
void lan_reset_transfers_for_tests();

} // namespace lan
