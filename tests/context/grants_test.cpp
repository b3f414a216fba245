/*
 * Pins which window may run which command, open which store and act on which other window. Label
 * patterns are tested first on their own; then the table the program builds is asked by command,
 * by store path and by target window, each time together with the label of the asking window. One
 * further test holds the table's window patterns against its confinements, so that the two stay in
 * step. The last two build small tables by hand to check that adding keeps the order and merges
 * repeats. Fixture tests each get a newly built table and share no state.
 */
#include "context/app_context.h"
#include "host/context.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* label;
    bool matches;
};

TEST(LabelMatches, star_is_any_run_and_the_rest_is_literal)
{
    // The star also stands for an empty run, so "alert-*" takes "alert-" but not "alert", and case
    // counts. Some rows need a matcher that can retry: in "*ab" against "aab" the first a cannot
    // be the literal one, because no b follows it, so the star has to take it. In "a*b*c" against
    // "axxbyy" nothing is left for the c.
    const MatchCase cases[] = {
        { "alert-*", "alert-", true },
        { "alert-*", "alert-2", true },
        { "alert-*", "alert", false },
        { "alert", "alert", true },
        { "alert", "alert-2", false },
        { "main", "Main", false },
        { "widget-*", "Widget-x", false },
        { "*", "", true },
        { "", "", true },
        { "", "x", false },
        { "a**", "a", true },
        { "*ab", "aab", true },
        { "a*ab", "aaab", true },
        { "a*b*c", "axxbyyc", true },
        { "a*b*c", "axxbyy", false },
        { "*-*", "-", true },
        { "sticky-note-*", "sticky-note", false },
    };
    for (const auto& [pattern, label, matches] : cases) {
        SCOPED_TRACE(std::string(pattern) + " ~ " + label);
        EXPECT_EQ(host::label_matches(pattern, label), matches);
    }
}

class GrantTableTest : public ::testing::Test {
protected:
    host::GrantTable m_table = ctx::build_grant_table();
};

struct AdmitCase {
    const char* command;
    const char* label;
    bool admitted;
};

TEST_F(GrantTableTest, admits_commands_by_window_label)
{
    // The updater check is open to main, settings, catalog and widget windows but to none of the
    // other labels tried with it. Both "alert" and "alert-" may set their size, though no single
    // pattern "alert-*" would take both. Commands missing from the table are refused even to main,
    // and so is "updater|check", which lacks the plugin: prefix.
    const AdmitCase cases[] = {
        { "plugin:updater|check", "main", true },
        { "plugin:updater|check", "settings", true },
        { "plugin:updater|check", "catalog", true },
        { "plugin:updater|check", "widget-x", true },
        { "plugin:updater|check", "alert-2", false },
        { "plugin:updater|check", "float-x", false },
        { "plugin:updater|check", "crash", false },
        { "plugin:process|restart", "settings", true },
        { "plugin:process|restart", "sticky-note-x", false },
        { "plugin:window|set_size", "alert-", true },
        { "plugin:window|set_size", "alert", true },
        { "plugin:window|set_size", "Main", false },
        { "plugin:window|set_size", "unknown", false },
        { "plugin:store|get", "winst-3", true },
        { "plugin:clipboard-manager|read_image", "main", false },
        { "plugin:dialog|open", "main", false },
        { "updater|check", "main", false },
    };
    for (const auto& [command, label, admitted] : cases) {
        SCOPED_TRACE(std::string(command) + " from " + label);
        EXPECT_EQ(m_table.admits(command, label), admitted);
    }
}

TEST_F(GrantTableTest, set_size_from_every_window_but_position_and_create_from_none)
{
    // Eighteen labels, as many as ALL_WINDOWS has patterns. Nothing ties the two lists together,
    // so a new window pattern needs a label added here by hand.
    const char* labels[] = { "main", "settings", "catalog", "crash", "rail-menu", "alert", "alert-2", "alarm-block", "alarm-block-1",
        "alarm-omega", "alarm-omega-1", "detached-a", "float-a", "overlay-a", "private-a", "sticky-note-a", "widget-a", "winst-a" };
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(m_table.admits("plugin:window|set_size", label));
        EXPECT_FALSE(m_table.admits("plugin:window|set_position", label));
        EXPECT_FALSE(m_table.admits("plugin:window|create", label));
    }
    // The refusals above would also hold for a command granted to some other window; this shows
    // that the two are not in the table at all.
    EXPECT_FALSE(m_table.contains("plugin:window|set_position"));
    EXPECT_FALSE(m_table.contains("plugin:window|create"));
}

TEST_F(GrantTableTest, holds_160_unique_commands_in_ascending_order)
{
    const auto& grants = m_table.grants();
    ASSERT_EQ(grants.size(), 160u);
    // The two counts add up to the size, 148 + 12 = 160, so each grant carries exactly one of the
    // two shared window lists and none has a list of its own.
    auto all = std::count_if(grants.begin(), grants.end(), [](const auto& grant) { return grant.windows == ctx::ALL_WINDOWS; });
    auto control = std::count_if(grants.begin(), grants.end(), [](const auto& grant) { return grant.windows == ctx::CONTROL_WINDOWS; });
    EXPECT_EQ(all, 148);
    EXPECT_EQ(control, 12);
    // Looks for a neighbouring pair that is not strictly ascending. Because the test is >= and not
    // >, a repeated command fails as well as a misplaced one.
    EXPECT_TRUE(std::adjacent_find(grants.begin(), grants.end(), [](const auto& left, const auto& right) {
        return left.command >= right.command;
    }) == grants.end());
    // Asks for each stored command through the lookup, so a lookup that disagrees with the stored
    // order shows here.
    for (const auto& grant : grants)
        EXPECT_TRUE(m_table.contains(grant.command)) << grant.command;
    EXPECT_EQ(ctx::ALL_WINDOWS.size(), 18u);
    EXPECT_EQ(ctx::CONTROL_WINDOWS.size(), 4u);
}

// The label is the asking window; the target is a store path in one test and a window label in the
// other.
struct ScopeCase {
    const char* label;
    const char* target;
    bool admitted;
};

// The popover, settings, catalog and widget windows host any widget and
// plugin; every other window opens only its own stores and touches only its
// own window, so a float or a note cannot turn scripts on or hide the popover.
TEST_F(GrantTableTest, confines_secondary_windows_to_their_own_stores)
{
    // A confined window reaches a store directly under config/ or under profiles/ with a profile
    // between, so a deeper folder, a missing or empty profile and a doubled .json are refused. An
    // overlay's own store follows from its whole label: "overlay-dino" opens dino.data but not
    // dinosaur.data. A star in the asking label is no wildcard, so "overlay-*" does not open the
    // snake store.
    const ScopeCase cases[] = {
        { "sticky-note-a", "config/note.data.json", true },
        { "sticky-note-a", "profiles/p-abc123/note.stickies.json", true },
        { "sticky-note-a", "config/app.config.json", true },
        { "sticky-note-a", "config/actions.json", false },
        { "sticky-note-a", "profiles/p-abc123/actions.json", false },
        { "sticky-note-a", "config/note.data.json.json", false },
        { "sticky-note-a", "config/sub/note.data.json", false },
        { "sticky-note-a", "profiles/note.data.json", false },
        { "sticky-note-a", "profiles//note.data.json", false },
        { "sticky-note-a", "plugins/x/note.data.json", false },
        { "sticky-note-a", "note.data", false },
        { "float-countdown:1", "config/actions.json", false },
        { "float-countdown:1", "config/device.json", true },
        { "overlay-dino", "config/actions.json", false },
        { "overlay-dino", "config/layout.json", true },
        { "overlay-dino", "profiles/p-abc123/dino.data.json", true },
        { "overlay-dino", "config/dinosaur.data.json", false },
        { "overlay-dino", "config/snake.data.json", false },
        { "overlay-*", "config/snake.data.json", false },
        { "alert-2", "config/actions.json", false },
        { "alarm-omega", "config/layout.json", false },
        { "crash", "config/actions.json", false },
        { "rail-menu", "config/actions.json", false },
        { "main", "config/actions.json", true },
        { "settings", "config/actions.json", true },
        { "catalog", "profiles/p-abc123/actions.json", true },
        { "widget-actions", "config/actions.json", true },
        { "detached-actions", "config/actions.json", true },
        { "private-actions", "config/actions.json", true },
        { "winst-metrics~a", "config/actions.json", true },
    };
    for (const auto& [label, path, admitted] : cases) {
        SCOPED_TRACE(std::string(path) + " from " + label);
        // The path comes before the label here, the reverse of the row's order. Both are plain
        // strings, so a swapped call would still compile.
        EXPECT_EQ(m_table.admits_store(path, label), admitted);
    }
}

TEST_F(GrantTableTest, confines_secondary_windows_to_their_own_window)
{
    // A confined window is known by its whole label, not by its pattern: "float-countdown:1" may
    // act on itself but not on "float-countdown:2", and "alert" not on "alert-1". Windows that
    // host widgets may act on others.
    const ScopeCase cases[] = {
        { "float-countdown:1", "main", false },
        { "float-countdown:1", "float-countdown:2", false },
        { "float-countdown:1", "float-countdown:1", true },
        { "sticky-note-a", "main", false },
        { "sticky-note-a", "sticky-note-a", true },
        { "overlay-dino", "main", false },
        { "alert", "alert-1", false },
        { "crash", "main", false },
        { "rail-menu", "main", false },
        { "main", "sticky-note-a", true },
        { "settings", "main", true },
        { "widget-tasks", "main", true },
    };
    for (const auto& [label, target, admitted] : cases) {
        SCOPED_TRACE(std::string(target) + " from " + label);
        EXPECT_EQ(m_table.admits_window(target, label), admitted);
    }
}

// Every window the program opens is either one that hosts widgets or named
// by a confinement; none is both, and a confinement names stores, not files.
TEST_F(GrantTableTest, every_window_is_hosting_or_confined)
{
    // Written out by hand, so a pattern added to ALL_WINDOWS fails this test until it is listed
    // here or named by a confinement.
    const std::vector<std::string> hosting = { "catalog", "detached-*", "main", "private-*", "settings", "widget-*", "winst-*" };
    std::vector<std::string> confined;
    for (const auto& scope : m_table.scopes()) {
        confined.insert(confined.end(), scope.windows.begin(), scope.windows.end());
        for (const auto& store : scope.stores) {
            EXPECT_EQ(store.find('/'), std::string::npos) << store;
            EXPECT_FALSE(store.ends_with(".json")) << store;
        }
    }
    for (const auto& pattern : ctx::ALL_WINDOWS) {
        bool hosts = std::find(hosting.begin(), hosting.end(), pattern) != hosting.end();
        bool is_confined = std::find(confined.begin(), confined.end(), pattern) != confined.end();
        // On two booleans, "not equal" is an exclusive or: it fails for a pattern in both lists
        // and for one in neither.
        EXPECT_NE(hosts, is_confined) << pattern;
        std::string label = pattern;
        // Turns the pattern into a label it matches, "widget-*" into "widget-x", because
        // confined() is asked about a window and not about a pattern. Patterns without a star stay
        // as they are.
        std::replace(label.begin(), label.end(), '*', 'x');
        EXPECT_EQ(m_table.confined(label), !hosts) << label;
    }
    // The opposite direction: a confinement for a pattern that no window has, such as a misspelt
    // one, fails here.
    for (const auto& pattern : confined)
        EXPECT_NE(std::find(ctx::ALL_WINDOWS.begin(), ctx::ALL_WINDOWS.end(), pattern), ctx::ALL_WINDOWS.end()) << pattern;
}

TEST(GrantTable, add_out_of_order_keeps_order_and_lookups_right)
{
    host::GrantTable table;
    // The order b, d, a, c covers each place of insertion: into an empty table, at the end, at the
    // front and, for c, between b and d.
    table.add("plugin:b|x", { "main" });
    table.add("plugin:d|x", { "settings" });
    table.add("plugin:a|x", { "catalog" });
    table.add("plugin:c|x", { "widget-*" });
    std::vector<std::string> names;
    for (const auto& grant : table.grants())
        names.push_back(grant.command);
    EXPECT_EQ(names, (std::vector<std::string> { "plugin:a|x", "plugin:b|x", "plugin:c|x", "plugin:d|x" }));
    // Each command must still carry its own windows after the later insertions; the last check
    // shows that d did not end up with those of b.
    EXPECT_TRUE(table.admits("plugin:a|x", "catalog"));
    EXPECT_TRUE(table.admits("plugin:b|x", "main"));
    EXPECT_TRUE(table.admits("plugin:c|x", "widget-1"));
    EXPECT_TRUE(table.admits("plugin:d|x", "settings"));
    EXPECT_FALSE(table.admits("plugin:d|x", "main"));
}

TEST(GrantTable, second_grant_of_a_command_widens_it)
{
    host::GrantTable table;
    table.add("plugin:a|x", { "main" });
    // Repeats "main" on purpose: the result is the union of both grants, with "main" in it once.
    table.add("plugin:a|x", { "settings", "main" });
    ASSERT_EQ(table.grants().size(), 1u);
    EXPECT_EQ(table.grants()[0].windows, (std::vector<std::string> { "main", "settings" }));
    EXPECT_TRUE(table.admits("plugin:a|x", "settings"));
}

} // namespace
