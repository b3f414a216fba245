/*
 * Drives the LAN commands the way a page does, through the command handler, and checks their run
 * modes, their argument errors and their answers. Further tests cover two matters of order and
 * origin: a stop that overtakes a start, and a file offer whose verdict must come from the alert
 * window's command and not from an event of the same name. The last test uses an application with
 * a secrets store to check how the pairing code is made, kept and replaced.
 */
#include "../commands/recorded_call.h"
#include "../config/secrets_support.h"
#include "../support/test_app.h"
#include "alerts/alert.h"
#include "commands/command.h"
#include "host/events.h"
#include "lan/lan.h"
#include "lan/lan_alerts.h"
#include "lan/lan_service.h"
#include "lan/lan_transfers.h"

#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace {

using cmd::Json;
using cmd::testing::failed;
using cmd::testing::invalid_args;
using cmd::testing::ok;
using cmd::testing::RecordedCall;

class LanCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The transfer table belongs to the process, not to the application, so it is emptied
        // before and after each test to keep one test's entries out of the next.
        lan::lan_reset_transfers_for_tests();
        test_support::TestAppOptions options;
        options.runtime_threads = 2;
        options.shared_states = true;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
    }
    void TearDown() override { lan::lan_reset_transfers_for_tests(); }

    cmd::testing::Answer call(const std::string& command, Json args)
    {
        // Blocks until the command has answered, so Sync and Async commands can be checked in the
        // same way.
        RecordedCall recorded(command, std::move(args), app.get());
        cmd::invoke_handler(recorded.message);
        return recorded.wait();
    }

    std::unique_ptr<host::App> app;
};

TEST_F(LanCommands, are_registered_with_their_run_modes)
{
    struct Case {
        const char* name;
        cmd::RunMode mode;
    };
    for (const Case& each : std::vector<Case> { { "lan_start", cmd::RunMode::Async }, { "lan_stop", cmd::RunMode::Sync },
             { "lan_default_name", cmd::RunMode::Sync }, { "lan_send", cmd::RunMode::Async }, { "lan_send_file", cmd::RunMode::Async },
             { "lan_save_image", cmd::RunMode::Async }, { "lan_transfers", cmd::RunMode::Sync }, { "lan_cancel", cmd::RunMode::Sync },
             { "lan_accept_file", cmd::RunMode::Sync }, { "lan_firewall_status", cmd::RunMode::Async },
             { "lan_firewall_grant", cmd::RunMode::Async }, { "lan_pairing_code", cmd::RunMode::Async },
             { "lan_set_pairing_code", cmd::RunMode::Async } }) {
        SCOPED_TRACE(each.name);
        auto* command = cmd::program_commands().find(each.name);
        // Fatal, so that the mode is not read through a null pointer when a name is not
        // registered.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->mode, each.mode);
    }
}

TEST_F(LanCommands, argument_errors_and_plain_answers)
{
    struct Case {
        const char* command;
        Json args;
        cmd::testing::Answer answer;
    };
    // 70000 is above 65535, the largest u16, so it fails while the arguments are read and nothing
    // is sent. Unknown transfer ids are no error: accept and cancel answer null for "nobody". The
    // last row gives no port, and its error shows the default, 24738, added to the host.
    for (const Case& each : std::vector<Case> {
             { "lan_send", Json { { "kind", "text" }, { "name", "a" }, { "host", "1.2.3.4" }, { "port", 70000 }, { "payload", "x" } },
                 failed(invalid_args("port", "lan_send", "invalid value: integer `70000`, expected u16")) },
             { "lan_accept_file", Json { { "id", "x" }, { "accept", "true" } },
                 failed(invalid_args("accept", "lan_accept_file", "invalid type: string \"true\", expected a boolean")) },
             { "lan_accept_file", Json { { "id", "nobody" }, { "accept", true } }, ok(nullptr) },
             { "lan_cancel", Json { { "id", "nobody" } }, ok(nullptr) },
             { "lan_transfers", Json::object(), ok(Json::array()) },
             { "lan_stop", Json::object(), ok(nullptr) },
             { "lan_send", Json { { "kind", "text" }, { "name", "a" }, { "host", "equipo" }, { "payload", "x" } },
                 failed("bad_address: equipo:24738") },
         }) {
        SCOPED_TRACE(each.command);
        EXPECT_EQ(call(each.command, each.args), each.answer);
    }
    auto name = call("lan_default_name", Json::object());
    EXPECT_TRUE(name.ok);
    // The name differs between machines, so the test asks only that there is one.
    EXPECT_FALSE(name.value.get<std::string>().empty());
}

TEST_F(LanCommands, a_start_after_a_stop_that_came_first_starts_nothing)
{
    auto state = app->state().get<lan::LanState>();
    ASSERT_TRUE(state);
    // Cleared first, so that finding it true after the dispatch proves that the dispatch set it.
    state->start_wanted = false;
    // Dispatch sets the flag; a stop before the task takes the lock clears it.
    RecordedCall start("lan_start", Json { { "name", "Equipo" }, { "code", "" } }, app.get());
    {
        // While the test holds this lock the start task cannot get past it, which leaves time to
        // clear the flag as an early stop would. The scope ends before wait(), since the task
        // needs the lock to finish.
        std::lock_guard hold(state->lock);
        cmd::invoke_handler(start.message);
        EXPECT_TRUE(state->start_wanted.load());
        state->start_wanted = false;
    }
    // An overtaken start is not an error: the caller gets a plain answer and only `running` tells
    // that nothing was started.
    EXPECT_EQ(start.wait(), ok(nullptr));
    EXPECT_FALSE(state->running.load());
}

TEST_F(LanCommands, only_the_alert_windows_command_gives_the_verdict)
{
    lan::IncomingFileInfo offer { "offer-1", "Oficina", "10.0.0.2", "a.txt", 5 };
    // The offer must hold the single incoming place before anyone can answer it.
    ASSERT_TRUE(lan::lan_claim_incoming(offer));
    lan::answer_alert_actions(*app);
    // What plugin:event|emit does with a page's event: were it heard, the
    // wait below would find this refusal at once.
    app->events().emit("alert-action", Json { { "id", "offer-1" }, { "source", "sendto" }, { "action", "sendto-reject" } });

    std::jthread loop([this] { app->loop().run(); });
    // Declared after `loop`, so it is destroyed first: the loop is told to quit before the
    // jthread's destructor joins it, even when an assertion leaves the test early.
    struct QuitLoop {
        host::App& app;
        ~QuitLoop() { app.loop().quit(); }
    } quit_loop { *app };
    // A promise cannot be copied, so the callback holds it through a shared pointer.
    auto raised = std::make_shared<std::promise<void>>();
    lan::LanEnvironment environment;
    environment.raise_offer_alert = [this, raised](const lan::IncomingFileInfo& incoming) {
        alerts::AlertItem item;
        // The alert carries the offer's id; the alert_action call below names the same id to reach
        // this offer.
        item.id = incoming.id;
        item.source = "sendto";
        item.title = "Archivo entrante";
        item.body = incoming.filename;
        item.sticky = true;
        item.actions = { "sendto-accept", "sendto-reject" };
        alerts::show_alert(*app, item);
        raised->set_value();
    };
    environment.verdict_wait = std::chrono::milliseconds(60'000);
    // lan_ask_user blocks until there is a verdict, so it runs on a thread of its own while the
    // test answers.
    auto asked = std::async(std::launch::async, [&] { return lan::lan_ask_user(environment, offer); });
    // The command can only answer an alert that has been shown, so the test waits for that first.
    ASSERT_EQ(raised->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The alert window's command answers from the alert the back end raised.
    EXPECT_EQ(call("alert_action", { { "id", "offer-1" }, { "action", "sendto-accept" } }), ok(nullptr));
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // True means accepted. Had the earlier event counted, its refusal would have made this false.
    EXPECT_TRUE(asked.get());
}

} // namespace

namespace {

TEST(LanPairingCode, is_made_once_and_kept_in_the_secrets_layer)
{
    config_test::SecretsApp fixture;
    ASSERT_TRUE(fixture.app);
    auto first = lan::lan_pairing_code(*fixture.app);
    ASSERT_TRUE(first) << first.error();
    // Two groups of three capitals, such as ABC-DEF; the letters I, O and Q are not used.
    EXPECT_TRUE(std::regex_match(*first, std::regex("[ABCDEFGHJKLMNPRSTUVWXYZ]{3}-[ABCDEFGHJKLMNPRSTUVWXYZ]{3}"))) << *first;
    EXPECT_EQ(lan::lan_pairing_code(*fixture.app).value(), *first);
    bool kept = false;
    // Searched by value, so the test does not depend on the name under which the code is stored.
    for (const auto& [entry, secret] : fixture.store->contents())
        kept = kept || secret == *first;
    EXPECT_TRUE(kept);
    // Surrounding spaces are dropped. A code set by hand is not held to the generated alphabet:
    // this one contains an O.
    ASSERT_TRUE(lan::lan_set_pairing_code(*fixture.app, "  OWN-COD "));
    EXPECT_EQ(lan::lan_pairing_code(*fixture.app).value(), "OWN-COD");
}

} // namespace
