/*
 * Checks how the event hub decides who hears an event. Page listeners belong to a window label and
 * are served by handing that window a text frame through the sink, while native listeners are
 * callbacks run inside the process. Each test builds its own Events, so ids, sinks and callbacks
 * are not shared between tests. Delivery is judged by what the sink or the callbacks recorded, and
 * heard() and listener_count() are asked about what is still registered. Name and target parsing
 * comes last and needs no hub.
 */
#include "host/events.h"

#include <gtest/gtest.h>
#include <map>

using host::Events;
using host::EventTarget;
using host::Json;

// Two labels are in play for each listener: the window that owns it and gets the frame, and the
// target that filters what it hears. An emit to a label reaches Any listeners owned by that window
// and listeners in other windows aimed at that label.
TEST(Events, emit_to_label_reaches_that_window_and_label_targeted_listeners)
{
    Events events;
    std::map<std::string, Json> frames;
    // A second frame for the same window would overwrite the first, so the comparison of ids below
    // also demands that one frame carries all matching ids of a window.
    events.set_window_sink([&](const std::string& label, const std::string& frame) { frames[label] = Json::parse(frame); });

    uint64_t main_any = events.listen("main", "ping", EventTarget::any());
    // Owned by main but aimed at settings, so it hears a plain emit and emit_to("settings"), yet
    // stays silent for emit_to("main").
    uint64_t main_for_settings = events.listen("main", "ping", EventTarget::any_label("settings"));
    uint64_t settings_any = events.listen("settings", "ping", EventTarget::any());
    events.listen("settings", "other", EventTarget::any());

    struct Case {
        std::optional<std::string> to;
        // Ids are compared in registration order. A window without a match must be absent, not
        // present with an empty list.
        std::map<std::string, std::vector<uint64_t>> expected;
    };
    std::vector<Case> cases {
        { std::nullopt, { { "main", { main_any, main_for_settings } }, { "settings", { settings_any } } } },
        { "settings", { { "main", { main_for_settings } }, { "settings", { settings_any } } } },
        { "main", { { "main", { main_any } } } },
        { "nobody", {} },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.to.value_or("<all>"));
        // The map outlives the case; frames left from the round before would count as extra
        // windows.
        frames.clear();
        if (c.to)
            events.emit_to(*c.to, "ping", Json { { "n", 1 } });
        else
            events.emit("ping", Json { { "n", 1 } });
        std::map<std::string, std::vector<uint64_t>> got;
        for (auto& [label, frame] : frames) {
            EXPECT_EQ(frame["event"], "ping");
            EXPECT_EQ(frame["payload"]["n"], 1);
            got[label] = frame["ids"].get<std::vector<uint64_t>>();
        }
        EXPECT_EQ(got, c.expected);
        // heard() answers whether the same emit reaches anyone.
        if (c.to)
            EXPECT_EQ(events.heard(*c.to, "ping"), !c.expected.empty());
    }
    // Only settings has an Any listener for "other", so the same name is unheard when aimed at
    // main.
    EXPECT_TRUE(events.heard("settings", "other"));
    EXPECT_FALSE(events.heard("main", "other"));
}

TEST(Events, forgotten_window_and_unlistened_ids_receive_nothing)
{
    Events events;
    int frames = 0;
    // Counting calls is enough: with no listener left, the sink must not be called at all, not
    // even with an empty id list.
    events.set_window_sink([&](const std::string&, const std::string&) { ++frames; });
    uint64_t id = events.listen("main", "ping", EventTarget::any());
    events.listen("settings", "ping", EventTarget::any());
    events.unlisten("main", "ping", id);
    events.forget_window("settings");
    events.emit("ping", nullptr);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(events.listener_count("main"), 0u);
}

TEST(Events, native_listeners_hear_events_to_everyone_and_to_their_target)
{
    Events events;
    std::vector<std::string> heard;
    // Registered without a target, this one hears both the plain emit and the emit to settings.
    events.listen_native("alert-action", [&](const std::string& event, const Json&) { heard.push_back("any:" + event); });
    events.listen_native(
        "alert-action", [&](const std::string& event, const Json&) { heard.push_back("main:" + event); }, EventTarget::any_label("main"));
    events.emit("alert-action", nullptr);
    events.emit_to("settings", "alert-action", nullptr);
    EXPECT_EQ(heard, (std::vector<std::string> { "any:alert-action", "main:alert-action", "any:alert-action" }));

    // A fresh hub is needed, as the untargeted listener above would make heard("settings",
    // "alert-action") true.
    Events targeted;
    targeted.listen_native(
        "alert-action", [](const std::string&, const Json&) {}, EventTarget::any_label("main"));
    EXPECT_TRUE(targeted.heard("main", "alert-action"));
    EXPECT_FALSE(targeted.heard("settings", "alert-action"));
    EXPECT_FALSE(targeted.heard("main", "other"));
}

TEST(Events, event_names_and_targets_are_validated)
{
    // The last name is a letter, but not an ASCII one, so it is refused like the space.
    for (auto [name, valid] : std::vector<std::pair<std::string, bool>> {
             { "dir-usage:progress", true }, { "a/b_c", true }, { "", false }, { "has space", false }, { "ñ", false } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host::is_valid_event_name(name), valid);
    }
    // A bare string is short for a label target, while an object goes by its kind and needs a
    // label when that kind is AnyLabel.
    EXPECT_EQ(EventTarget::from_json("main")->label, "main");
    EXPECT_EQ(EventTarget::from_json(Json { { "kind", "AnyLabel" }, { "label", "x" } })->kind, EventTarget::Kind::AnyLabel);
    EXPECT_EQ(EventTarget::from_json(Json { { "kind", "Any" } })->kind, EventTarget::Kind::Any);
    EXPECT_FALSE(EventTarget::from_json(Json { { "kind", "AnyLabel" } }));
    EXPECT_FALSE(EventTarget::from_json(42));
}
