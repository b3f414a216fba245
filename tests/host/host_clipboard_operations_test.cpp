/*
 * Runs the clipboard commands of an app on the headless back end against its in-memory clipboard,
 * by two routes: call() speaks for a window and is held to that window's grants, while service()
 * speaks for the back end and is not. Answers are compared with what the clipboard object itself
 * holds, so a write is also checked without the matching read command. Each test gets a new app,
 * hence an empty clipboard whose sequence number starts afresh.
 */
#include "../support/test_app.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "host/app.h"
#include "host/headless/headless_backend.h"
#include "host/host_commands.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using host::Json;

// The start of a 1 × 1 PNG: the signature and the header chunk.
const std::string PNG("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);

// Owns the app and borrows the clipboard inside its back end, so the clipboard pointer is good
// only as long as app lives.
class HostClipboard : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.runtime_threads = 0;
        // The context is built from the embedded asset tables, not by hand, so the grants tested
        // here are the ones those tables give.
        options.context = ctx::build_app_context(ctx::embedded_asset_tables());
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        // static_cast checks nothing at run time; this relies on the app running on a
        // HeadlessBackend.
        clipboard = &static_cast<host::HeadlessBackend&>(app->backend()).memory_clipboard();
    }

    host::JsonResult call(const std::string& name, const Json& args = Json::object(), const std::string& label = "main")
    {
        return host::call_host_command(*app, label, name, args);
    }

    // The back end's own call, past the grants.
    host::JsonResult service(const std::string& name, const Json& args = Json::object())
    {
        // The answer comes through a callback that writes to this local, so the command has to
        // answer before call_host_service returns. If the optional is still empty then, the test
        // fails and the caller gets an error result instead.
        std::optional<host::JsonResult> result;
        host::call_host_service(*app, "main", name, args, [&](host::JsonResult answer) { result = std::move(answer); });
        EXPECT_TRUE(result) << name << " did not answer";
        return result ? *result : host::error("no answer");
    }

    std::unique_ptr<host::App> app;
    platform::MemoryClipboard* clipboard = nullptr;
};

TEST_F(HostClipboard, text_and_html_reach_the_clipboard_and_read_back)
{
    // The text carries the label, so each round writes something new and cannot pass on what the
    // round before left behind.
    for (const std::string label : { "main", "sticky-note-7", "alarm-omega-2" }) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(call("plugin:clipboard-manager|write_text", { { "text", "hola " + label } }, label));
        EXPECT_EQ(clipboard->read_text().value(), "hola " + label);
        EXPECT_EQ(call("plugin:clipboard-manager|read_text", Json::object(), label).value(), "hola " + label);
    }

    // altText is the plain side of the same write: read_text answers it, while the markup is kept
    // apart as HTML.
    ASSERT_TRUE(call("plugin:clipboard-manager|write_html", { { "html", "<b>hola</b>" }, { "altText", "hola" } }));
    EXPECT_EQ(clipboard->read_html().value(), "<b>hola</b>");
    EXPECT_EQ(call("plugin:clipboard-manager|read_text").value(), "hola");

    // Text is text, empty or not; an image alone is no text.
    ASSERT_TRUE(call("plugin:clipboard-manager|write_text", { { "text", "" } }));
    EXPECT_EQ(call("plugin:clipboard-manager|read_text").value(), "");
    clipboard->set_content({ std::nullopt, std::nullopt, PNG });
    auto none = call("plugin:clipboard-manager|read_text");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the clipboard holds no text");
}

TEST_F(HostClipboard, images_and_clear_answer_the_back_end_but_not_pages)
{
    for (const char* name :
        { "plugin:clipboard-manager|read_image", "plugin:clipboard-manager|write_image", "plugin:clipboard-manager|clear" }) {
        SCOPED_TRACE(name);
        // One argument object goes with all three names. The refusal must be the grant's text and
        // not a complaint about the empty image, so admission is decided before the arguments are
        // looked at.
        auto refused = call(name, { { "image", Json::array() } });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), std::string("Command ") + name + " not allowed by ACL");
    }

    // Nothing has been copied yet. The command answers an error for that, whereas the clipboard
    // object's own reads succeed with an empty optional, as the checks after clear show.
    auto empty = service("plugin:clipboard-manager|read_image");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "the clipboard holds no image");

    Json bytes = Json::array();
    // Bytes travel as an array of numbers. The loop variable is unsigned because the first byte,
    // 0x89, must become 137; a signed char would give -119.
    for (unsigned char c : PNG)
        bytes.push_back(c);
    ASSERT_TRUE(service("plugin:clipboard-manager|write_image", { { "image", bytes } }));
    EXPECT_EQ(clipboard->read_png().value(), PNG);
    EXPECT_EQ(service("plugin:clipboard-manager|read_image").value(), bytes);

    // Three bytes cannot hold the PNG signature. The read after the refusal shows that the earlier
    // image stays in place.
    auto not_png = service("plugin:clipboard-manager|write_image", { { "image", { 1, 2, 3 } } });
    ASSERT_FALSE(not_png);
    EXPECT_EQ(not_png.error(), "the image is not a PNG");
    EXPECT_EQ(clipboard->read_png().value(), PNG);

    ASSERT_TRUE(service("plugin:clipboard-manager|clear"));
    EXPECT_EQ(clipboard->read_png().value(), std::nullopt);
    EXPECT_EQ(clipboard->read_text().value(), std::nullopt);
}

TEST_F(HostClipboard, wrong_arguments_answer_the_argument_texts_and_change_nothing)
{
    // This one change brings the sequence number to 1. The check at the end then proves that no
    // refused call wrote anything, not even the same text again.
    clipboard->set_content({ "before", std::nullopt, std::nullopt });
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // Each message names the offending key and then the reason: missing, of the wrong type, or out
    // of range. { "x" } builds a one-element array, hence "sequence". 256 is one more than a u8
    // can hold, and the 137 before it passes, so elements are judged one by one.
    const std::vector<Case> cases = {
        { "write_text", Json::object(),
            "invalid args `text` for command `plugin:clipboard-manager|write_text`: command plugin:clipboard-manager|write_text missing "
            "required key text" },
        { "write_text", { { "text", 5 } },
            "invalid args `text` for command `plugin:clipboard-manager|write_text`: invalid type: integer `5`, expected a string" },
        { "write_html", { { "html", "<b>x</b>" } },
            "invalid args `altText` for command `plugin:clipboard-manager|write_html`: command plugin:clipboard-manager|write_html missing "
            "required key altText" },
        { "write_html", { { "html", { "x" } }, { "altText", "x" } },
            "invalid args `html` for command `plugin:clipboard-manager|write_html`: invalid type: sequence, expected a string" },
        { "write_image", { { "image", "iVBORw0KGgo=" } },
            "invalid args `image` for command `plugin:clipboard-manager|write_image`: invalid type: string \"iVBORw0KGgo=\", expected a "
            "sequence" },
        { "write_image", { { "image", { 137, 256 } } },
            "invalid args `image` for command `plugin:clipboard-manager|write_image`: invalid value: integer `256`, expected u8" },
    };
    for (const auto& test : cases) {
        std::string name = "plugin:clipboard-manager|" + test.name;
        SCOPED_TRACE(name + " " + test.args.dump());
        // Sent past the grants, since write_image would otherwise be refused before its arguments
        // were read.
        auto result = service(name, test.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), test.error);
    }
    EXPECT_EQ(clipboard->read_text().value(), "before");
    EXPECT_EQ(clipboard->sequence_number(), 1u);
}

} // namespace
