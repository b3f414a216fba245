#include "power/keepawake_session.h"

#include "base/json_text.h"
#include "base/try.h"
#include "host/log.h"
#include "platform/files.h"

#include <fmt/format.h>
#include <limits>
#include <set>
#include <vector>

namespace power {

namespace fs = std::filesystem;

namespace {

tl::expected<std::optional<uint64_t>, std::string> read_count(const base::Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number_unsigned())
        return tl::unexpected(base::invalid_type(value, "u64"));
    return value.get<uint64_t>();
}

tl::expected<HoldRecord, std::string> read_session(const base::Json& value)
{
    HoldRecord record;
    if (value.is_object()) {
        if (auto until = value.find("untilEpochMs"); until != value.end())
            record.until_epoch_ms = TRY(read_count(*until));
        if (auto minutes = value.find("screensIdleMin"); minutes != value.end())
            record.screens_idle_min = TRY(read_count(*minutes));
        auto opts = value.find("opts");
        if (opts == value.end() || opts->is_null())
            return tl::unexpected(std::string("missing field `opts`"));
        record.opts = TRY(read_hold_opts(*opts));
        return record;
    }
    if (value.is_array()) {
        if (value.size() != 3)
            return tl::unexpected(fmt::format("invalid length {}, expected struct SavedSession with 3 elements", value.size()));
        record.until_epoch_ms = TRY(read_count(value[0]));
        record.screens_idle_min = TRY(read_count(value[1]));
        if (value[2].is_null())
            return tl::unexpected(std::string("missing field `opts`"));
        record.opts = TRY(read_hold_opts(value[2]));
        return record;
    }
    return tl::unexpected(base::invalid_type(value, "struct SavedSession"));
}

} // namespace

tl::expected<std::string, std::string> session_json(const HoldRecord& session)
{
    try {
        return base::to_json(session).dump(-1, ' ', false, base::Json::error_handler_t::strict);
    } catch (const std::exception& error) {
        return tl::unexpected(std::string(error.what()));
    }
}

tl::expected<HoldRecord, std::string> parse_session(std::string_view bytes)
{
    // The JSON library keeps the last of two equal keys; the file's rule
    // refuses them, so every object's keys are tracked while parsing.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    base::Json::parser_callback_t track = [&](int, base::Json::parse_event_t event, base::Json& parsed) {
        switch (event) {
        case base::Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case base::Json::parse_event_t::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case base::Json::parse_event_t::key:
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                duplicate = true;
            break;
        default:
            break;
        }
        return true;
    };
    auto value = TRY(base::read_json(bytes, { .observer = track }));
    if (duplicate)
        return tl::unexpected(std::string("duplicate key"));
    return read_session(value);
}

void write_session_step(KeepAwake& state, const HoldLookup& lookup)
{
    auto env = state.env();
    auto path = env->session_path();
    if (!path)
        return;
    std::error_code ignored;
    if (!lookup.status || !lookup.stored || !lookup.stored->remember) {
        fs::remove(*path, ignored);
        return;
    }
    HoldRecord record;
    if (lookup.status->remaining_ms) {
        uint64_t now = env->now_ms ? env->now_ms() : 0;
        uint64_t remaining = *lookup.status->remaining_ms;
        record.until_epoch_ms
            = remaining > std::numeric_limits<uint64_t>::max() - now ? std::numeric_limits<uint64_t>::max() : now + remaining;
    }
    record.screens_idle_min = lookup.status->screens_idle_min;
    record.opts = *lookup.stored;
    record.opts.remember = true;
    auto bytes = session_json(record);
    if (!bytes) {
        host::log_warn(KEEPAWAKE_TARGET, "keep-awake: no pude serializar la sesión: " + bytes.error());
        return;
    }
    // Publications may overlap on several threads: a temporary sibling and a
    // rename keep the file one whole record whichever finishes last.
    if (auto written = platform::write_file_atomic(*path, *bytes); !written)
        host::log_warn(KEEPAWAKE_TARGET, "keep-awake: no pude guardar la sesión: " + written.error());
}

KeepAwakeBoot keep_awake_boot(KeepAwake& state)
{
    if (state.boot_taken.exchange(true))
        return { false, std::nullopt };
    auto env = state.env();
    auto path = env->session_path();
    if (!path)
        return { true, std::nullopt };
    auto bytes = platform::read_file_bytes(*path);
    if (!bytes)
        return { true, std::nullopt };
    auto session = parse_session(*bytes);
    if (!session)
        return { true, std::nullopt };
    uint64_t now = env->now_ms ? env->now_ms() : 0;
    if (session->until_epoch_ms && *session->until_epoch_ms <= now)
        return { true, std::nullopt };
    std::string detail = "sin plazo";
    if (session->until_epoch_ms) {
        uint64_t fresh = env->now_ms ? env->now_ms() : 0;
        uint64_t left = *session->until_epoch_ms > fresh ? *session->until_epoch_ms - fresh : 0;
        detail = fmt::format("{}s", left / 1000);
    }
    host::log_info(KEEPAWAKE_TARGET, "keep-awake: sesión guardada para restaurar (" + detail + ")");
    return { true, std::move(*session) };
}

} // namespace power
