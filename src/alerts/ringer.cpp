#include "alerts/ringer.h"

#include "alerts/alarms.h"
#include "host/app.h"
#include "host/log.h"

#include <algorithm>
#include <fmt/format.h>

namespace alerts {

namespace {

constexpr std::string_view RINGER_TARGET = "desktop_lib::alarms";
constexpr auto POLL = std::chrono::milliseconds(150);
constexpr auto PAUSE_STEP = std::chrono::milliseconds(100);
constexpr int PAUSE_STEPS = 3;

std::shared_ptr<platform::SoundPlayer> player_of(const AlarmState& state)
{
    return state.env().player;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (size_t index = 0; index < texts.size(); ++index)
        out += (index ? "," : "") + texts[index];
    return out;
}

// One ring, carried from step to step on the application's clock. Only its
// own chain of steps touches it, one step at a time.
struct RingLoop {
    host::App* app = nullptr;
    std::weak_ptr<AlarmState> state;
    std::string id;
    std::string sound;
    RingFlag flag;
    uint64_t ceiling_ms = 0;
    std::chrono::steady_clock::time_point start;
    std::shared_ptr<platform::SoundPlayer> player;
    std::unique_ptr<platform::SoundPlay> play;
    // The sound would not start: the ring goes on silently until its end.
    bool player_failed = false;
};

void ring_step(const std::shared_ptr<RingLoop>& loop);

void ring_end(const std::shared_ptr<RingLoop>& loop)
{
    if (loop->play) {
        loop->play->stop();
        loop->play.reset();
    }
    if (loop->flag->load())
        host::log_info(RINGER_TARGET,
            fmt::format("alarms: ring({}) — se venció el techo de {}s, dejo de sonar (el aviso sigue esperando)", loop->id,
                loop->ceiling_ms / 1000));
    auto state = loop->state.lock();
    if (!state)
        return;
    {
        std::unique_lock lock(state->ring_lock);
        auto found = state->ringing.find(loop->id);
        if (found != state->ringing.end() && found->second != loop->flag) {
            lock.unlock();
            host::log_info(RINGER_TARGET,
                fmt::format("alarms: el loop viejo de {} terminó, pero otro más nuevo sigue sonando — no aviso «paró»", loop->id));
            return;
        }
        if (found != state->ringing.end())
            state->ringing.erase(found);
    }
    loop->app->events().emit("alarm-stopped", Json(loop->id));
}

void ring_pause(const std::shared_ptr<RingLoop>& loop, int steps_left)
{
    if (!loop->flag->load() || steps_left == 0) {
        ring_step(loop);
        return;
    }
    loop->app->after(PAUSE_STEP, [loop, steps_left] { ring_pause(loop, steps_left - 1); });
}

void sound_failed(const std::shared_ptr<RingLoop>& loop, const std::string& why)
{
    loop->player_failed = true;
    host::log_warn(RINGER_TARGET,
        fmt::format(
            "alarms: ring({}) — el sonido «{}» no arranca ({}): no lo reintento, el aviso sigue en pantalla", loop->id, loop->sound, why));
}

void ring_poll(const std::shared_ptr<RingLoop>& loop)
{
    if (!loop->flag->load()) {
        loop->play->stop();
        loop->play.reset();
        ring_step(loop);
        return;
    }
    auto status = loop->play->poll();
    if (status == platform::PlayStatus::Playing) {
        loop->app->after(POLL, [loop] { ring_poll(loop); });
        return;
    }
    loop->play.reset();
    if (status == platform::PlayStatus::Failed)
        sound_failed(loop, "el reproductor terminó con error");
    ring_pause(loop, PAUSE_STEPS);
}

void ring_step(const std::shared_ptr<RingLoop>& loop)
{
    if (!loop->flag->load()) {
        ring_end(loop);
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(loop->app->clock().monotonic() - loop->start).count();
    if (static_cast<uint64_t>(std::max<int64_t>(elapsed, 0)) >= loop->ceiling_ms) {
        ring_end(loop);
        return;
    }
    if (loop->player_failed || !loop->player) {
        ring_pause(loop, PAUSE_STEPS);
        return;
    }
    auto play = loop->player->play(std::string(alarm_sound_id(loop->sound)));
    if (!play) {
        sound_failed(loop, play.error());
        ring_pause(loop, PAUSE_STEPS);
        return;
    }
    loop->play = std::move(*play);
    ring_poll(loop);
}

// Polls a fire-and-forget play until its player ends, so that it is reaped.
void reap_when_done(host::App& app, std::shared_ptr<platform::SoundPlay> play)
{
    if (play->poll() != platform::PlayStatus::Playing)
        return;
    app.after(POLL, [&app, play] { reap_when_done(app, play); });
}

} // namespace

std::string_view alarm_sound_id(std::string_view sound)
{
    if (sound == "submarine")
        return "alarm-clock-elapsed";
    if (sound == "sosumi" || sound == "hero")
        return "phone-incoming-call";
    if (sound == "funk")
        return "bell";
    if (sound == "ping")
        return "message-new-instant";
    return "complete";
}

void ring_alarm(host::App& app, const std::string& id, const std::string& sound, uint64_t ceiling_ms)
{
    auto state = alarm_state(app);
    if (!state)
        return;
    auto flag = std::make_shared<std::atomic<bool>>(true);
    RingFlag older;
    {
        std::lock_guard lock(state->ring_lock);
        auto& registered = state->ringing[id];
        older = std::exchange(registered, flag);
    }
    if (older)
        older->store(false);
    host::log_info(RINGER_TARGET, fmt::format("alarms: ring({}) arranca — sonido {}, techo {}s", id, sound, ceiling_ms / 1000));
    auto loop = std::make_shared<RingLoop>();
    loop->app = &app;
    loop->state = state;
    loop->id = id;
    loop->sound = sound;
    loop->flag = flag;
    loop->ceiling_ms = ceiling_ms;
    loop->start = app.clock().monotonic();
    loop->player = player_of(*state);
    app.after(std::chrono::milliseconds(0), [loop] { ring_step(loop); });
}

void stop_ringing(host::App& app, const std::string& id)
{
    auto state = alarm_state(app);
    if (!state)
        return;
    RingFlag flag;
    {
        std::lock_guard lock(state->ring_lock);
        auto found = state->ringing.find(id);
        if (found != state->ringing.end()) {
            flag = std::move(found->second);
            state->ringing.erase(found);
        }
    }
    if (flag) {
        flag->store(false);
        host::log_info(RINGER_TARGET, fmt::format("alarms: silence({}) — estaba sonando, se calla", id));
    } else {
        host::log_info(RINGER_TARGET, fmt::format("alarms: silence({}) — NO estaba sonando (nada que callar)", id));
    }
}

std::vector<std::string> silence_alarm(host::App& app)
{
    auto state = alarm_state(app);
    if (!state)
        return {};
    std::map<std::string, RingFlag> taken;
    {
        std::lock_guard lock(state->ring_lock);
        taken.swap(state->ringing);
    }
    std::vector<std::string> ids;
    for (auto& [id, flag] : taken) {
        flag->store(false);
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    if (!ids.empty())
        host::log_info(RINGER_TARGET,
            fmt::format("alarms: silence_all — {} alarma(s) seguían sonando sin aviso en pantalla: [{}]", ids.size(), joined(ids)));
    return ids;
}

bool alarm_is_ringing(host::App& app)
{
    auto state = alarm_state(app);
    if (!state)
        return false;
    std::lock_guard lock(state->ring_lock);
    return !state->ringing.empty();
}

void spawn_sound_player(host::App& app, const std::string& sound)
{
    auto state = alarm_state(app);
    auto player = state ? player_of(*state) : nullptr;
    if (!player)
        return;
    auto play = player->play(std::string(alarm_sound_id(sound)));
    if (!play) {
        host::log_warn(RINGER_TARGET, fmt::format("alarms: el sonido «{}» no arranca: {}", sound, play.error()));
        return;
    }
    reap_when_done(app, std::shared_ptr<platform::SoundPlay>(std::move(*play)));
}

} // namespace alerts
