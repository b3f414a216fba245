/*
 * Drives the dialog commands of a headless app and checks what the caller gets back, what the
 * scripted dialogs were asked to show, and how many dialogs the popover state counts as open. A
 * test queues the user's reply, makes the call, then reads the recorded requests. Replies must be
 * queued before the call, since the answer is expected before it returns unless the dialogs are
 * held. Calls go in by two doors: host commands, which are checked against the window's grants,
 * and host services, which the back end itself uses.
 */
#include "../support/test_app.h"
#include "app/startup_steps.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "host/app.h"
#include "host/headless/headless_backend.h"
#include "host/host_commands.h"
#include "windows/popover_state.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using host::Json;
namespace fs = std::filesystem;

// Builds a fresh app for each test, so the recorded dialogs and the popover count can be compared
// with exact totals.
class HostDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.runtime_threads = 0;
        options.context = ctx::build_app_context(ctx::embedded_asset_tables());
        // The host services as start-up registers them: the dialog service
        // counts open dialogs on the popover.
        options.configure = [](host::AppBuilder& builder) {
            // Builds a second context instead of capturing the one in options, because options is
            // moved into test_app below and this function must not depend on it.
            shell::register_host_services(builder, ctx::build_app_context(ctx::embedded_asset_tables()));
        };
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        // The cast is unchecked and relies on test_app giving a headless back end. ASSERT_TRUE
        // above leaves SetUp before this line when there is no app, and gtest then skips the test
        // body, so dialogs is not used while null.
        dialogs = &static_cast<host::HeadlessBackend&>(app->backend()).scripted_dialogs();
    }

    // The back end's own call; nothing when it has not answered yet.
    std::shared_ptr<std::optional<host::JsonResult>> start(const std::string& name, const Json& args, const std::string& label = "main")
    {
        // Shared between the caller and the callback, because a held dialog answers after this
        // method has returned. An empty optional means no answer yet.
        auto result = std::make_shared<std::optional<host::JsonResult>>();
        host::call_host_service(*app, label, name, args, [result](host::JsonResult answer) {
            EXPECT_FALSE(result->has_value()) << "answered twice";
            *result = std::move(answer);
        });
        return result;
    }

    // For calls expected to answer at once: it goes through start and unwraps the result. A late
    // answer fails the test here, and the error returned in its place keeps the empty optional
    // from being dereferenced. Use start alone while dialogs are held.
    host::JsonResult service(const std::string& name, const Json& args, const std::string& label = "main")
    {
        auto result = start(name, args, label);
        EXPECT_TRUE(result->has_value()) << name << " did not answer";
        return result->has_value() ? **result : host::error("no answer");
    }

    uint64_t popover_count() { return app->state().get<windows::PopoverState>()->dialogs_open.load(); }

    std::unique_ptr<host::App> app;
    // Borrowed from the back end reached through app, so it is valid only as long as app is.
    platform::ScriptedDialogs* dialogs = nullptr;
};

TEST_F(HostDialogs, pages_are_refused_every_dialog_while_the_back_end_is_answered)
{
    for (const char* op : { "open", "save", "message", "ask", "confirm" }) {
        std::string name = std::string("plugin:dialog|") + op;
        for (const char* label : { "main", "settings", "widget-notes" }) {
            SCOPED_TRACE(name + " from " + label);
            std::optional<host::JsonResult> result;
            // The callback holds a reference to the local result, so the refusal has to arrive
            // during the call; ASSERT_TRUE(result) checks that before the error is read.
            host::call_host_command(
                *app, label, name, { { "message", "hola" } }, [&](host::JsonResult answer) { result = std::move(answer); });
            ASSERT_TRUE(result);
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error(), "Command " + name + " not allowed by ACL");
        }
    }
    EXPECT_TRUE(dialogs->requests().empty());
    EXPECT_TRUE(dialogs->messages().empty());
    EXPECT_TRUE(dialogs->confirms().empty());

    // The same confirm name succeeds through the service call, so the refusals above come from the
    // grant check and not from an unregistered service.
    dialogs->queue_confirm(true);
    EXPECT_EQ(service("plugin:dialog|confirm", { { "message", "¿Seguro?" } }).value(), true);
}

TEST_F(HostDialogs, pickers_answer_the_choice_in_their_shape)
{
    fs::path folder = fs::temp_directory_path();
    struct Case {
        std::string name;
        Json args;
        std::optional<std::vector<fs::path>> chosen;
        Json answer;
        platform::PickerKind kind;
        std::optional<fs::path> folder;
        std::string file_name;
    };
    // A default path is split for the picker: "/srv/notes/today.md" becomes folder "/srv/notes"
    // and, for save only, the name "today.md". A bare "report.csv" gives a name and no folder, and
    // a trailing slash gives a folder and no name. With directory set, the path is itself the
    // folder. A cancelled picker answers null, and multiple answers a list.
    const std::vector<Case> cases = {
        { "open", Json::object(), std::vector<fs::path> { "/tmp/a.txt" }, "/tmp/a.txt", platform::PickerKind::OpenFile, std::nullopt, "" },
        { "open", { { "multiple", true } }, std::vector<fs::path> { "/tmp/a.txt", "/tmp/b.txt" }, { "/tmp/a.txt", "/tmp/b.txt" },
            platform::PickerKind::OpenFiles, std::nullopt, "" },
        { "open", { { "multiple", true } }, std::nullopt, nullptr, platform::PickerKind::OpenFiles, std::nullopt, "" },
        { "open", { { "directory", true }, { "defaultPath", folder.string() } }, std::vector<fs::path> { folder }, folder.string(),
            platform::PickerKind::OpenFolder, folder, "" },
        { "open", { { "defaultPath", "/srv/notes/today.md" } }, std::nullopt, nullptr, platform::PickerKind::OpenFile,
            fs::path("/srv/notes"), "" },
        { "save", { { "defaultPath", "/srv/notes/today.md" } }, std::vector<fs::path> { "/srv/notes/hoy.md" }, "/srv/notes/hoy.md",
            platform::PickerKind::SaveFile, fs::path("/srv/notes"), "today.md" },
        { "save", { { "defaultPath", "report.csv" } }, std::nullopt, nullptr, platform::PickerKind::SaveFile, std::nullopt, "report.csv" },
        { "save", { { "defaultPath", "/srv/exports/" } }, std::nullopt, nullptr, platform::PickerKind::SaveFile, fs::path("/srv/exports/"),
            "" },
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto& test = cases[index];
        SCOPED_TRACE(test.name + " " + test.args.dump());
        dialogs->queue_answer(test.chosen);
        Json args = test.args;
        args["title"] = "Elegir";
        args["filters"] = Json::array({ Json { { "name", "Texto" }, { "extensions", { "txt", "md" } } } });
        EXPECT_EQ(service("plugin:dialog|" + test.name, args, "widget-notes").value(), test.answer);
        auto requests = dialogs->requests();
        // Requests pile up over the loop, so case 0 expects one and case 1 two; a picker shown
        // twice would break the count.
        ASSERT_EQ(requests.size(), index + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.kind, test.kind);
        EXPECT_EQ(request.title, "Elegir");
        EXPECT_EQ(request.folder, test.folder);
        EXPECT_EQ(request.file_name, test.file_name);
        EXPECT_EQ(request.parent_label, "widget-notes");
        ASSERT_EQ(request.filters.size(), 1u);
        EXPECT_EQ(request.filters[0].name, "Texto");
        EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string> { "txt", "md" }));
    }
}

TEST_F(HostDialogs, messages_and_questions_answer_once_closed)
{
    EXPECT_EQ(
        service("plugin:dialog|message", { { "message", "Listo" }, { "title", "Trovane" }, { "kind", "warning" }, { "okLabel", "Vale" } })
            .value(),
        nullptr);
    EXPECT_EQ(service("plugin:dialog|message", { { "message", "Hola" } }).value(), nullptr);
    auto messages = dialogs->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Listo");
    EXPECT_EQ(messages[0].title, "Trovane");
    EXPECT_EQ(messages[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(messages[0].ok_label, "Vale");
    EXPECT_EQ(messages[0].parent_label, "main");
    // The second message set neither kind nor okLabel: the kind falls back to Info and the label
    // stays empty.
    EXPECT_EQ(messages[1].kind, platform::MessageKind::Info);
    EXPECT_EQ(messages[1].ok_label, "");

    struct Case {
        std::string name;
        Json args;
        std::optional<bool> queued;
        bool answer;
        platform::ConfirmButtons buttons;
        std::string accept_label;
        std::string reject_label;
    };
    // ask takes yesLabel and noLabel, confirm takes okLabel and cancelLabel; both pairs land in
    // accept_label and reject_label, which stay empty when no label is given.
    const std::vector<Case> cases = {
        { "ask", { { "yesLabel", "Borrar" }, { "noLabel", "Dejar" } }, true, true, platform::ConfirmButtons::YesNo, "Borrar", "Dejar" },
        { "ask", Json::object(), false, false, platform::ConfirmButtons::YesNo, "", "" },
        { "confirm", { { "okLabel", "Sí" }, { "cancelLabel", "No" } }, true, true, platform::ConfirmButtons::OkCancel, "Sí", "No" },
        // Nothing queued: the dialog was closed.
        { "confirm", Json::object(), std::nullopt, false, platform::ConfirmButtons::OkCancel, "", "" },
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto& test = cases[index];
        SCOPED_TRACE(test.name + " " + test.args.dump());
        // The first three cases queue one reply each and use it up, so the fourth finds an empty
        // queue and gets false. A reply left over would be taken by the next question.
        if (test.queued)
            dialogs->queue_confirm(*test.queued);
        Json args = test.args;
        args["message"] = "¿Borrar la nota?";
        EXPECT_EQ(service("plugin:dialog|" + test.name, args).value(), test.answer);
        auto confirms = dialogs->confirms();
        ASSERT_EQ(confirms.size(), index + 1);
        EXPECT_EQ(confirms.back().text, "¿Borrar la nota?");
        EXPECT_EQ(confirms.back().buttons, test.buttons);
        EXPECT_EQ(confirms.back().accept_label, test.accept_label);
        EXPECT_EQ(confirms.back().reject_label, test.reject_label);
    }
}

TEST_F(HostDialogs, wrong_arguments_answer_the_argument_texts_and_show_nothing)
{
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // The cases cover a missing key, a wrong type, an unknown variant and a filter without one of
    // its fields. Texts are compared whole, so any change of wording breaks them.
    const std::vector<Case> cases = {
        { "message", Json::object(),
            "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required key message" },
        { "message", { { "message", 1 } },
            "invalid args `message` for command `plugin:dialog|message`: invalid type: integer `1`, expected a string" },
        { "message", { { "message", "x" }, { "kind", "fatal" } },
            "invalid args `kind` for command `plugin:dialog|message`: unknown variant `fatal`, expected one of `info`, `warning`, "
            "`error`" },
        { "ask", { { "message", "x" }, { "yesLabel", false } },
            "invalid args `yesLabel` for command `plugin:dialog|ask`: invalid type: boolean `false`, expected a string" },
        { "confirm", { { "title", "x" } },
            "invalid args `message` for command `plugin:dialog|confirm`: command plugin:dialog|confirm missing required key message" },
        { "open", { { "multiple", "yes" } },
            "invalid args `multiple` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean" },
        { "open", { { "filters", Json::array({ Json { { "name", "Texto" } } }) } },
            "invalid args `filters` for command `plugin:dialog|open`: missing field `extensions`" },
        { "save", { { "defaultPath", 3 } },
            "invalid args `defaultPath` for command `plugin:dialog|save`: invalid type: integer `3`, expected a string" },
    };
    for (const auto& test : cases) {
        std::string name = "plugin:dialog|" + test.name;
        SCOPED_TRACE(name + " " + test.args.dump());
        auto result = service(name, test.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), test.error);
    }
    auto not_object = service("plugin:dialog|message", Json::array());
    ASSERT_FALSE(not_object);
    EXPECT_EQ(not_object.error(), "invalid args for command `plugin:dialog|message`: expected an object");
    // A call with wrong arguments must neither show a dialog nor leave the popover count raised.
    EXPECT_TRUE(dialogs->requests().empty());
    EXPECT_TRUE(dialogs->messages().empty());
    EXPECT_TRUE(dialogs->confirms().empty());
    EXPECT_EQ(popover_count(), 0u);
}

// The answer waits for the dialog, and the popover counts it as open until then.
TEST_F(HostDialogs, a_dialog_counts_as_open_until_it_answers)
{
    // Holding must start before the calls, or both would answer at once. start is used because
    // service would fail on the missing answer.
    dialogs->hold(true);
    dialogs->queue_confirm(true);
    auto confirmed = start("plugin:dialog|confirm", { { "message", "¿Seguro?" } });
    auto shown = start("plugin:dialog|message", { { "message", "Hecho" } });
    EXPECT_FALSE(confirmed->has_value());
    EXPECT_FALSE(shown->has_value());
    EXPECT_EQ(dialogs->open_count(), 2u);
    EXPECT_EQ(popover_count(), 2u);

    dialogs->release();
    ASSERT_TRUE(confirmed->has_value());
    EXPECT_EQ(confirmed->value().value(), true);
    ASSERT_TRUE(shown->has_value());
    EXPECT_EQ(shown->value().value(), nullptr);
    EXPECT_EQ(dialogs->open_count(), 0u);
    EXPECT_EQ(popover_count(), 0u);
}

} // namespace
