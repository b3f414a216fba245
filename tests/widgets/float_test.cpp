#include "../commands/recorded_call.h"
#include "../support/log_capture.h"
#include "../windows/windows_fixture.h"
#include "base/build_flags.h"
#include "context/app_context.h"
#include "widgets/float.h"
#include "widgets/overlay.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::RecordedCall;
using windows::MonitorRect;
using windows::testing::monitor;

class Floats : public windows::testing::WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        app->events().listen_native(widgets::FLOAT_CHANGED_EVENT, [this](const std::string&, const Json& payload) {
            std::lock_guard lock(changes_lock);
            changes.push_back(payload);
        });
    }

    void TearDown() override
    {
        base::EXIT_SEALED.store(false);
        WindowsTest::TearDown();
    }

    Answer call(const std::string& name, Json args = Json::object(), const std::string& from = "main")
    {
        RecordedCall recorded(name, std::move(args), app.get());
        recorded.message.window_label = from;
        EXPECT_TRUE(cmd::invoke_handler(recorded.message)) << name;
        auto answer = recorded.wait();
        settle();
        return answer;
    }

    Answer open(Json extra = Json::object())
    {
        Json args = { { "moduleId", "countdown" }, { "payload", { { "target", 1 } } } };
        args.update(extra);
        return call("open_float", std::move(args));
    }

    std::vector<std::string> labels()
    {
        std::vector<std::string> found;
        for (const auto& record : call("float_list").value)
            found.push_back(record["label"]);
        return found;
    }

    size_t change_count()
    {
        std::lock_guard lock(changes_lock);
        return changes.size();
    }

    std::mutex changes_lock;
    std::vector<Json> changes;
};

widgets::FloatRecord record(std::string label, std::string corner = "tr")
{
    widgets::FloatRecord each;
    each.label = std::move(label);
    each.corner = std::move(corner);
    return each;
}

TEST(FloatRegistry, holds_four_in_byte_order_and_counts_each_corner)
{
    widgets::FloatRegistry registry;
    EXPECT_EQ(registry.insert(record("float-countdown:a")), 0u);
    EXPECT_EQ(registry.insert(record("float-countdown:2", "bl")), 0u);
    EXPECT_EQ(registry.insert(record("float-countdown:10")), 1u);
    // The same label again replaces and does not count itself.
    EXPECT_EQ(registry.insert(record("float-countdown:10")), 1u);
    EXPECT_EQ(registry.insert(record("float-countdown:b", "bl")), 1u);
    auto fifth = registry.insert(record("float-countdown:c"));
    ASSERT_FALSE(fifth.has_value());
    EXPECT_EQ(fifth.error(), "ya hay 4 ventanitas flotantes abiertas y el máximo es 4 — cerrá una");
    // At the limit even a registered label is refused.
    EXPECT_FALSE(registry.insert(record("float-countdown:a")).has_value());

    std::vector<std::string> order;
    for (const auto& each : registry.snapshot())
        order.push_back(each.label);
    EXPECT_EQ(order, (std::vector<std::string> { "float-countdown:10", "float-countdown:2", "float-countdown:a", "float-countdown:b" }));
    EXPECT_FALSE(registry.update_record("float-countdown:zz", record("float-countdown:zz")));
    EXPECT_EQ(registry.count(), 4u);
    EXPECT_TRUE(registry.remove("float-countdown:2").has_value());
    EXPECT_FALSE(registry.remove("float-countdown:2").has_value());
}

TEST(FloatRegistry, automatic_ids_count_in_base_36)
{
    for (auto [value, text] :
        std::vector<std::pair<uint64_t, std::string>> { { 0, "0" }, { 1, "1" }, { 10, "a" }, { 35, "z" }, { 36, "10" }, { 37, "11" } })
        EXPECT_EQ(widgets::base36(value), text) << value;
    widgets::FloatRegistry registry;
    EXPECT_EQ(registry.next_id(), "1");
    EXPECT_EQ(registry.next_id(), "2");
}

TEST(FitRememberedPosition, keeps_what_shows_enough_and_clamps_the_rest_into_the_primary)
{
    std::vector<MonitorRect> monitors { { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 1024 } };
    struct Case {
        host::LogicalPosition asked;
        host::LogicalSize size;
        host::LogicalPosition used;
    };
    for (const auto& each : std::vector<Case> {
             { { 100, 100 }, { 220, 120 }, { 100, 100 } },
             // 48 px of a 240 px note on the secondary monitor is enough.
             { { 3152, 200 }, { 240, 220 }, { 3152, 200 } },
             // 40 px is not: into the primary.
             { { 3160, 200 }, { 240, 220 }, { 1680, 200 } },
             { { -5000, -5000 }, { 220, 120 }, { 0, 0 } },
             // Wider than the primary: its left edge.
             { { 9000, 50 }, { 2000, 120 }, { 0, 50 } },
             // A window smaller than 48 needs only itself on screen.
             { { 1900, 10 }, { 20, 20 }, { 1900, 10 } },
         }) {
        auto used = widgets::fit_remembered_position(each.asked, each.size, monitors);
        EXPECT_EQ(used.x, each.used.x) << each.asked.x;
        EXPECT_EQ(used.y, each.used.y) << each.asked.y;
    }
    auto kept = widgets::fit_remembered_position({ -9000, 7 }, { 220, 120 }, {});
    EXPECT_EQ(kept.x, -9000);
}

TEST_F(Floats, arguments_are_checked_in_order)
{
    std::string big(4096 - 2, 'x');
    struct Case {
        Json args;
        std::string error;
    };
    for (const auto& each : std::vector<Case> {
             { { { "moduleId", "Count_down" } }, "module_id inválido: \"Count_down\" (minúsculas, dígitos y `-`, hasta 64)" },
             { { { "moduleId", "" } }, "module_id inválido: \"\" (minúsculas, dígitos y `-`, hasta 64)" },
             { { { "moduleId", std::string(65, 'a') } },
                 "module_id inválido: \"" + std::string(65, 'a') + "\" (minúsculas, dígitos y `-`, hasta 64)" },
             { { { "payload", std::string(4096 - 1, 'x') } }, "el payload del float pesa 4097 bytes y el techo es 4096" },
             { { { "id", "a-1" } }, "id de float inválido: \"a-1\"" },
             { { { "id", std::string(33, 'a') } }, "id de float inválido: \"" + std::string(33, 'a') + "\"" },
         }) {
        EXPECT_EQ(open(each.args), failed(each.error)) << each.args.dump();
    }
    EXPECT_TRUE(labels().empty());
    EXPECT_EQ(change_count(), 0u);

    // The limits themselves pass: 4096 bytes, 64 and 32 characters, a null payload.
    EXPECT_TRUE(open({ { "moduleId", std::string(64, 'm') }, { "payload", big }, { "id", std::string(32, '9') } }).ok);
    auto nothing = open({ { "payload", nullptr } });
    ASSERT_TRUE(nothing.ok);
    EXPECT_TRUE(nothing.value["payload"].is_null());
    auto missing = call("open_float", { { "moduleId", "countdown" } });
    EXPECT_EQ(missing, failed(cmd::testing::missing_key("payload", "open_float")));
}

TEST_F(Floats, opening_registers_places_in_the_corner_and_tells_every_window)
{
    auto first = open({ { "corner", "TR" }, { "width", 100 }, { "height", 50 } });
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value, Json::parse(R"({"label":"float-countdown:1","moduleId":"countdown","id":"1","payload":{"target":1},"corner":"tr",
            "width":140.0,"height":80.0,"title":"countdown","x":null,"y":null})"));
    auto window = app->window("float-countdown:1");
    ASSERT_TRUE(window);
    auto state = window->snapshot();
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.always_on_top);
    EXPECT_TRUE(state.skip_taskbar);
    EXPECT_FALSE(state.decorations);
    // Top right of the 1920 × 1080 work area, 12 px in.
    EXPECT_EQ(state.outer_position, (host::PhysicalPosition { 1920 - 140 - 12, 12 }));
    EXPECT_EQ(change_count(), 1u);

    // A second one in the same corner stacks below the first; the next id is "2".
    auto second = open({ { "width", 900 }, { "height", 50 } });
    EXPECT_EQ(second.value["label"], "float-countdown:2");
    EXPECT_EQ(second.value["width"], 640.0);
    EXPECT_EQ(app->window("float-countdown:2")->outer_position(), (host::PhysicalPosition { 1920 - 640 - 12, 12 + 80 + 8 }));
    EXPECT_EQ(labels(), (std::vector<std::string> { "float-countdown:1", "float-countdown:2" }));
}

TEST_F(Floats, a_remembered_position_is_used_or_clamped_and_a_half_one_is_ignored)
{
    auto kept = open({ { "id", "1" }, { "x", 300 }, { "y", 400 }, { "restore", true } });
    EXPECT_EQ(kept.value["x"], 300.0);
    auto window = app->window("float-countdown:1");
    EXPECT_EQ(window->outer_position(), (host::PhysicalPosition { 300, 400 }));
    EXPECT_FALSE(window->is_focused());

    open({ { "id", "2" }, { "x", -4000 }, { "y", 5000 } });
    EXPECT_EQ(app->window("float-countdown:2")->outer_position(), (host::PhysicalPosition { 0, 1080 - 120 }));

    auto half = open({ { "id", "3" }, { "corner", "bl" }, { "x", 10 } });
    EXPECT_TRUE(half.value["x"].is_null());
    EXPECT_EQ(app->window("float-countdown:3")->outer_position(), (host::PhysicalPosition { 12, 1080 - 120 - 12 }));
}

TEST_F(Floats, an_open_float_comes_back_unchanged_and_a_fifth_is_refused)
{
    auto first = open({ { "id", "7" } });
    auto again = open({ { "id", "7" }, { "payload", "other" }, { "width", 400 }, { "corner", "bl" } });
    EXPECT_EQ(again, first);
    EXPECT_EQ(change_count(), 1u);

    for (const char* id : { "8", "9", "a" })
        ASSERT_TRUE(open({ { "id", id } }).ok);
    EXPECT_EQ(open({ { "id", "b" } }), failed("ya hay 4 ventanitas flotantes abiertas y el máximo es 4 — cerrá una"));
    EXPECT_FALSE(app->window("float-countdown:b"));
    EXPECT_TRUE(open({ { "id", "9" } }).ok);

    // A window without its record is brought back and named.
    app->state().require<widgets::FloatRegistry>("FloatRegistry").discard("float-countdown:8");
    EXPECT_EQ(open({ { "id", "8" } }), failed("float-countdown:8 está abierta y no está en el registro"));
}

TEST_F(Floats, automatic_ids_skip_labels_whose_window_exists)
{
    ASSERT_TRUE(open({ { "id", "1" } }).ok);
    EXPECT_EQ(open().value["label"], "float-countdown:2");
}

TEST_F(Floats, updates_clamp_the_size_and_keep_the_anchored_corner_in_place)
{
    build({ monitor({ 3840, 2160 }, 2.0) });
    open({ { "id", "1" }, { "corner", "bl" }, { "height", 120 } });
    auto window = app->window("float-countdown:1");
    auto before = window->outer_position();
    auto grown = call("update_float", { { "label", "float-countdown:1" }, { "height", 160 } });
    ASSERT_TRUE(grown.ok) << grown.value.dump();
    EXPECT_EQ(grown.value["height"], 160.0);
    EXPECT_EQ(window->outer_position(), (host::PhysicalPosition { before.x, before.y - 80 }));
    EXPECT_EQ(window->inner_size(), (host::PhysicalSize { 440, 320 }));

    open({ { "id", "2" }, { "corner", "tr" } });
    auto right = app->window("float-countdown:2");
    auto right_before = right->outer_position();
    call("update_float", { { "label", "float-countdown:2" }, { "width", 260 } });
    EXPECT_EQ(right->outer_position(), (host::PhysicalPosition { right_before.x - 80, right_before.y }));

    // Only a pair of coordinates is remembered; the window does not move to it.
    auto half = call("update_float", { { "label", "float-countdown:2" }, { "x", 5 } });
    EXPECT_TRUE(half.value["x"].is_null());
    auto both = call("update_float", { { "label", "float-countdown:2" }, { "x", 5 }, { "y", 6 }, { "payload", nullptr } });
    EXPECT_EQ(both.value["x"], 5.0);
    EXPECT_EQ(both.value["payload"], (Json { { "target", 1 } }));
    EXPECT_EQ(right->outer_position(), (host::PhysicalPosition { right_before.x - 80, right_before.y }));
    EXPECT_EQ(labels().size(), 2u);
}

TEST_F(Floats, update_errors)
{
    open({ { "id", "1" } });
    struct Case {
        Json args;
        std::string error;
    };
    for (const auto& each : std::vector<Case> {
             { { { "label", "panel-1" } }, "panel-1 no es la label de una ventanita flotante" },
             { { { "label", "float" } }, "float no es la label de una ventanita flotante" },
             { { { "label", "float-countdown:1" }, { "payload", std::string(4095, 'x') } },
                 "el payload del float pesa 4097 bytes y el techo es 4096" },
             { { { "label", "float-countdown:9" } }, "float-countdown:9 no está en el registro de ventanitas" },
         })
        EXPECT_EQ(call("update_float", each.args), failed(each.error)) << each.args.dump();
    EXPECT_TRUE(call("update_float", { { "label", "float-countdown:1" }, { "payload", std::string(4094, 'x') } }).ok);
    EXPECT_EQ(call("update_float", { { "label", "float-countdown:1" }, { "width", "wide" } }).ok, false);

    base::EXIT_SEALED.store(true);
    EXPECT_EQ(call("update_float", { { "label", "float-countdown:1" } }), failed("la app está cerrando"));
    EXPECT_EQ(open({ { "id", "1" } }), failed("la app está cerrando"));
    EXPECT_EQ(call("close_float", { { "label", "float-countdown:1" } }), cmd::testing::ok(false));
    EXPECT_TRUE(app->window("float-countdown:1"));
}

TEST_F(Floats, closing_goes_through_the_windows_close_request)
{
    open({ { "id", "1" } });
    open({ { "id", "2" } });
    open({ { "id", "3" } });
    size_t before = change_count();
    EXPECT_EQ(call("close_float", { { "label", "float-countdown:2" } }), cmd::testing::ok(true));
    EXPECT_FALSE(app->window("float-countdown:2"));
    EXPECT_EQ(labels(), (std::vector<std::string> { "float-countdown:1", "float-countdown:3" }));
    ASSERT_EQ(change_count(), before + 1);
    EXPECT_EQ(changes.back().size(), 2u);

    // The user's close does the same.
    app->window("float-countdown:1")->close();
    settle();
    EXPECT_EQ(labels(), (std::vector<std::string> { "float-countdown:3" }));

    // Moving a float changes nothing in the list.
    app->window("float-countdown:3")->report_moved({ 5, 5 });
    settle();
    EXPECT_EQ(change_count(), before + 2);

    for (const char* label : { "panel-1", "float", "Float-countdown:7" })
        EXPECT_EQ(call("close_float", { { "label", label } }), failed(std::string(label) + " no es la label de una ventanita flotante"));
    EXPECT_EQ(call("close_float", { { "label", "float-countdown:7" } }), cmd::testing::ok(false));
    EXPECT_EQ(change_count(), before + 2);

    // A record whose window is gone is cleaned once.
    app->state().require<widgets::FloatRegistry>("FloatRegistry").insert(record("float-countdown:7"));
    EXPECT_EQ(call("close_float", { { "label", "float-countdown:7" } }), cmd::testing::ok(true));
    EXPECT_EQ(change_count(), before + 3);
    EXPECT_EQ(call("close_float", { { "label", "float-countdown:7" } }), cmd::testing::ok(false));
}

TEST_F(Floats, teardown_destroys_floats_without_touching_their_records)
{
    open({ { "id", "1" } });
    size_t before = change_count();
    app->window("float-countdown:1")->destroy();
    settle();
    EXPECT_EQ(labels(), (std::vector<std::string> { "float-countdown:1" }));
    EXPECT_EQ(change_count(), before);
}

// Two openings of one label at once: the second finds the first's window,
// so no window is left without its record.
TEST_F(Floats, openings_of_one_label_run_one_after_the_other)
{
    for (int round = 0; round < 50; ++round) {
        std::string id = widgets::base36(static_cast<uint64_t>(round) + 100);
        widgets::FloatRequest request;
        request.module_id = "countdown";
        request.id = id;
        std::vector<tl::expected<Json, std::string>> answers(2);
        {
            std::jthread first([&] { answers[0] = widgets::open_float(*app, request); });
            std::jthread second([&] { answers[1] = widgets::open_float(*app, request); });
        }
        settle();
        std::string label = "float-countdown:" + id;
        ASSERT_TRUE(app->window(label)) << round;
        ASSERT_TRUE(app->state().require<widgets::FloatRegistry>("FloatRegistry").get(label).has_value()) << round;
        EXPECT_TRUE(answers[0].has_value() && answers[1].has_value()) << round;
        app->window(label)->close();
        settle();
    }
}

// With the program's grants, a float's page changes its own float only, and
// an overlay's page closes its own overlay only: neither reaches another
// window through the program's commands.
class ConfinedPages : public Floats {
protected:
    void SetUp() override
    {
        grants = ctx::build_grant_table();
        Floats::SetUp();
        backend->set_compositing(true);
    }
};

TEST_F(ConfinedPages, act_through_commands_on_their_own_window_only)
{
    open({ { "id", "1" } });
    open({ { "id", "2" }, { "payload", { { "target", 2 } } } });
    for (const char* id : { "dino", "snake" })
        ASSERT_EQ(call("set_widget_overlay", { { "id", id }, { "on", true } }), cmd::testing::ok(true));
    auto refused = [](std::string label) { return failed("window `" + label + "` not allowed by ACL"); };
    struct Case {
        std::string from;
        std::string command;
        Json args;
        Answer answer;
    };
    const std::vector<Case> cases = {
        { "float-countdown:1", "update_float",
            { { "label", "float-countdown:2" }, { "payload", { { "target", 9 } } }, { "x", 0 }, { "y", 0 } },
            refused("float-countdown:2") },
        { "float-countdown:1", "update_float", { { "label", "float-countdown:1" }, { "x", 5 }, { "y", 6 } }, { true, nullptr } },
        { "overlay-dino", "set_widget_overlay", { { "id", "snake" }, { "on", false } }, refused("overlay-snake") },
        { "overlay-dino", "set_widget_overlay", { { "id", "paint" }, { "on", true } }, refused("overlay-paint") },
        { "overlay-dino", "set_widget_overlay", { { "id", "dino" }, { "on", true } }, refused("overlay-dino") },
        { "overlay-dino", "set_widget_overlay", { { "id", "dino" }, { "on", false } }, cmd::testing::ok(false) },
        // The windows that host widgets reach every window.
        { "main", "update_float", { { "label", "float-countdown:2" }, { "x", 7 }, { "y", 8 } }, { true, nullptr } },
        { "main", "set_widget_overlay", { { "id", "snake" }, { "on", false } }, cmd::testing::ok(false) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.from + " " + test.command + " " + test.args.dump());
        auto answer = call(test.command, test.args, test.from);
        EXPECT_EQ(answer.ok, test.answer.ok) << answer.value.dump();
        if (!test.answer.value.is_null())
            EXPECT_EQ(answer.value, test.answer.value);
    }
    auto stored = app->state().require<widgets::FloatRegistry>("FloatRegistry").get("float-countdown:2");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->payload, (Json { { "target", 2 } }));
    EXPECT_EQ(stored->x, 7.0);
    EXPECT_FALSE(widgets::is_widget_overlay(*app, "paint"));
    EXPECT_FALSE(widgets::is_widget_overlay(*app, "dino"));
}

} // namespace
