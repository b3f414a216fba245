/*
 * Tests the headless back end: how monitors are read from text, how TROVANE_MONITORS feeds them
 * into a new back end, and what it prints on stdout for windows and for opened or revealed
 * targets. The environment, stdout and the opener belong to the whole process, so the tests that
 * change them put them back for those that follow. The parser is tested on its own first, and the
 * back end tests then look only at which list was chosen and what follows from it.
 */
#include "../support/test_app.h"
#include "host/app.h"
#include "host/backend.h"
#include "platform/opener.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Holds just the numbers the text spells out. The name and the work area are derived, so the loop
// below works them out from the index, position and size.
struct Expected {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    double scale;
};

// An entry reads width, x, height, @, scale and two signed offsets, with semicolons between
// entries. Refused text gives nullopt, which is a different answer from an empty list.
TEST(HeadlessMonitors, monitor_texts_parse_or_are_refused_whole)
{
    // In the third case the minus after 1.25 both ends the scale and signs x, giving -1280, while
    // +-200 gives y as -200. That case also allows spaces around the separator and a semicolon at
    // the end.
    const std::vector<std::pair<std::string, std::optional<std::vector<Expected>>>> cases = {
        { "1920x1080@1+0+0", std::vector<Expected> { { 0, 0, 1920, 1080, 1 } } },
        { "1920x1080@1+0+0;2560x1440@1.5+1920+0", std::vector<Expected> { { 0, 0, 1920, 1080, 1 }, { 1920, 0, 2560, 1440, 1.5 } } },
        { "1280x1024@1.25-1280+-200 ; 800x600@2+0+0;", std::vector<Expected> { { -1280, -200, 1280, 1024, 1.25 }, { 0, 0, 800, 600, 2 } } },
        // Bad scale.
        { "1920x1080@0+0+0", std::nullopt },
        { "1920x1080@-1+0+0", std::nullopt },
        { "1920x1080@x+0+0", std::nullopt },
        { "1920x1080@nan+0+0", std::nullopt },
        { "1920x1080@inf+0+0", std::nullopt },
        // Missing or extra parts.
        { "", std::nullopt },
        { "1920x1080", std::nullopt },
        { "1920x1080@1", std::nullopt },
        { "1920x1080@1+0", std::nullopt },
        { "x1080@1+0+0", std::nullopt },
        { "1920x@1+0+0", std::nullopt },
        { "1920x1080@1+0+0+0", std::nullopt },
        { "1920x1080@1+0+", std::nullopt },
        { "0x1080@1+0+0", std::nullopt },
        { "99999999999x1080@1+0+0", std::nullopt },
        { "1920x1080@1+0+99999999999", std::nullopt },
        // One bad monitor spoils the list; so does an empty one in the middle.
        { "1920x1080@1+0+0;junk", std::nullopt },
        { "1920x1080@1+0+0;;800x600@1+1920+0", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE("\"" + text + "\"");
        auto monitors = host::parse_monitors(text);
        // Has to stop the test on a mismatch, because the lines after it dereference the optional.
        ASSERT_EQ(monitors.has_value(), expected.has_value());
        if (!expected)
            continue;
        ASSERT_EQ(monitors->size(), expected->size());
        for (size_t index = 0; index < expected->size(); ++index) {
            const auto& monitor = (*monitors)[index];
            const auto& want = (*expected)[index];
            // Names count from one by place in the text, so the second entry becomes HEADLESS-2.
            EXPECT_EQ(monitor.name, "HEADLESS-" + std::to_string(index + 1));
            EXPECT_EQ(monitor.position, (host::PhysicalPosition { want.x, want.y }));
            EXPECT_EQ(monitor.size, (host::PhysicalSize { want.width, want.height }));
            EXPECT_DOUBLE_EQ(monitor.scale_factor, want.scale);
            // The text has no field for a work area, so the whole monitor counts as usable.
            EXPECT_EQ(monitor.work_position, monitor.position);
            EXPECT_EQ(monitor.work_size, monitor.size);
        }
    }
}

// Sets or removes TROVANE_MONITORS for one scope and restores the earlier state at its end.
// Without that, one case's value would leak into the next and into other tests of the process.
class ScopedMonitorsSetting {
public:
    // A null value removes the variable, which is not the same as setting it to an empty string.
    explicit ScopedMonitorsSetting(const char* value)
    {
        // Copied into a string before the change, as setenv and unsetenv may invalidate the text
        // getenv points to.
        if (const char* old = std::getenv("TROVANE_MONITORS"))
            m_old = old;
        if (value)
            ::setenv("TROVANE_MONITORS", value, 1);
        else
            ::unsetenv("TROVANE_MONITORS");
    }
    ~ScopedMonitorsSetting()
    {
        // Nothing saved means the variable was absent before, so it is removed instead of being
        // set empty.
        if (m_old)
            ::setenv("TROVANE_MONITORS", m_old->c_str(), 1);
        else
            ::unsetenv("TROVANE_MONITORS");
    }

private:
    std::optional<std::string> m_old;
};

TEST(HeadlessBackend, monitors_come_from_the_setting_or_the_default)
{
    struct Case {
        const char* setting;
        size_t count;
        host::PhysicalSize primary_size;
        // The middle of the first monitor, its offset included: 100 + 2560 / 2 = 1380 and 50 +
        // 1440 / 2 = 770 in the last case. Unset, empty and unreadable settings share the
        // default's middle, 960 and 540.
        host::PhysicalPosition cursor;
    };
    const std::vector<Case> cases = {
        { nullptr, 1, { 1920, 1080 }, { 960, 540 } },
        { "", 1, { 1920, 1080 }, { 960, 540 } },
        { "not monitors", 1, { 1920, 1080 }, { 960, 540 } },
        { "2560x1440@1.5+100+50;1920x1080@1+2660+0", 2, { 2560, 1440 }, { 1380, 770 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.setting ? test.setting : "(unset)");
        // Made before the back end and alive until the checks are done, so the setting holds
        // whenever it is read.
        ScopedMonitorsSetting setting(test.setting);
        auto backend = host::make_headless_backend();
        EXPECT_EQ(backend->name(), "headless");
        auto monitors = backend->monitors();
        ASSERT_EQ(monitors.size(), test.count);
        EXPECT_EQ(monitors.front().name, "HEADLESS-1");
        auto primary = backend->primary_monitor();
        ASSERT_TRUE(primary);
        EXPECT_EQ(primary->size, test.primary_size);
        EXPECT_EQ(primary->position, monitors.front().position);
        EXPECT_EQ(backend->cursor_position(), test.cursor);
    }
}

TEST(HeadlessBackend, created_window_prints_its_line_only_when_asked)
{
    test_support::TestAppOptions options;
    options.monitors = std::vector<host::Monitor> {};
    options.runtime_threads = 0;
    auto app = test_support::build_test_app(std::move(options));
    ASSERT_TRUE(app) << app.error();
    host::WindowState state;
    state.label = "widget-clock";
    auto window = std::make_shared<host::Window>(**app, state);

    for (bool print : { true, false }) {
        SCOPED_TRACE(print);
        auto backend = host::make_headless_backend({}, print);
        // Capture starts after the back end is made, so only what window_created writes is
        // compared.
        testing::internal::CaptureStdout();
        backend->window_created(*window, "http://127.0.0.1:4000/?label=widget-clock#token");
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, print ? "window widget-clock http://127.0.0.1:4000/?label=widget-clock#token\n" : "");
    }
    // A list given as {} stays empty and has no primary monitor, unlike a call without arguments,
    // which takes its monitors from the setting or the default.
    EXPECT_FALSE(host::make_headless_backend({}, false)->primary_monitor());
}

// What the printing opener writes stays one line, whatever the target holds.
TEST(HeadlessBackend, printed_targets_escape_control_characters)
{
    // Making the back end replaces the process-wide opener with one that prints, so the earlier
    // one is kept here and put back below.
    auto previous = platform::opener();
    auto backend = host::make_headless_backend();
    testing::internal::CaptureStdout();
    (void)platform::opener()->open("https://x.org/\nwindow main http://127.0.0.1:1/\\");
    (void)platform::opener()->reveal("/tmp/a\rb", platform::RevealKind::Item);
    std::string printed = testing::internal::GetCapturedStdout();
    platform::set_opener(previous);
    // The newline inside the target becomes the four characters \x0a and the carriage return \x0d.
    // The backslash is doubled, so a literal one cannot be mistaken for the start of an escape.
    // The only real newlines are those that end the two lines.
    EXPECT_EQ(printed, "open https://x.org/\\x0awindow main http://127.0.0.1:1/\\\\\nreveal-item /tmp/a\\x0db\n");
}

} // namespace
