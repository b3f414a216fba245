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
    const char* labels[] = { "main", "settings", "catalog", "crash", "rail-menu", "alert", "alert-2", "alarm-block", "alarm-block-1",
        "alarm-omega", "alarm-omega-1", "detached-a", "float-a", "overlay-a", "private-a", "sticky-note-a", "widget-a", "winst-a" };
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(m_table.admits("plugin:window|set_size", label));
        EXPECT_FALSE(m_table.admits("plugin:window|set_position", label));
        EXPECT_FALSE(m_table.admits("plugin:window|create", label));
    }
    EXPECT_FALSE(m_table.contains("plugin:window|set_position"));
    EXPECT_FALSE(m_table.contains("plugin:window|create"));
}

TEST_F(GrantTableTest, holds_160_unique_commands_in_ascending_order)
{
    const auto& grants = m_table.grants();
    ASSERT_EQ(grants.size(), 160u);
    auto all = std::count_if(grants.begin(), grants.end(), [](const auto& grant) { return grant.windows == ctx::ALL_WINDOWS; });
    auto control = std::count_if(grants.begin(), grants.end(), [](const auto& grant) { return grant.windows == ctx::CONTROL_WINDOWS; });
    EXPECT_EQ(all, 148);
    EXPECT_EQ(control, 12);
    EXPECT_TRUE(std::adjacent_find(grants.begin(), grants.end(), [](const auto& left, const auto& right) {
        return left.command >= right.command;
    }) == grants.end());
    for (const auto& grant : grants)
        EXPECT_TRUE(m_table.contains(grant.command)) << grant.command;
    EXPECT_EQ(ctx::ALL_WINDOWS.size(), 18u);
    EXPECT_EQ(ctx::CONTROL_WINDOWS.size(), 4u);
}

TEST(GrantTable, add_out_of_order_keeps_order_and_lookups_right)
{
    host::GrantTable table;
    table.add("plugin:b|x", { "main" });
    table.add("plugin:d|x", { "settings" });
    table.add("plugin:a|x", { "catalog" });
    table.add("plugin:c|x", { "widget-*" });
    std::vector<std::string> names;
    for (const auto& grant : table.grants())
        names.push_back(grant.command);
    EXPECT_EQ(names, (std::vector<std::string> { "plugin:a|x", "plugin:b|x", "plugin:c|x", "plugin:d|x" }));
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
    table.add("plugin:a|x", { "settings", "main" });
    ASSERT_EQ(table.grants().size(), 1u);
    EXPECT_EQ(table.grants()[0].windows, (std::vector<std::string> { "main", "settings" }));
    EXPECT_TRUE(table.admits("plugin:a|x", "settings"));
}

} // namespace
