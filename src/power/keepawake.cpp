// Keep-awake's state object, its options reader and the rules of plain values its holds follow.
#include "power/keepawake.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace power {

namespace {

constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();

} // namespace

tl::expected<HoldOpts, std::string> read_hold_opts(const base::Json& value)
{
    auto boolean = [](const base::Json& item) -> tl::expected<bool, std::string> {
        if (!item.is_boolean())
            return tl::unexpected(base::invalid_type(item, "a boolean"));
        return item.get<bool>();
    };
    auto process = [](const base::Json& item) -> tl::expected<std::optional<std::string>, std::string> {
        if (item.is_null())
            return std::nullopt;
        if (!item.is_string())
            return tl::unexpected(base::invalid_type(item, "a string"));
        return item.get<std::string>();
    };
    HoldOpts opts;
    bool* flags[] = { &opts.ac_only, &opts.lock_on_screens_off, nullptr, &opts.remember, &opts.tray_indicator };
    const char* keys[] = { "acOnly", "lockOnScreensOff", "whileProcess", "remember", "trayIndicator" };
    if (value.is_object()) {
        for (size_t index = 0; index < 5; ++index) {
            auto found = value.find(keys[index]);
            if (found == value.end())
                continue;
            if (flags[index]) {
                *flags[index] = TRY(boolean(*found));
            } else {
                opts.while_process = TRY(process(*found));
            }
        }
        return opts;
    }
    if (value.is_array()) {
        if (value.size() > 5)
            return tl::unexpected(fmt::format("invalid length {}, expected struct HoldOpts with 5 elements", value.size()));
        for (size_t index = 0; index < value.size(); ++index) {
            if (flags[index]) {
                *flags[index] = TRY(boolean(value[index]));
            } else {
                opts.while_process = TRY(process(value[index]));
            }
        }
        return opts;
    }
    return tl::unexpected(base::invalid_type(value, "struct HoldOpts"));
}

KeepAwake::KeepAwake(std::chrono::steady_clock::time_point now)
    : started(now)
    , m_env(std::make_shared<KeepAwakeEnv>())
{
}

void KeepAwake::set_env(KeepAwakeEnv env)
{
    std::lock_guard guard(m_env_lock);
    m_env = std::make_shared<const KeepAwakeEnv>(std::move(env));
}

std::shared_ptr<const KeepAwakeEnv> KeepAwake::env() const
{
    std::lock_guard guard(m_env_lock);
    return m_env;
}

uint64_t KeepAwake::now() const
{
    auto elapsed = env()->monotonic() - started;
    if (elapsed.count() < 0)
        return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

tl::expected<std::string, std::string> validate_owner(std::string_view owner)
{
    auto trimmed = base::trim_white_space(owner);
    if (trimmed.empty())
        return tl::unexpected(std::string("keep_awake: el dueño no puede ser vacío"));
    if (base::utf8_character_count(trimmed) > MAX_OWNER_CHARS)
        return tl::unexpected(fmt::format("keep_awake: el dueño pasa de {} caracteres", MAX_OWNER_CHARS));
    return std::string(trimmed);
}

std::string normalize_process_name(std::string_view name)
{
    std::string lowered = base::unicode_lowercase(base::trim_white_space(name));
    if (lowered.ends_with(".exe"))
        lowered.resize(lowered.size() - 4);
    return lowered;
}

bool process_name_matches(std::string_view running, std::string_view wanted)
{
    auto normal_wanted = normalize_process_name(wanted);
    return !normal_wanted.empty() && normal_wanted == normalize_process_name(running);
}

bool hold_is_live(const std::optional<uint64_t>& deadline, uint64_t now)
{
    return !deadline || now < *deadline;
}

uint64_t hold_deadline(uint64_t now, std::optional<uint64_t> seconds)
{
    uint64_t span = *seconds > U64_MAX / 1000 ? U64_MAX : *seconds * 1000;
    return span > U64_MAX - now ? U64_MAX : now + span;
}

HoldTable effective_holds(const HoldTable& holds, const OptionsTable& options, bool on_battery)
{
    if (!on_battery)
        return holds;
    HoldTable effective;
    for (const auto& [owner, deadline] : holds) {
        auto opts = options.find(owner);
        if (opts != options.end() && opts->second.ac_only)
            continue;
        effective.emplace(owner, deadline);
    }
    return effective;
}

bool holds_need_display(const HoldTable& holds, const ScreensTable& screens, uint64_t now)
{
    for (const auto& [owner, deadline] : holds) {
        if (hold_is_live(deadline, now) && !screens.contains(owner))
            return true;
    }
    return false;
}

std::optional<uint64_t> threshold_of(const HoldTable& effective, const ScreensTable& screens, uint64_t now)
{
    if (holds_need_display(effective, screens, now))
        return std::nullopt;
    std::optional<uint64_t> smallest;
    for (const auto& [owner, deadline] : effective) {
        if (!hold_is_live(deadline, now))
            continue;
        uint64_t minutes = screens.at(owner);
        smallest = smallest ? std::min(*smallest, minutes) : minutes;
    }
    if (!smallest)
        return std::nullopt;
    return *smallest * 60;
}

ApplyPlan plan_apply(
    const WorkerSlot& slot, const HoldTable& holds, const ScreensTable& screens, const OptionsTable& options, bool on_battery, uint64_t now)
{
    HoldTable effective = effective_holds(holds, options, on_battery);
    std::vector<std::string> owners;
    for (const auto& [owner, deadline] : holds)
        owners.push_back(effective.contains(owner) ? owner : owner + " (en pausa)");
    std::sort(owners.begin(), owners.end());

    WorkerSlot next { WorkerMode::Off, 0, holds_need_display(effective, screens, now) };
    bool any_live = false;
    for (const auto& [owner, deadline] : effective) {
        if (!hold_is_live(deadline, now))
            continue;
        any_live = true;
        if (!deadline) {
            next.mode = WorkerMode::Unlimited;
            next.until_ms = 0;
            break;
        }
        next.mode = WorkerMode::Until;
        next.until_ms = std::max(next.until_ms, *deadline);
    }
    if (!any_live)
        next.mode = WorkerMode::Off;

    ApplyPlan plan;
    plan.next = next;
    if (next.mode == WorkerMode::Off) {
        if (slot.mode == WorkerMode::Off)
            return plan;
        plan.action = ApplyPlan::Action::Stop;
    } else if (next.mode != slot.mode || (next.mode == WorkerMode::Until && next.until_ms != slot.until_ms)
        || next.display != slot.display) {
        plan.action = ApplyPlan::Action::Start;
    } else {
        return plan;
    }

    std::string duration;
    if (plan.action == ApplyPlan::Action::Stop) {
        duration = "abajo";
    } else if (next.mode == WorkerMode::Until) {
        uint64_t left = next.until_ms > now ? next.until_ms - now : 0;
        uint64_t seconds = std::max<uint64_t>(1, left / 1000 + (left % 1000 ? 1 : 0));
        plan.seconds = seconds;
        duration = fmt::format("{}s", seconds);
    } else {
        duration = "sin plazo";
    }
    std::string marker = !next.display && next.mode != WorkerMode::Off ? " · SIN pantalla" : "";
    plan.log_line = fmt::format("keep-awake: dueños={} [{}] → {}{}", owners.size(), fmt::join(owners, ", "), duration, marker);
    return plan;
}

} // namespace power
