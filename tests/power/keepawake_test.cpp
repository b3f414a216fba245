/*
 * Checks the holds that keep the machine awake, from the rules for one hold to the worker, the
 * watchers, the saved session and the platform readers. The state gets its clocks, process list,
 * mains, screens, alerts and thread starting from the environment that Fakes fills in, so its time
 * moves only when a test moves it. Turning a hold on or off brings the single system request in
 * line with all holds and publishes the owner's name; the tile's own hold also drives the tray and
 * the session file. The platform tests run real readers on temporary folders and on bus addresses
 * that lead nowhere.
 */
#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "platform/power_requests.h"
#include "platform/power_source.h"
#include "platform/screens.h"
#include "platform/sysinfo.h"
#include "power/keepawake.h"
#include "power/keepawake_session.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using power::HoldOpts;
using power::KeepAwake;
using power::KeepAwakeStatus;
using std::nullopt;

// The sources a keep-awake state sees, all under the test's hand. Spawned
// bodies are kept, not run: a test runs the ones it means to.
struct Fakes {
    // The sources sit behind shared pointers that make() copies into the environment, so a change
    // made here after make() is seen by the state.
    std::shared_ptr<std::atomic<int64_t>> elapsed_ms = std::make_shared<std::atomic<int64_t>>(0);
    // Separate from elapsed_ms, and advance() does not move it. A test that wants a saved deadline
    // to come nearer sets this clock itself.
    std::shared_ptr<std::atomic<uint64_t>> wall_ms = std::make_shared<std::atomic<uint64_t>>(1'700'000'000'000);
    // Guards `processes` and `events` inside the environment's functions, which may run on another
    // thread than the test's.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    // The inner optional is the answer: nullopt means that the list could not be read, which is
    // not the same as a list without processes. The mixed case of the second name puts case-blind
    // matching to use.
    std::shared_ptr<std::optional<std::vector<std::string>>> processes
        = std::make_shared<std::optional<std::vector<std::string>>>(std::vector<std::string> { "bash", "Notepad.EXE" });
    std::shared_ptr<std::atomic<platform::LineStatus>> line
        = std::make_shared<std::atomic<platform::LineStatus>>(platform::LineStatus::Online);
    std::shared_ptr<platform::RecordedPowerRequests> requests = std::make_shared<platform::RecordedPowerRequests>();
    std::shared_ptr<platform::RecordedScreenControl> screens = std::make_shared<platform::RecordedScreenControl>();
    // In place of `screens` when set.
    std::shared_ptr<platform::ScreenControl> other_screens;
    std::shared_ptr<std::vector<std::function<void()>>> spawned = std::make_shared<std::vector<std::function<void()>>>();
    // One entry for each publication, holding the owner's name.
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> tooltips = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> alerts = std::make_shared<std::vector<std::string>>();
    // As long as this is nullopt the state gets no path for its session file; a test about the
    // session sets it.
    std::shared_ptr<std::optional<std::filesystem::path>> session = std::make_shared<std::optional<std::filesystem::path>>();

    // Builds a new state on these sources. `start` is both the state's origin and the base of the
    // fake clock, so deadlines read as milliseconds from 0: a hold of 600 s ends at 600'000.
    std::shared_ptr<KeepAwake> make(std::function<bool(uint64_t, uint64_t)> wait = {}) const
    {
        auto start = std::chrono::steady_clock::now();
        auto state = std::make_shared<KeepAwake>(start);
        power::KeepAwakeEnv env;
        env.monotonic = [start, elapsed = elapsed_ms] { return start + std::chrono::milliseconds(elapsed->load()); };
        env.now_ms = [wall = wall_ms] { return wall->load(); };
        env.list_processes = [lock = lock, processes = processes] {
            std::lock_guard guard(*lock);
            return *processes;
        };
        env.line_status = [line = line] { return line->load(); };
        env.requests = requests;
        // Chosen when make() runs, so `other_screens` has to be set before it.
        env.screens = other_screens ? other_screens : screens;
        env.session_path = [session = session] { return *session; };
        env.emit_changed = [lock = lock, events = events](const std::string& owner) {
            std::lock_guard guard(*lock);
            events->push_back(owner);
        };
        env.set_tooltip = [tooltips = tooltips](const std::string& text) -> tl::expected<void, std::string> {
            tooltips->push_back(text);
            return {};
        };
        env.show_alert = [alerts = alerts](const alerts::AlertItem& item) { alerts->push_back("show " + item.id + " " + item.body); };
        env.dismiss_alert = [alerts = alerts](std::string_view id, std::string_view reason) {
            alerts->push_back("dismiss " + std::string(id) + " " + std::string(reason));
        };
        // Weakly: a kept body holds the state, which holds this function.
        env.spawn = [spawned = std::weak_ptr(spawned)](std::function<void()> body) {
            // The answer is true either way, so the state goes on as if the thread had started. A
            // body that comes after the list is gone is dropped.
            if (auto kept = spawned.lock())
                kept->push_back(std::move(body));
            return true;
        };
        env.wait = std::move(wait);
        state->set_env(std::move(env));
        return state;
    }
    void advance(int64_t ms) const { *elapsed_ms += ms; }
};

// Starts from default options, so a case names only the fields it is about.
HoldOpts opts_with(auto change)
{
    HoldOpts opts;
    change(opts);
    return opts;
}

TEST(KeepAwakeHolds, owner_rules)
{
    EXPECT_EQ(power::validate_owner("  keepawake \t"), "keepawake");
    EXPECT_EQ(power::validate_owner(" \u00a0 ").error(), "keep_awake: el dueño no puede ser vacío");
    // Counted in characters, trimmed first.
    std::string longest;
    // Each ñ takes two bytes, so the longest owner has 512 bytes for its 256 characters and still
    // passes.
    for (size_t index = 0; index < power::MAX_OWNER_CHARS; ++index)
        longest += "ñ";
    EXPECT_EQ(power::validate_owner(" " + longest + " "), longest);
    EXPECT_EQ(power::validate_owner(std::string(1024 * 1024, 'a')).error(), "keep_awake: el dueño pasa de 256 caracteres");
    struct Case {
        const char* running;
        const char* wanted;
        bool matches;
    };
    // The wanted name may leave out ".exe", and case is ignored beyond ASCII too. The whole name
    // has to match, so "note" does not find notepad.exe, and ".exe" alone leaves no name to look
    // for.
    for (const auto& test : std::vector<Case> {
             { "notepad.exe", "notepad", true },
             { "notepad.exe", " NOTEPAD.EXE ", true },
             { "Notepad.EXE", "notepad", true },
             { "notepad.exe", "note", false },
             { "anything", ".exe", false },
             { "ÉCRAN", "écran", true },
         }) {
        SCOPED_TRACE(std::string(test.running) + " / " + test.wanted);
        EXPECT_EQ(power::process_name_matches(test.running, test.wanted), test.matches);
    }
}

TEST(KeepAwakeHolds, bad_holds_are_refused_and_change_nothing)
{
    struct Case {
        const char* name;
        std::string owner;
        std::optional<std::string> process;
        bool list_fails;
        std::string error;
    };
    // One character over the limit of 64.
    const std::string sixty_five(65, 'a');
    // The message shows the process name trimmed but in the caller's spelling, so "  Ghost " is
    // reported as «Ghost».
    const std::vector<Case> cases = {
        { "blank owner", "   ", nullopt, false, "keep_awake: el dueño no puede ser vacío" },
        { "overlong process", "x", sixty_five, false, "keep_awake: el nombre del proceso pasa de 64 caracteres" },
        { "process list unavailable", "x", "bash", true, "keep_awake: no pude listar los procesos" },
        { "process not running", "x", "  Ghost ", false, "keep_awake: no hay ningún proceso «Ghost» corriendo" },
        { "only the extension", "x", ".exe", false, "keep_awake: no hay ningún proceso «.exe» corriendo" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Fakes fakes;
        if (test.list_fails)
            *fakes.processes = nullopt;
        auto state = fakes.make();
        auto opts = opts_with([&](HoldOpts& o) { o.while_process = test.process; });
        // A refusal has to come before the hold is stored, which is why the table, the
        // publications and the system requests are all looked at afterwards.
        auto result = power::keep_awake_on(*state, test.owner, 60, nullopt, opts);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), test.error);
        EXPECT_TRUE(state->holds.empty());
        EXPECT_TRUE(fakes.events->empty()) << "a refused hold is not published";
        EXPECT_TRUE(fakes.requests->taken().empty());
    }
}

TEST(KeepAwakeHolds, sixty_four_characters_of_any_width_pass_the_length_check)
{
    Fakes fakes;
    std::string wide;
    // é takes two bytes, so this name has 128 of them; a limit counted in bytes would refuse it.
    for (int i = 0; i < 64; ++i)
        wide += "é";
    // The name has to be among the running processes, or the hold would be refused for that reason
    // and the length check would not show.
    fakes.processes->value().push_back(wide);
    auto state = fakes.make();
    EXPECT_TRUE(power::keep_awake_on(*state, "x", nullopt, nullopt, opts_with([&](HoldOpts& o) { o.while_process = wide; })));
}

TEST(KeepAwakeHolds, status_follows_the_stored_hold)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> seconds;
        std::optional<uint64_t> screens;
        std::optional<HoldOpts> opts;
        bool on_battery;
        int64_t later_ms;
        // nullopt stands for no hold at all, while a default KeepAwakeStatus is a hold without
        // deadline or options.
        std::optional<KeepAwakeStatus> status;
    };
    auto ac_only = opts_with([](HoldOpts& o) { o.ac_only = true; });
    auto blank_process = opts_with([](HoldOpts& o) { o.while_process = "   "; });
    // For "timed", 90 s are 90'000 ms, of which 1'500 have passed, so 88'500 are left. Screens are
    // given in minutes, 240 at most. A hold of 10 s is gone at 10'000 ms exactly, not one later.
    // UINT64_MAX seconds do not fit in milliseconds, so that deadline stays at the largest value
    // and does not wrap round to an early one.
    const std::vector<Case> cases = {
        { "until released", nullopt, nullopt, nullopt, false, 0, KeepAwakeStatus {} },
        { "seconds 0 is until released", 0, 0, nullopt, false, 0, KeepAwakeStatus {} },
        { "timed", 90, 5, nullopt, false, 1500, KeepAwakeStatus { 88'500, 5, false, nullopt, nullopt } },
        { "screens capped at 240", nullopt, 100000, nullopt, false, 0, KeepAwakeStatus { nullopt, 240, false, nullopt, nullopt } },
        { "expired at its deadline", 10, nullopt, nullopt, false, 10'000, nullopt },
        { "paused on battery", 60, nullopt, ac_only, true, 0, KeepAwakeStatus { 60'000, nullopt, true, nullopt, ac_only } },
        { "blank process is no option", nullopt, nullopt, blank_process, false, 0, KeepAwakeStatus {} },
        { "saturating deadline", UINT64_MAX, nullopt, nullopt, false, 0, KeepAwakeStatus { UINT64_MAX, nullopt, false, nullopt, nullopt } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Fakes fakes;
        if (test.on_battery)
            fakes.line->store(platform::LineStatus::Offline);
        auto state = fakes.make();
        // Turned on with blanks around the owner and asked for without them: the trimmed name is
        // the key.
        ASSERT_TRUE(power::keep_awake_on(*state, " tile ", test.seconds, test.screens, test.opts));
        fakes.advance(test.later_ms);
        auto status = power::keep_awake_status(*state, "tile");
        // The result has two layers: the outer one says whether the question could be answered,
        // the inner one whether there is a hold.
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, test.status);
        // The one publication comes from turning the hold on; neither the passing deadline nor the
        // reading of the status adds another.
        EXPECT_EQ(*fakes.events, std::vector<std::string> { "tile" });
    }
}

TEST(KeepAwakeHolds, replacing_a_hold_drops_what_it_leaves_out)
{
    Fakes fakes;
    auto state = fakes.make();
    ASSERT_TRUE(power::keep_awake_on(*state, "a", 60, 10, opts_with([](HoldOpts& o) { o.remember = true; })));
    // A second on for the same owner replaces the hold and merges nothing. HoldOpts {} asks for
    // nothing special, so no entry is kept for it in `options`.
    ASSERT_TRUE(power::keep_awake_on(*state, "a", nullopt, nullopt, HoldOpts {}));
    EXPECT_EQ(power::keep_awake_status(*state, "a").value(), KeepAwakeStatus {});
    EXPECT_TRUE(state->screens_idle.empty());
    EXPECT_TRUE(state->options.empty());
}

// The worker's request for a set of holds, step by step: which request
// the system is asked for, and the log line of each change.
TEST(KeepAwakeHolds, one_request_follows_the_overlapping_holds)
{
    Fakes fakes;
    auto state = fakes.make();
    struct Step {
        const char* name;
        std::function<void()> act;
        power::WorkerSlot slot;
        // The whole list of requests so far, so a step that asks the system for nothing new
        // repeats the list of the step before.
        std::vector<std::string> taken;
    };
    using power::WorkerMode;
    // Each step starts from the state the one before left, so their order matters. The system is
    // asked again only when mode, deadline or display changes. The latest deadline rules, so 60 s
    // beside 600 s changes nothing; one hold without a deadline makes the request unlimited; and
    // the display is kept on until every hold has set a limit for the screens.
    const std::vector<Step> steps = {
        { "a timed hold", [&] { ASSERT_TRUE(power::keep_awake_on(*state, "timer", 600, nullopt, nullopt)); },
            { WorkerMode::Until, 600'000, true }, { "system+display" } },
        { "an earlier deadline changes nothing", [&] { ASSERT_TRUE(power::keep_awake_on(*state, "short", 60, nullopt, nullopt)); },
            { WorkerMode::Until, 600'000, true }, { "system+display" } },
        { "an unlimited hold wins", [&] { ASSERT_TRUE(power::keep_awake_on(*state, "tile", nullopt, nullopt, nullopt)); },
            { WorkerMode::Unlimited, 0, true }, { "system+display", "system+display" } },
        { "released, back to the latest deadline", [&] { ASSERT_TRUE(power::keep_awake_off(*state, "tile")); },
            { WorkerMode::Until, 600'000, true }, { "system+display", "system+display", "system+display" } },
        { "screens may sleep when every hold says so",
            [&] {
                // "short" set no screens limit, so the display would have to stay on for as long
                // as it is held.
                ASSERT_TRUE(power::keep_awake_off(*state, "short"));
                ASSERT_TRUE(power::keep_awake_on(*state, "timer", 600, 5, nullopt));
            },
            { WorkerMode::Until, 600'000, false }, { "system+display", "system+display", "system+display", "system" } },
        { "the last release stops the worker", [&] { ASSERT_TRUE(power::keep_awake_off(*state, "timer")); }, { WorkerMode::Off, 0, false },
            { "system+display", "system+display", "system+display", "system" } },
        { "releasing an owner without a hold", [&] { ASSERT_TRUE(power::keep_awake_off(*state, "nobody")); }, { WorkerMode::Off, 0, false },
            { "system+display", "system+display", "system+display", "system" } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(state->worker.mode, step.slot.mode);
        // The deadline means something only in Until, and the display only while a request is
        // wanted, so the other fields of the slot are not compared.
        if (step.slot.mode == WorkerMode::Until) {
            EXPECT_EQ(state->worker.until_ms, step.slot.until_ms);
        }
        if (step.slot.mode != WorkerMode::Off) {
            EXPECT_EQ(state->worker.display, step.slot.display);
        }
        EXPECT_EQ(fakes.requests->taken(), step.taken);
    }
    EXPECT_EQ(fakes.events->back(), "nobody") << "a release without a hold still publishes";
    // Every retired worker drops its request as soon as it runs.
    for (auto& body : *fakes.spawned)
        body();
    // The bodies were only kept during the steps. The count comes back to 0 only if each retired
    // worker lets go of its own request, and not just the last one.
    EXPECT_EQ(fakes.requests->held(), 0);
}

TEST(KeepAwakeHolds, a_system_with_no_way_to_stay_awake_shows_in_the_status_and_the_log)
{
    Fakes fakes;
    auto state = fakes.make();
    // This reason has to reach the log word for word, behind the state's own beginning of the
    // line.
    fakes.requests->refuse("ni logind (sin bus) ni org.freedesktop.ScreenSaver (sin bus) aceptan el pedido");
    test_support::LogCapture log;
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", nullopt, nullopt, nullopt));
    // The on succeeded although the system refused: the hold is stored, and `unavailable` says
    // that it has no effect for now.
    auto status = power::keep_awake_status(*state, "keepawake").value();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->unavailable);
    EXPECT_EQ(base::to_json(*status)["unavailable"], true);

    // Once the system takes a request again, the next one is held.
    fakes.requests->refuse(std::nullopt);
    // Turning the hold on again makes the state ask the system once more, and a request that is
    // granted clears the flag.
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", 60, nullopt, nullopt));
    EXPECT_FALSE(power::keep_awake_status(*state, "keepawake").value()->unavailable);
    EXPECT_TRUE(log.contains("keep-awake: el sistema no ofrece cómo mantenerse despierto: ni logind (sin bus) ni "
                             "org.freedesktop.ScreenSaver (sin bus) aceptan el pedido"));
}

TEST(KeepAwakePlatform, without_logind_or_a_screensaver_service_nothing_is_held)
{
    // Buses that are not there: the system offers nothing to hold.
    auto requests = platform::make_logind_power_requests("unix:path=/nonexistent/system", "unix:path=/nonexistent/session");
    // With the display or without it, both services are tried and both reasons are in the error.
    // The text inside the brackets comes from the bus and is left open.
    for (bool display : { false, true }) {
        SCOPED_TRACE(display);
        auto held = requests->hold(display, "Mantener despierta");
        ASSERT_FALSE(held);
        EXPECT_TRUE(held.error().starts_with("ni logind (")) << held.error();
        EXPECT_NE(held.error().find(") ni org.freedesktop.ScreenSaver ("), std::string::npos) << held.error();
    }
}

TEST(KeepAwakeHolds, apply_plans_and_log_lines)
{
    using power::WorkerMode;
    using Action = power::ApplyPlan::Action;
    struct Case {
        const char* name;
        // What is running before the plan is made; an empty slot means nothing is.
        power::WorkerSlot slot;
        power::HoldTable holds;
        power::ScreensTable screens;
        power::OptionsTable options;
        bool battery;
        Action action;
        std::string line;
    };
    HoldOpts ac_only;
    ac_only.ac_only = true;
    // Time left is rounded up, so 1001 ms read as 2s. Owners are listed by name, and a paused one
    // is marked and still counted, though it asks for nothing. Start also covers replacing a
    // running request, as when the display has to come on. Where nothing changes, as with the same
    // request again or a pause with nothing running, the line stays empty.
    const std::vector<Case> cases = {
        { "nothing to nothing", {}, {}, {}, {}, false, Action::Nothing, "" },
        { "unlimited", {}, { { "b", nullopt }, { "a", 5000 } }, {}, {}, false, Action::Start, "keep-awake: dueños=2 [a, b] → sin plazo" },
        { "until, rounded up", {}, { { "a", 1001 } }, { { "a", 3 } }, {}, false, Action::Start,
            "keep-awake: dueños=1 [a] → 2s · SIN pantalla" },
        { "same request again", { WorkerMode::Until, 1001, true }, { { "a", 1001 } }, {}, {}, false, Action::Nothing, "" },
        { "paused on battery", { WorkerMode::Unlimited, 0, true }, { { "a", nullopt } }, {}, { { "a", ac_only } }, true, Action::Stop,
            "keep-awake: dueños=1 [a (en pausa)] → abajo" },
        { "paused with nothing running", {}, { { "a", nullopt } }, {}, { { "a", ac_only } }, true, Action::Nothing, "" },
        { "display turns on", { WorkerMode::Unlimited, 0, false }, { { "a", nullopt } }, {}, {}, false, Action::Start,
            "keep-awake: dueños=1 [a] → sin plazo" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The last argument is the current time in milliseconds; at 0, the deadlines in the cases
        // are also the time left.
        auto plan = power::plan_apply(test.slot, test.holds, test.screens, test.options, test.battery, 0);
        EXPECT_EQ(plan.action, test.action);
        EXPECT_EQ(plan.log_line, test.line);
    }
}

TEST(KeepAwakeHolds, expired_holds_count_as_absent_until_the_next_apply_removes_them)
{
    Fakes fakes;
    auto state = fakes.make();
    ASSERT_TRUE(power::keep_awake_on(*state, "a", 10, 1, opts_with([](HoldOpts& o) { o.remember = true; })));
    EXPECT_TRUE(power::keep_awake_hold_count(*state));
    // The limit was given as 1 minute and comes out in seconds.
    EXPECT_EQ(power::screens_threshold(*state), 60u);
    fakes.advance(10'000);
    // Readers pass over an expired hold without erasing it. apply_holds does that, and clears the
    // entries of the same owner in screens_idle and options, so the three tables stay in step.
    EXPECT_FALSE(power::keep_awake_hold_count(*state));
    EXPECT_EQ(power::screens_threshold(*state), nullopt);
    EXPECT_EQ(power::keep_awake_status(*state, "a").value(), nullopt);
    EXPECT_EQ(state->holds.size(), 1u) << "still in the table";
    ASSERT_TRUE(power::apply_holds(*state));
    EXPECT_TRUE(state->holds.empty());
    EXPECT_TRUE(state->screens_idle.empty());
    EXPECT_TRUE(state->options.empty());
    EXPECT_EQ(state->worker.mode, power::WorkerMode::Off);
}

TEST(KeepAwakeHolds, tray_indicator_is_painted_when_it_changes)
{
    Fakes fakes;
    auto state = fakes.make();
    auto marked = opts_with([](HoldOpts& o) { o.tray_indicator = true; });
    ASSERT_TRUE(power::keep_awake_on(*state, "other", nullopt, nullopt, marked));
    EXPECT_TRUE(fakes.tooltips->empty()) << "only the tile's own hold marks the tray";
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", nullopt, nullopt, marked));
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", 60, nullopt, marked));
    // The second hold of the tile changes the deadline but not the mark, so the text would be the
    // same and is not painted again.
    ASSERT_EQ(fakes.tooltips->size(), 1u);
    // The mark is added to the plain title and does not take its place.
    EXPECT_NE(fakes.tooltips->front().find("Quorvantel Trovane"), std::string::npos);
    EXPECT_NE(fakes.tooltips->front(), "Quorvantel Trovane");
    // Replacing the hold without options drops the mark, and the plain title comes back.
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", nullopt, nullopt, nullopt));
    EXPECT_EQ(fakes.tooltips->back(), "Quorvantel Trovane");
}

TEST(KeepAwakeConditions, window_holds_go_with_their_window)
{
    Fakes fakes;
    auto state = fakes.make();
    // What follows the last @ is the window, compared whole: a@b@widget-3 belongs to widget-3,
    // while y@widget-30 and the plain owner do not.
    ASSERT_TRUE(power::keep_awake_on(*state, "timer@widget-3", nullopt, nullopt, nullopt));
    ASSERT_TRUE(power::keep_awake_on(*state, "x@widget-3", 1, nullopt, nullopt));
    ASSERT_TRUE(power::keep_awake_on(*state, "a@b@widget-3", nullopt, nullopt, nullopt));
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", nullopt, nullopt, nullopt));
    ASSERT_TRUE(power::keep_awake_on(*state, "y@widget-30", nullopt, nullopt, nullopt));
    // The hold of 1 s is past its deadline now but still in the table, so closing the window has
    // to remove and publish it with the others.
    fakes.advance(5000);
    // Forgets the publications of the ons above, so that the rest of the test sees only those of
    // the closing windows.
    fakes.events->clear();
    power::rearm_after_close(*state, "other");
    EXPECT_TRUE(fakes.events->empty());
    power::rearm_after_close(*state, "widget-3");
    EXPECT_EQ(*fakes.events, (std::vector<std::string> { "a@b@widget-3", "timer@widget-3", "x@widget-3" }));
    // Left are "keepawake", which has no window, and y@widget-30.
    EXPECT_EQ(state->holds.size(), 2u);
    EXPECT_TRUE(state->holds.contains("keepawake"));
}

TEST(KeepAwakeConditions, checks_release_ended_programs_and_pause_on_battery)
{
    auto watch = opts_with([](HoldOpts& o) { o.while_process = "notepad"; });
    auto ac_only = opts_with([](HoldOpts& o) { o.ac_only = true; });
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, HoldOpts>> holds;
        std::optional<std::vector<std::string>> running;
        platform::LineStatus line;
        // nullopt means that no hold has a condition to check. A list without owners means that
        // the conditions were looked at and nothing changed.
        std::optional<std::vector<std::string>> changed;
        size_t holds_left;
    };
    // An ended program releases its holds, and their owners are reported in order of name. Loss of
    // mains only pauses an ac_only hold, so "a" is reported while both holds stay. A process list
    // or a mains state that cannot be read changes nothing, so a failed reading never ends a hold.
    const std::vector<Case> cases = {
        { "nothing to watch", { { "a", HoldOpts {} } }, std::vector<std::string> {}, platform::LineStatus::Online, nullopt, 1 },
        { "program still runs", { { "a", watch } }, std::vector<std::string> { "NOTEPAD.exe" }, platform::LineStatus::Online,
            std::vector<std::string> {}, 1 },
        { "program ended", { { "b", watch }, { "a", watch } }, std::vector<std::string> { "bash" }, platform::LineStatus::Online,
            std::vector<std::string> { "a", "b" }, 0 },
        { "no process list: nothing released", { { "a", watch } }, nullopt, platform::LineStatus::Online, std::vector<std::string> {}, 1 },
        { "unplugged", { { "a", ac_only }, { "b", HoldOpts {} } }, std::vector<std::string> {}, platform::LineStatus::Offline,
            std::vector<std::string> { "a" }, 2 },
        { "mains unknown counts as mains", { { "a", ac_only } }, std::vector<std::string> {}, platform::LineStatus::Unknown,
            std::vector<std::string> {}, 1 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Fakes fakes;
        auto state = fakes.make();
        // The holds are made while the fakes still show the program running, because an on for a
        // program that is not running is refused. Only afterwards do the case's own processes and
        // mains take effect.
        for (const auto& [owner, opts] : test.holds)
            ASSERT_TRUE(power::keep_awake_on(*state, owner, nullopt, nullopt, opts));
        *fakes.processes = test.running;
        fakes.line->store(test.line);
        EXPECT_EQ(power::check_conditions(*state), test.changed);
        EXPECT_EQ(state->holds.size(), test.holds_left);
    }
}

TEST(KeepAwakeConditions, a_changed_watcher_rearms_and_publishes_once)
{
    Fakes fakes;
    // Each wait returns at once with true, which means carry on, so the watcher comes to its check
    // without any time passing.
    auto state = fakes.make([](uint64_t, uint64_t) { return true; });
    auto watch = opts_with([](HoldOpts& o) { o.while_process = "notepad"; });
    ASSERT_TRUE(power::keep_awake_on(*state, "a", nullopt, nullopt, watch));
    // The generation tells watchers apart: arming a new one raises it, and a watcher started with
    // an older number knows that it is retired.
    EXPECT_EQ(state->watch_gen, 1u);
    ASSERT_EQ(fakes.spawned->size(), 2u) << "the worker and the condition watcher";
    fakes.processes->value() = { "bash" };
    fakes.events->clear();
    // Runs the watcher's work on the test's own thread with the current generation; the spawned
    // copy stays unrun.
    power::rearm_on_condition_change(*state, state->watch_gen);
    // The hold is released and the request stopped in one go, yet the owner is published only
    // once.
    EXPECT_EQ(*fakes.events, std::vector<std::string> { "a" });
    EXPECT_TRUE(state->holds.empty());
    EXPECT_EQ(state->watch_gen, 2u) << "it retired itself";
    EXPECT_EQ(state->worker.mode, power::WorkerMode::Off);
}

// The screens watcher driven through its waits: each wait moves the fake
// clock and may bring input.
struct ScreensRun {
    Fakes fakes;
    std::shared_ptr<KeepAwake> state;
    // Time since the last input. It grows with every wait, as if nobody touched the machine, and
    // on_wait can put it back to 0 to act as input.
    uint64_t idle_ms = 0;
    int waits = 0;
    // Called after the clock and idle_ms have moved but before the screens are told the new idle
    // time, so a change made here counts for the same wait.
    std::function<void(int wait, uint64_t seconds)> on_wait;

    ScreensRun()
    {
        // The function keeps `this`, so a ScreensRun has to stay where it was built; a copy would
        // share a state that still calls the first one.
        state = fakes.make([this](uint64_t, uint64_t seconds) {
            ++waits;
            idle_ms += seconds * 1000;
            fakes.advance(static_cast<int64_t>(seconds * 1000));
            if (on_wait)
                on_wait(waits, seconds);
            fakes.screens->set_idle_ms(idle_ms);
            // false tells the watcher to stop. After 200 waits it comes in any case, so a watcher
            // that misses its end cannot hang the test.
            return waits < 200;
        });
    }
};

TEST(KeepAwakeScreens, idle_past_the_threshold_warns_then_turns_the_screens_off)
{
    struct Case {
        const char* name;
        bool lock;
        bool on_battery_ac_only;
        std::vector<std::string> actions;
    };
    for (const auto& test : std::vector<Case> {
             { "plain", false, false, { "screens-off" } },
             { "locks first", true, false, { "lock", "screens-off" } },
             { "the locking hold is paused", true, true, { "screens-off" } },
         }) {
        SCOPED_TRACE(test.name);
        ScreensRun run;
        // 600'000 ms are the 10 minutes of the holds, so the limit is already reached when the
        // watch begins.
        run.idle_ms = 600'000;
        run.fakes.screens->set_idle_ms(run.idle_ms);
        ASSERT_TRUE(power::keep_awake_on(*run.state, "a", nullopt, 10, nullopt));
        auto locking = opts_with([&](HoldOpts& o) {
            o.lock_on_screens_off = test.lock;
            o.ac_only = test.on_battery_ac_only;
        });
        ASSERT_TRUE(power::keep_awake_on(*run.state, "b", nullopt, 10, locking));
        // On battery the ac_only hold "b" is paused and its wish to lock no longer counts, while
        // "a" still has the screens turned off.
        run.state->on_battery.store(test.on_battery_ac_only);
        // Stop after the screens went off: the first look while away.
        run.on_wait = [&](int, uint64_t seconds) {
            // Waits of another length belong to the warning; one of 60 s comes only once the
            // screens are off. Releasing both holds then leaves nothing to watch.
            if (seconds != 60)
                return;
            ASSERT_TRUE(power::keep_awake_off(*run.state, "a"));
            ASSERT_TRUE(power::keep_awake_off(*run.state, "b"));
        };
        power::screens_off_watch(*run.state, run.state->watch_gen);
        EXPECT_EQ(run.fakes.screens->actions(), test.actions);
        ASSERT_GE(run.fakes.alerts->size(), 2u);
        // rfind with position 0 is a test for a prefix; the rest of the entry is the warning's
        // text.
        EXPECT_EQ((*run.fakes.alerts)[0].rfind("show keepawake-screens ", 0), 0u);
        // "auto" is the reason when the warning has run its time; input or an expired hold gives
        // "done".
        EXPECT_EQ((*run.fakes.alerts)[1], "dismiss keepawake-screens auto");
        EXPECT_FALSE(run.state->warning_shown.load());
    }
}

TEST(KeepAwakeScreens, input_or_an_expired_hold_during_the_warning_keeps_the_screens_on)
{
    struct Case {
        const char* name;
        bool input;
    };
    for (const auto& test : std::vector<Case> { { "input", true }, { "hold expired", false } }) {
        SCOPED_TRACE(test.name);
        ScreensRun run;
        // 300'000 ms are the 5 minutes of the hold, so the warning is due straight away.
        run.idle_ms = 300'000;
        run.fakes.screens->set_idle_ms(run.idle_ms);
        // Without input the hold itself lasts only 5 s. The waits move the clock, so it expires
        // while the warning is still up.
        ASSERT_TRUE(power::keep_awake_on(*run.state, "a", test.input ? std::optional<uint64_t>() : 5, 5, nullopt));
        run.on_wait = [&](int wait, uint64_t) {
            // Input comes at the tenth wait, with the warning still showing. The hold goes one
            // wait later, so that the watcher has no more reason to run.
            if (wait == 10 && test.input)
                run.idle_ms = 0;
            if (wait == 11 && test.input) {
                ASSERT_TRUE(power::keep_awake_off(*run.state, "a"));
            }
        };
        power::screens_off_watch(*run.state, run.state->watch_gen);
        EXPECT_TRUE(run.fakes.screens->actions().empty());
        ASSERT_EQ(run.fakes.alerts->size(), 2u);
        EXPECT_EQ((*run.fakes.alerts)[1], "dismiss keepawake-screens done");
    }
}

TEST(KeepAwakeScreens, no_idle_measure_ends_the_watcher)
{
    ScreensRun run;
    run.fakes.screens->set_idle_ms(nullopt);
    ASSERT_TRUE(power::keep_awake_on(*run.state, "a", nullopt, 10, nullopt));
    power::screens_off_watch(*run.state, run.state->watch_gen);
    // With no idle time to compare, the watcher ends before its first wait and shows no warning.
    EXPECT_EQ(run.waits, 0);
    EXPECT_TRUE(run.fakes.alerts->empty());
}

TEST(KeepAwakeScreens, warning_body_fills_in_the_seconds)
{
    // The argument is the time of the alert and not the length of the warning. The text speaks of
    // 30 seconds, and the alert's own limit of 35 s outlasts them.
    auto item = power::screens_warning(42);
    EXPECT_EQ(item.id, "keepawake-screens");
    EXPECT_EQ(item.source, "keepawake");
    EXPECT_NE(item.body.find("30"), std::string::npos);
    EXPECT_EQ(item.body.find("{s}"), std::string::npos);
    EXPECT_EQ(item.auto_ms, 35'000u);
    EXPECT_EQ(item.at_ms, 42u);
    EXPECT_EQ(item.actions, std::vector<std::string> { "keepawake-keep-screens" });
}

TEST(KeepAwakeSession, reading_rules)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    // The five options, all written out, in the order in which an array gives them by position.
    const std::string opts = R"({"acOnly":false,"lockOnScreensOff":false,"whileProcess":null,"remember":true,"trayIndicator":false})";
    // White space, unknown keys and missing values are accepted, and so are arrays by position.
    // Refused are duplicate keys, numbers that are not plain whole ones of 64 bits (the one given
    // is 2^64, one too many), anything after the value, and a missing or null opts. That is why an
    // array of two fails: opts would be its third element. Inside opts an array may be short, but
    // six values are more than there are options.
    const std::vector<Case> cases = {
        { "written form", R"({"untilEpochMs":null,"screensIdleMin":null,"opts":)" + opts + "}", true },
        { "white space and extra keys", " \n{\"x\":1, \"untilEpochMs\": 5, \"opts\": {\"y\":2}}\t\r\n", true },
        { "array forms", R"([5, null, [true]])", true },
        { "trailing bytes", R"({"opts":{}} x)", false },
        { "duplicate key", R"({"opts":{},"opts":{}})", false },
        { "duplicate key inside opts", R"({"opts":{"acOnly":true,"acOnly":false}})", false },
        { "negative", R"({"untilEpochMs":-1,"opts":{}})", false },
        { "fraction", R"({"screensIdleMin":1.5,"opts":{}})", false },
        { "exponent", R"({"untilEpochMs":1e3,"opts":{}})", false },
        { "too large", R"({"untilEpochMs":18446744073709551616,"opts":{}})", false },
        { "no opts", R"({"untilEpochMs":5})", false },
        { "null opts", R"({"opts":null})", false },
        { "null boolean", R"({"opts":{"remember":null}})", false },
        { "six option values", R"({"opts":[false,false,null,false,false,false]})", false },
        { "array of two", R"([null, null])", false },
        { "not JSON", "\xff\xfe", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(power::parse_session(test.bytes).has_value(), test.readable);
    }
    auto empty_process = power::parse_session(R"({"opts":{"whileProcess":""}})");
    ASSERT_TRUE(empty_process);
    EXPECT_EQ(empty_process->opts.while_process, std::optional<std::string>(""));
}

TEST(KeepAwakeSession, remembered_hold_comes_back_after_a_restart)
{
    shell_test::TempFolder folder("trovane-keepawake-");
    auto file = folder.path() / "keepawake-session.json";
    Fakes fakes;
    *fakes.session = file;
    auto state = fakes.make();
    auto remembered = opts_with([](HoldOpts& o) {
        o.remember = true;
        o.ac_only = true;
    });
    // The saved deadline is a point on the wall clock: 1'700'000'000'000 ms plus 7200 s is
    // 1'700'007'200'000. Stored as time left, it would not run down while the program is off.
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", 7200, 15, remembered));
    fakes.advance(30 * 60'000);
    ASSERT_TRUE(power::keep_awake_on(*state, "other", nullopt, nullopt, remembered)) << "other owners leave the file alone";
    std::ifstream in(file);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    // Compared as text, so the order of the keys and the written nulls and falses are fixed too.
    EXPECT_EQ(written,
        R"({"untilEpochMs":1700007200000,"screensIdleMin":15,"opts":{"acOnly":true,"lockOnScreensOff":false,"whileProcess":null,"remember":true,"trayIndicator":false}})");

    // The program was off for half an hour.
    Fakes restarted;
    *restarted.session = file;
    // One hour after the hold was made, which leaves one of its two hours, so it is still worth
    // offering.
    restarted.wall_ms->store(1'700'000'000'000 + 60 * 60'000);
    auto again = restarted.make();
    auto boot = power::keep_awake_boot(*again);
    EXPECT_TRUE(boot.first);
    ASSERT_TRUE(boot.session);
    EXPECT_EQ(boot.session->until_epoch_ms, 1'700'007'200'000u);
    EXPECT_EQ(boot.session->screens_idle_min, 15u);
    EXPECT_EQ(boot.session->opts, remembered);
    // Only the first boot call of a state gets the session; a later one has `first` false and
    // nothing to offer.
    EXPECT_EQ(power::keep_awake_boot(*again), (power::KeepAwakeBoot { false, nullopt }));

    // Ending the remembered hold removes the file, so the next start has nothing to bring back.
    ASSERT_TRUE(power::keep_awake_off(*state, "keepawake"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(KeepAwakeSession, boot_offers_nothing_for_an_unusable_file_and_leaves_it)
{
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        uint64_t now;
    };
    // The saved deadline is 1000 ms. At 1000 it is already over, the same rule as for a live hold,
    // which is gone at its deadline exactly.
    const std::string saved = R"({"untilEpochMs":1000,"screensIdleMin":null,"opts":{}})";
    for (const auto& test : std::vector<Case> {
             { "missing", nullopt, 0 },
             { "unreadable", std::string("{\"untilEpochMs\":"), 0 },
             { "ends now", saved, 1000 },
             { "ended", saved, 5000 },
         }) {
        SCOPED_TRACE(test.name);
        shell_test::TempFolder folder("trovane-keepawake-");
        auto file = folder.path() / "keepawake-session.json";
        if (test.bytes)
            std::ofstream(file, std::ios::binary) << *test.bytes;
        Fakes fakes;
        *fakes.session = file;
        fakes.wall_ms->store(test.now);
        auto state = fakes.make();
        // `first` is true with nothing to offer as well: it says that this is the first call, not
        // that a session was found.
        EXPECT_EQ(power::keep_awake_boot(*state), (power::KeepAwakeBoot { true, nullopt }));
        if (test.bytes) {
            std::ifstream in(file);
            // The bytes have to be as they were: boot only reads, and neither repairs nor deletes
            // what it cannot use.
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), *test.bytes);
        }
    }
}

TEST(KeepAwakeSession, a_write_replaces_the_file_whole)
{
    shell_test::TempFolder folder("trovane-keepawake-");
    auto file = folder.path() / "keepawake-session.json";
    // Much longer than the new record, so a write in place that did not cut the file would leave
    // old text behind it.
    std::ofstream(file, std::ios::binary) << std::string(4096, ' ') << "{}";
    struct stat before { };
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    Fakes fakes;
    *fakes.session = file;
    auto state = fakes.make();
    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", nullopt, nullopt, opts_with([](HoldOpts& o) { o.remember = true; })));
    // A new file renamed over the old one: a reader sees the old record or
    // the new one, never a half-written mix.
    struct stat after { };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The new file is created while the old one still exists, so it cannot have the same inode
    // number, whereas writing in place would keep it.
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place";
    std::ifstream in(file);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(power::parse_session(written)) << written;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary sibling is left";
}

// An off that overlaps an on's publication leaves the file as the hold
// ended: the on's publication stops at the session path until the off's
// comes there too (or, when the off has to wait for it, a second has passed).
TEST(KeepAwakeSession, an_overlapping_on_and_off_leave_no_hold_in_the_file)
{
    shell_test::TempFolder folder("trovane-keepawake-");
    auto file = folder.path() / "keepawake-session.json";
    Fakes fakes;
    auto state = fakes.make();
    // `entered` counts the calls for the session path. `changed` wakes the test, which waits for
    // the first call, and that first call, which waits for the second.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
    } gate;
    // The environment is copied, changed and set again before the thread starts, so both threads
    // use the gated path.
    auto env = *state->env();
    env.session_path = [&]() -> std::optional<std::filesystem::path> {
        std::unique_lock guard(gate.lock);
        int order = ++gate.entered;
        gate.changed.notify_all();
        // Only the first call waits. wait_for lets go of the lock meanwhile, so a second call can
        // enter and be counted; the time limit avoids a deadlock when the off is itself waiting
        // for the on to finish.
        if (order == 1)
            gate.changed.wait_for(guard, std::chrono::seconds(1), [&] { return gate.entered > 1; });
        return file;
    };
    state->set_env(env);
    std::thread on([&] {
        EXPECT_TRUE(power::keep_awake_on(*state, "keepawake", nullopt, nullopt, opts_with([](HoldOpts& o) { o.remember = true; })));
    });
    {
        // Holds the test back until the on has reached the session path, so the off is certain to
        // start in the middle of its publication.
        std::unique_lock guard(gate.lock);
        gate.changed.wait(guard, [&] { return gate.entered > 0; });
    }
    EXPECT_TRUE(power::keep_awake_off(*state, "keepawake"));
    on.join();
    auto status = power::keep_awake_status(*state, "keepawake");
    ASSERT_TRUE(status);
    // The off came last, so no hold may be left in the state, and the file has to agree with it
    // whichever thread wrote last.
    EXPECT_EQ(*status, std::optional<KeepAwakeStatus>());
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file still offers the hold turned off";
}

TEST(KeepAwakeOptions, reading_the_options_argument)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<HoldOpts> opts;
    };
    // Unknown keys are ignored and missing ones keep their defaults. An array is read by position,
    // so "vlc" in third place is the process. Null is accepted for the process but not for a
    // boolean.
    const std::vector<Case> cases = {
        { "empty object", "{}", HoldOpts {} },
        { "some keys", R"({"remember":true,"other":1})", opts_with([](HoldOpts& o) { o.remember = true; }) },
        { "array by position", R"([true,false,"vlc"])", opts_with([](HoldOpts& o) {
             o.ac_only = true;
             o.while_process = "vlc";
         }) },
        { "null boolean", R"({"acOnly":null})", nullopt },
        { "number process", R"({"whileProcess":5})", nullopt },
        { "too many elements", "[false,false,null,false,false,false]", nullopt },
        { "a string", "\"x\"", nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = power::read_hold_opts(base::Json::parse(test.json));
        // Both sides have to agree on whether there is a value before the options themselves are
        // compared.
        EXPECT_EQ(read.has_value(), test.opts.has_value()) << (read ? "" : read.error());
        if (read && test.opts) {
            EXPECT_EQ(*read, *test.opts);
        }
    }
    EXPECT_EQ(power::read_hold_opts(base::Json::parse(R"({"acOnly":null})")).error(), "invalid type: null, expected a boolean");
}

// Keep-awake's mains and the battery reading's "plugged" come from one
// reader of the supply tree, so they never disagree.
TEST(KeepAwakePlatform, line_status_from_a_supply_tree)
{
    // One folder of the supply tree: its name, the content of its `type` file, and the other files
    // with their values.
    struct Supply {
        const char* name;
        const char* type;
        std::vector<std::pair<const char*, const char*>> files;
    };
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        platform::LineStatus status;
        // The battery reading's "plugged"; none when there is no system battery.
        std::optional<bool> plugged;
    };
    using platform::LineStatus;
    // Only the status varies between the battery cases; the capacity is there to make the reading
    // complete.
    auto battery = [](const char* status) { return Supply { "BAT0", "Battery", { { "status", status }, { "capacity", "80" } } }; };
    // One outside supply online is enough for Online, even beside an offline one or a discharging
    // battery. With a battery alone, only discharging proves Offline; a full one leaves the line
    // Unknown but counts as plugged. A battery with scope Device belongs to a peripheral, so it
    // says nothing about the machine and gives no reading.
    const std::vector<Case> cases = {
        { "no supplies", {}, LineStatus::Unknown, nullopt },
        { "mains online", { { "AC", "Mains", { { "online", "1" } } }, battery("Charging") }, LineStatus::Online, true },
        { "mains offline", { { "AC", "Mains", { { "online", "0" } } }, battery("Discharging") }, LineStatus::Offline, false },
        { "usb-c online beside offline mains", { { "AC", "Mains", { { "online", "0" } } }, { "ucsi", "USB", { { "online", "1" } } } },
            LineStatus::Online, nullopt },
        { "a wireless charger online while the battery discharges",
            { { "AC", "Mains", { { "online", "0" } } }, { "qi", "Wireless", { { "online", "1" } } }, battery("Discharging") },
            LineStatus::Online, true },
        { "usb-pd online", { { "pd", "USB_PD", { { "online", "1" } } }, battery("Not charging") }, LineStatus::Online, true },
        { "battery alone discharging", { battery("Discharging") }, LineStatus::Offline, false },
        { "battery alone full", { battery("Full") }, LineStatus::Unknown, true },
        { "a mouse's battery discharging on a desktop",
            { { "hid-mouse", "Battery", { { "status", "Discharging" }, { "scope", "Device" }, { "capacity", "40" } } } },
            LineStatus::Unknown, nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        shell_test::TempFolder root("trovane-supply-");
        auto supplies = root.path() / "class" / "power_supply";
        for (const auto& supply : test.supplies) {
            std::filesystem::create_directories(supplies / supply.name);
            // Values end in a newline, as they do in sysfs, so the readers have to cut it off.
            std::ofstream(supplies / supply.name / "type") << supply.type << "\n";
            for (const auto& [file, value] : supply.files)
                std::ofstream(supplies / supply.name / file) << value << "\n";
        }
        // This reader is given the power_supply folder itself, while read_power below starts from
        // the root of the sys tree and has to find the same folder.
        EXPECT_EQ(platform::read_line_status(supplies), test.status);
        platform::SystemRoots roots;
        roots.sys = root.path();
        auto reading = platform::read_power(roots);
        EXPECT_EQ(reading.has_value(), test.plugged.has_value());
        if (reading && test.plugged)
            EXPECT_EQ(reading->plugged, *test.plugged);
    }
    EXPECT_EQ(platform::read_line_status("/nonexistent/power_supply"), LineStatus::Unknown);
}

TEST(KeepAwakeScreensOffNow, answers_the_failure_and_logs_only_what_was_done)
{
    constexpr std::string_view LOCKED = "keep-awake: sesión bloqueada a mano (popup)";
    constexpr std::string_view OFF = "keep-awake: pantallas apagadas a mano (popup)";
    // Recorded carries out and notes each action, LockRefused makes the lock fail, and None is a
    // machine without a display.
    enum class Screens { Recorded, LockRefused, None };
    struct Case {
        const char* name;
        Screens screens;
        bool lock;
        std::optional<std::string> error;
        std::vector<std::string> actions;
        size_t locked_lines;
        size_t off_lines;
    };
    // The lock comes first, and when it fails the screens are left on and nothing is logged.
    // Without a display the first action asked for is the one that fails, so the error names the
    // lock or the screens accordingly.
    const std::vector<Case> cases = {
        { "screens off", Screens::Recorded, false, nullopt, { "screens-off" }, 0, 1 },
        { "lock first", Screens::Recorded, true, nullopt, { "lock", "screens-off" }, 1, 1 },
        { "lock refused", Screens::LockRefused, true, "LockWorkStation falló", { "lock" }, 0, 0 },
        { "no display, lock", Screens::None, true, "LockWorkStation falló", {}, 0, 0 },
        { "no display", Screens::None, false, "PostMessageW(SC_MONITORPOWER) falló", {}, 0, 0 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Made anew for each case, so the counts below cover only that case's lines.
        test_support::LogCapture log;
        Fakes fakes;
        // Has to be set before make(). The recording control is then not used at all, which is why
        // its list of actions stays empty.
        if (test.screens == Screens::None)
            fakes.other_screens = std::make_shared<platform::NoScreenControl>();
        fakes.screens->set_failures(test.screens == Screens::LockRefused, false);
        auto state = fakes.make();
        auto done = power::keep_awake_screens_off_now(*state, test.lock);
        if (test.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), *test.error);
        } else {
            EXPECT_TRUE(done) << done.error();
        }
        EXPECT_EQ(fakes.screens->actions(), test.actions);
        EXPECT_EQ(log.count(LOCKED), test.locked_lines);
        EXPECT_EQ(log.count(OFF), test.off_lines);
    }
}

// Without a display nothing is measured or turned off; the lock goes to
// logind (here a bus that is not there; tests/power/logind_mock_test.cpp
// locks through a mock of it).
TEST(KeepAwakeScreensOffNow, without_a_display_only_the_lock_is_left)
{
    // The lambda limits the change of DISPLAY to the making of the control, so the control has to
    // look at the variable then and not at a later call.
    auto screens = [] {
        shell_test::ScopedEnv no_display("DISPLAY", nullopt);
        return platform::make_screen_control("unix:path=/nonexistent/trovane-bus");
    }();
    EXPECT_EQ(screens->idle_ms(), nullopt);
    auto locked = screens->lock_session();
    ASSERT_FALSE(locked);
    // The lock is tried over the bus even without a display, so the error has to come from that
    // attempt and not be the answer of a control with nothing to lock.
    EXPECT_NE(locked.error(), "no hay pantalla que bloquear");
    EXPECT_FALSE(screens->screens_off());
}

TEST(KeepAwakePlatform, process_names_from_a_proc_tree)
{
    shell_test::TempFolder root("trovane-proc-");
    auto process = [&](const char* pid, const char* comm, std::string cmdline) {
        std::filesystem::create_directories(root.path() / pid);
        std::ofstream(root.path() / pid / "comm") << comm << "\n";
        std::ofstream(root.path() / pid / "cmdline", std::ios::binary) << cmdline;
    };
    // The length is passed because arguments in cmdline are divided by zero bytes, at which a
    // plain C string would end: 10 + 1 + 6 + 1 makes 18.
    process("1", "init", std::string("/sbin/init\0splash\0", 18));
    // The kernel cuts comm to 15 bytes, so the full name is found only in the command line. Both
    // forms are listed, so either finds the program, while "init", the same in both, is listed
    // once.
    process("42", "soffice.bin-lon", std::string("/usr/lib/soffice.bin-longname\0", 30));
    // Not a process number, so the reader has to pass over it.
    std::filesystem::create_directories(root.path() / "self");
    auto names = platform::list_process_names(root.path());
    ASSERT_TRUE(names);
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string> { "init", "soffice.bin-lon", "soffice.bin-longname" }));
    // A tree that cannot be read gives nullopt and not a list without names, the difference on
    // which the condition checks rely.
    EXPECT_EQ(platform::list_process_names("/nonexistent/proc"), nullopt);
}

} // namespace
