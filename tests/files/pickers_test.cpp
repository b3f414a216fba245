#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "base/json_text.h"
#include "commands/command.h"
#include "desktop/apps.h"
#include "host/headless/headless_backend.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::ok;
using testing::RecordedCall;

// pick_file shows the dialog on the loop and answers once it closes; the
// app runs its loop until the answer arrived.
class PickFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.configure = [this](host::AppBuilder& builder) {
            builder.setup([this](host::App& running) -> tl::expected<void, std::string> {
                dispatch_command(program_commands(), call->message);
                if (also)
                    also();
                if (exit_at_once)
                    running.exit(0);
                return {};
            });
        };
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        dialogs = &static_cast<host::HeadlessBackend&>(app->backend()).scripted_dialogs();
    }
    void TearDown() override { app->cleanup(); }

    Answer run(Json payload, std::string_view command = "pick_file")
    {
        return run(std::make_unique<RecordedCall>(std::string(command), std::move(payload), app.get()));
    }

    // The body as the bridge reads it, repeated keys noted.
    Answer run_text(std::string_view body)
    {
        auto parsed = base::parse_json_text(body);
        auto made = std::make_unique<RecordedCall>("pick_file", std::move(parsed.value), app.get());
        made->message.repeated_keys = std::move(parsed.repeated_keys);
        return run(std::move(made));
    }

    Answer run(std::unique_ptr<RecordedCall> made)
    {
        call = std::move(made);
        // The answer comes from the task's thread; the loop stops on it.
        auto recorded = call->reply;
        call->message.reply = std::make_shared<host::Reply>([this, recorded](bool is_ok, std::string text) {
            auto value = Json::parse(text);
            if (is_ok)
                recorded->resolve(value);
            else
                recorded->reject(value.get<std::string>());
            app->loop().post([this] { app->exit(0); });
        });
        app->run_until_exit(nullptr);
        return call->wait();
    }

    std::unique_ptr<host::App> app;
    platform::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<RecordedCall> call;
    bool exit_at_once = false;
    std::function<void()> also;
};

TEST_F(PickFile, answers_the_chosen_file_or_null_and_passes_the_filters)
{
    dialogs->queue_answer(std::vector<std::filesystem::path> { "/home/u/Downloads/trovane-tasks.json" });
    Json filters = Json::array({ { { "name", "JSON" }, { "extensions", { "json" } } } });
    EXPECT_EQ(run({ { "filters", filters } }), ok("/home/u/Downloads/trovane-tasks.json"));
    auto requests = dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.kind, platform::PickerKind::OpenFile);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters.front().name, "JSON");
    EXPECT_EQ(request.filters.front().extensions, std::vector<std::string> { "json" });
    EXPECT_EQ(request.parent_label, "main");
}

TEST_F(PickFile, a_chosen_desktop_entry_may_be_launched_from_where_it_lies)
{
    auto launches = app->state().get<desktop::AppLaunches>();
    ASSERT_TRUE(launches);
    dialogs->queue_answer(std::vector<std::filesystem::path> { "/home/u/Downloads/tool.desktop" });
    EXPECT_EQ(run({ { "filters", nullptr } }), ok("/home/u/Downloads/tool.desktop"));
    EXPECT_TRUE(launches->was_picked("/home/u/Downloads/tool.desktop"));
    EXPECT_FALSE(launches->was_picked("/home/u/Downloads/other.desktop"));
}

TEST_F(PickFile, a_cancelled_dialog_is_null_and_no_filters_is_allowed)
{
    EXPECT_EQ(run({ { "filters", nullptr } }), ok(nullptr));
    EXPECT_TRUE(dialogs->requests().front().filters.empty());
}

TEST_F(PickFile, a_path_that_is_not_utf8_is_answered_with_replacement_characters)
{
    dialogs->queue_answer(std::vector<std::filesystem::path> { "/home/u/caf\xe9/a\xff.json" });
    EXPECT_EQ(run(Json::object()), ok("/home/u/caf\uFFFD/a\uFFFD.json"));
}

TEST_F(PickFile, filters_read_as_objects_or_pairs_and_a_refused_list_shows_no_dialog)
{
    struct Case {
        std::string body;
        // Empty: accepted.
        std::string detail;
    };
    const Case cases[] = {
        { R"({"filters":[["JSON",["json"]]]})", "" },
        { R"({"filters":[{"name":"JSON","extensions":["json"],"note":1,"note":2}]})", "" },
        { R"({"filters":[{"name":"A","name":"JSON","extensions":["json"]}]})", "duplicate field `name`" },
        { R"({"filters":[{"name":"JSON","extensions":["json"],"extensions":["x"]}]})", "duplicate field `extensions`" },
        { R"({"filters":[["JSON"]]})", "invalid length 1, expected struct FileFilter with 2 elements" },
        { R"({"filters":[["JSON",["json"],"x"]]})", "invalid length 3, expected struct FileFilter with 2 elements" },
        { R"({"filters":[[5,["json"]]]})", "invalid type: integer `5`, expected a string" },
        { R"({"filters":[{"name":"JSON"}]})", "missing field `extensions`" },
        { R"({"filters":[7]})", "invalid type: integer `7`, expected struct FileFilter" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body);
        // Each call runs in an application of its own.
        TearDown();
        SetUp();
        dialogs->queue_answer(std::vector<std::filesystem::path> { "/tmp/x.json" });
        auto answer = run_text(test.body);
        auto requests = dialogs->requests();
        EXPECT_EQ(dialogs->open_count(), 0u);
        if (!test.detail.empty()) {
            EXPECT_EQ(answer, failed(testing::invalid_args("filters", "pick_file", test.detail)));
            EXPECT_TRUE(requests.empty()) << "a refused call opened a dialog";
            continue;
        }
        EXPECT_EQ(answer, ok("/tmp/x.json"));
        if (requests.size() != 1 || requests.back().filters.size() != 1) {
            ADD_FAILURE() << "expected one dialog with one filter";
            continue;
        }
        EXPECT_EQ(requests.back().filters.front().name, "JSON");
        EXPECT_EQ(requests.back().filters.front().extensions, std::vector<std::string> { "json" });
    }
}

// With one asynchronous worker, an open dialog must not hold it: another
// task's call is answered while the dialog is still open.
TEST_F(PickFile, an_open_dialog_holds_no_worker_and_answers_once_it_closes)
{
    dialogs->hold(true);
    dialogs->queue_answer(std::vector<std::filesystem::path> { "/home/u/a.txt" });
    CommandTable own;
    own.add("test_async_ping", RunMode::Async, [](Call&) -> JsonResult { return "pong"; });
    RecordedCall ping("test_async_ping", Json::object(), app.get());
    bool open_during_ping = false;
    auto pinged = ping.reply;
    ping.message.reply = std::make_shared<host::Reply>([&, pinged](bool, std::string text) {
        pinged->resolve(Json::parse(text));
        app->loop().post([&] {
            open_during_ping = !call->answer->has_value();
            dialogs->release();
        });
    });
    also = [&] { dispatch_command(own, ping.message); };
    EXPECT_EQ(run(Json::object()), ok("/home/u/a.txt"));
    EXPECT_EQ(ping.wait(), ok("pong"));
    EXPECT_TRUE(open_during_ping);
}

} // namespace
} // namespace cmd
