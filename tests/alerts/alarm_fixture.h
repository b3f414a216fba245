/*
 * Gives the alarm tests a running app whose time, idle time and sound player they control, and
 * keeps what the app reports. SetUp resets the shared flags and calls build, which connects a new
 * app to the fixture's clock, player and event list. A test then fires or schedules alarms, calls
 * advance to move time and run the loop, and reads the outcome through payloads, fired and live.
 * Calling build again swaps the app while the rest stays, which is how a restart is played out.
 */
#pragma once

#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "alerts/alarms.h"
#include "alerts/alert.h"
#include "alerts/ringer.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/sound_player.h"
#include "texts/native_text.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace alerts_test {

using alerts::Json;

using test_support::LogCapture;

inline constexpr uint64_t START_MS = 1'765'900'000'000;

// An application on a manual clock with the recording player, a chosen idle
// time and the alarm events kept.
class AlarmFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These three are global to the process, so values left by an earlier test would otherwise
        // leak into this one.
        alerts::OPEN_NOTIF_CENTER_ON_CLICK.store(false);
        alerts::HAS_UNREAD_NOTIFICATIONS.store(false);
        alerts::ANNOUNCED_UNREAD.store(0);
        // The expected titles and texts in the tests are the Spanish ones.
        texts::set_native_locale(texts::LOCALE_SPANISH);
        build();
    }
    void TearDown() override { texts::set_native_locale(texts::LOCALE_ENGLISH); }

    void build(std::optional<std::filesystem::path> fired_file = std::nullopt)
    {
        // The old app goes before the new one is made, so two of them do not share the clock and
        // player at once.
        app.reset();
        test_support::TestAppOptions options;
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        alarms = app->state().get<alerts::AlarmState>();
        alerts::AlarmEnv env;
        env.player = player;
        // Reads the member at each call, so a test may change idle_ms after build.
        env.idle_ms = [this] { return idle_ms; };
        env.redraw_tray = [this](bool attention) { redraws.push_back(attention); };
        env.fired_file = std::move(fired_file);
        alarms->set_env(std::move(env));
        // The listeners belong to the app's own event hub, so each build has to add them again.
        for (const char* name : { "alarm-fired", "alarm-stopped", "alert-gone" }) {
            app->events().listen_native(
                name, [this](const std::string& event, const Json& payload) { events.emplace_back(event, payload); });
        }
    }

    static alerts::ScheduledAlarm entry(std::string id, uint64_t at_ms)
    {
        alerts::ScheduledAlarm alarm;
        alarm.id = std::move(id);
        alarm.at_ms = at_ms;
        alarm.label = "Alarma " + alarm.id;
        alarm.sound = "glass";
        return alarm;
    }

    void advance(uint64_t ms)
    {
        // The clock moves first, so the drain finds everything due up to the new instant.
        clock->advance(std::chrono::milliseconds(ms));
        app->loop().drain();
    }

    std::vector<Json> payloads(const std::string& name) const
    {
        std::vector<Json> out;
        for (const auto& [event, payload] : events) {
            if (event == name)
                out.push_back(payload);
        }
        return out;
    }

    // "id@at_ms" of every alert raised by a firing, in order.
    std::vector<std::string> fired() const
    {
        std::vector<std::string> out;
        // Takes the id alone and keeps repeats, so an alarm that rings twice appears twice.
        for (const auto& payload : payloads("alarm-fired"))
            out.push_back(payload["id"].get<std::string>());
        return out;
    }

    std::optional<alerts::AlertItem> live(const std::string& id)
    {
        for (auto& item : alerts::alert_list(*app)) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(START_MS);
    std::shared_ptr<platform::RecordedSoundPlayer> player = std::make_shared<platform::RecordedSoundPlayer>();
    // Empty means that the idle time is not known, which the alarms treat as the user being
    // present.
    std::optional<uint64_t> idle_ms;
    std::vector<bool> redraws;
    std::vector<std::pair<std::string, Json>> events;
    // Last, so that the work its loop drains when it goes still finds what it reports to.
    std::unique_ptr<host::App> app;
    std::shared_ptr<alerts::AlarmState> alarms;
};

} // namespace alerts_test
