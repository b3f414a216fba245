// The autostart, notification, process and os services answering the
// pages' host commands over the headless back end, under the program's own
// grant table (which grants the hostname to no window: the cases add it).
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "host/app.h"
#include "host/host_commands.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using host::Json;
using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

// Builds one app per test with its own config folder and sends commands as a named window, so the
// grant table applies to each call. The autostart file, the notifier's records and the app's exit
// state show what a command did.
class HostServices : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context = ctx::build_app_context(ctx::embedded_asset_tables());
        options.context.grants.add("plugin:os|hostname", { "main" });
        // Read before options is moved into test_app.
        m_product = options.context.identity.product_name;
        // The autostart service as start-up registers it.
        options.configure = [](host::AppBuilder& builder) {
            builder.plugin({ "autostart", Json { { "args", { "--autostart" } } }, nullptr });
        };
        m_app = test_support::test_app(std::move(options));
        ASSERT_TRUE(m_app);
    }

    host::JsonResult call(const std::string& label, const std::string& name, const Json& args = Json::object())
    {
        return host::call_host_command(*m_app, label, name, args);
    }

    // For calls that must succeed. A failed call returns a null Json, the same value as a
    // successful empty answer, so it is the EXPECT_TRUE here and not the caller's comparison with
    // nullptr that catches the failure.
    Json ok(const std::string& label, const std::string& name, const Json& args = Json::object())
    {
        auto result = call(label, name, args);
        EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
        return result ? *result : Json();
    }

    platform::RecordingNotifier& notifier() { return dynamic_cast<platform::RecordingNotifier&>(m_app->backend().notifier()); }

    // Order matters: members are built top to bottom, so the folder's path is known before
    // XDG_CONFIG_HOME is pointed at it, and both come before SetUp builds the app. Destruction
    // runs the other way, so the app goes first.
    TempFolder m_config { "trovane-services-" };
    ScopedEnv m_config_home { "XDG_CONFIG_HOME", m_config.path().string() };
    std::string m_product;
    std::unique_ptr<host::App> m_app;
};

TEST_F(HostServices, autostart_entry_is_written_read_and_removed)
{
    auto entry = m_config.path() / "autostart" / (m_product + ".desktop");
    EXPECT_EQ(ok("main", "plugin:autostart|is_enabled"), false);

    EXPECT_EQ(ok("settings", "plugin:autostart|enable"), nullptr);
    EXPECT_EQ(ok("main", "plugin:autostart|is_enabled"), true);
    auto executable = std::filesystem::read_symlink("/proc/self/exe").string();
    // The line breaks on both sides make this match a whole line, so a further argument or a
    // prefix would fail it. The expected program is the running test binary, taken from
    // /proc/self/exe.
    EXPECT_NE(read_file(entry).find("\nExec=" + executable + " --autostart\n"), std::string::npos) << read_file(entry);

    // The user turned it off in the desktop's settings.
    write_file(entry, read_file(entry) + "X-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(ok("widget-x", "plugin:autostart|is_enabled"), false);
    // Enabling again has to undo the false line appended above, not merely find that the file
    // exists.
    ok("main", "plugin:autostart|enable");
    EXPECT_EQ(ok("main", "plugin:autostart|is_enabled"), true);

    EXPECT_EQ(ok("catalog", "plugin:autostart|disable"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(ok("main", "plugin:autostart|is_enabled"), false);
}

TEST_F(HostServices, control_services_are_refused_outside_the_control_windows)
{
    for (const char* name : { "plugin:autostart|enable", "plugin:process|exit", "plugin:process|restart" }) {
        for (const char* label : { "sticky-note-1", "float-a", "alert-2", "crash" }) {
            SCOPED_TRACE(std::string(name) + " from " + label);
            auto result = call(label, name);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), fmt::format("Command {} not allowed by ACL", name));
        }
    }
    // A refusal must come before the service acts: no autostart folder, no restart request and an
    // unsealed loop show that none of the twelve calls took effect.
    EXPECT_FALSE(std::filesystem::exists(m_config.path() / "autostart"));
    EXPECT_FALSE(m_app->restart_on_exit());
    EXPECT_FALSE(m_app->loop().sealed());
}

TEST_F(HostServices, notifications_reach_the_notifier_under_the_product_name)
{
    EXPECT_EQ(ok("alert", "plugin:notification|is_permission_granted"), true);
    for (const char* op : { "request_permission", "permission_state", "check_permissions" })
        EXPECT_EQ(ok("main", std::string("plugin:notification|") + op), "granted") << op;

    Json first = ok("sticky-note-3", "plugin:notification|notify", { { "title", "Alarma" }, { "body", "Son las 7" }, { "icon", "alarm" } });
    Json second = ok("main", "plugin:notification|show", { { "title", "Sólo título" } });
    ASSERT_TRUE(first.is_number_unsigned());
    EXPECT_NE(first, second);
    ok("main", "plugin:notification|cancel", { { "id", first } });
    ok("main", "plugin:notification|remove_active", { { "id", second } });

    auto shown = notifier().shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].app_name, m_product);
    EXPECT_EQ(shown[0].title, "Alarma");
    EXPECT_EQ(shown[0].body, "Son las 7");
    EXPECT_EQ(shown[0].icon, "alarm");
    EXPECT_EQ(shown[1].body, "");
    EXPECT_EQ(notifier().closed(), (std::vector<uint32_t> { first.get<uint32_t>(), second.get<uint32_t>() }));

    // A missing title, a title of the wrong type, a missing id and a negative id: all four fail on
    // their arguments, and the count of shown notifications stays at two.
    for (const auto& [op, args] : std::vector<std::pair<std::string, Json>> { { "notify", Json::object() },
             { "notify", { { "title", 5 } } }, { "cancel", Json::object() }, { "cancel", { { "id", -1 } } } }) {
        SCOPED_TRACE(op + " " + args.dump());
        auto result = call("main", "plugin:notification|" + op, args);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("invalid args `")) << result.error();
    }
    EXPECT_EQ(notifier().shown().size(), 2u);
}

TEST_F(HostServices, without_a_notification_server_permission_is_denied)
{
    // The window may still call these commands; what changes is the answer: false or "denied" for
    // the permission, and an error containing "not shown" for notify.
    notifier().set_server_available(false);
    EXPECT_EQ(ok("main", "plugin:notification|is_permission_granted"), false);
    for (const char* op : { "request_permission", "permission_state", "check_permissions" })
        EXPECT_EQ(ok("main", std::string("plugin:notification|") + op), "denied") << op;
    auto shown = call("main", "plugin:notification|notify", { { "title", "x" } });
    ASSERT_FALSE(shown);
    EXPECT_NE(shown.error().find("not shown"), std::string::npos) << shown.error();
}

TEST_F(HostServices, notification_operations_without_a_desktop_form_answer_empty)
{
    // Listing answers an empty array and the rest null, so a page can loop over a list without a
    // null check.
    const std::vector<std::pair<std::string, Json>> cases = {
        { "list_channels", Json::array() },
        { "get_active", Json::array() },
        { "get_pending", Json::array() },
        { "create_channel", nullptr },
        { "delete_channel", nullptr },
        { "register_action_types", nullptr },
        { "remove_listener", nullptr },
        { "batch", nullptr },
    };
    for (const auto& [op, expected] : cases) {
        SCOPED_TRACE(op);
        EXPECT_EQ(ok("main", "plugin:notification|" + op, { { "id", "c" } }), expected);
    }
    EXPECT_TRUE(notifier().shown().empty());
}

struct RunEvents {
    std::vector<std::pair<host::RunEventKind, int>> seen;
    // The handler keeps a pointer to this object, so the object must outlive the run the handler
    // is passed to.
    host::RunEventHandler handler()
    {
        return [this](host::App&, const host::RunEvent& event) { seen.emplace_back(event.kind, event.exit_code); };
    }
};

TEST_F(HostServices, process_exit_ends_the_loop_with_its_code)
{
    // The command answers before the loop has run; its code is kept until run_until_exit returns
    // it.
    EXPECT_EQ(ok("main", "plugin:process|exit", { { "code", 3 } }), nullptr);
    RunEvents events;
    EXPECT_EQ(m_app->run_until_exit(events.handler()), 3);
    EXPECT_FALSE(m_app->restart_on_exit());
    ASSERT_FALSE(events.seen.empty());
    // Only the two ends are fixed: the request comes first and Exit last, both with code 3. Other
    // events may come between.
    EXPECT_EQ(events.seen.front(), std::make_pair(host::RunEventKind::ExitRequested, 3));
    EXPECT_EQ(events.seen.back(), std::make_pair(host::RunEventKind::Exit, 3));

    // A string, a value one past the unsigned 32-bit range (2^32 = 4294967296) and a fraction:
    // none may be converted or cut down to an exit code.
    for (const Json& code : { Json("3"), Json(4294967296LL), Json(1.5) }) {
        SCOPED_TRACE(code.dump());
        auto result = call("main", "plugin:process|exit", { { "code", code } });
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("invalid args `code` for command `plugin:process|exit`")) << result.error();
    }
}

TEST_F(HostServices, process_restart_asks_for_a_restart_at_the_exit)
{
    EXPECT_EQ(ok("settings", "plugin:process|restart"), nullptr);
    RunEvents events;
    // A restart shows up twice: as the returned code and as the restart_on_exit flag, which a
    // plain exit leaves false.
    EXPECT_EQ(m_app->run_until_exit(events.handler()), host::RESTART_EXIT_CODE);
    EXPECT_TRUE(m_app->restart_on_exit());
}

TEST_F(HostServices, hostname_is_the_kernel_s)
{
    std::ifstream file("/proc/sys/kernel/hostname");
    std::string expected;
    // getline drops the line break that ends the kernel's file, so the service has to answer the
    // name without it.
    std::getline(file, expected);
    EXPECT_EQ(ok("main", "plugin:os|hostname"), expected);
}

} // namespace
