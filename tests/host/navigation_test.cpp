/*
 * Checks which navigations load, open outside the application or are refused. A table pairs
 * requests for the three navigation steps with the expected verdict, and one loop runs them all
 * through decide_navigation. The verdict depends on the step, the address compared with the page's
 * own, and whether a link or a user gesture was behind the request.
 */
#include "host/navigation.h"

#include <gtest/gtest.h>

namespace {

using host::decide_navigation;
using host::NavigationRequest;
using host::NavigationStep;
using host::NavigationVerdict;

// The port is part of the comparison: an answer from 4711 may fill the top level, one from 4712
// may not.
constexpr std::string_view PAGE = "http://127.0.0.1:4711";
constexpr std::string_view EMBED = "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1";

TEST(Navigation, frames_load_other_sites_while_the_page_itself_stays_put)
{
    struct Case {
        const char* name;
        NavigationRequest request;
        NavigationVerdict verdict;
    };
    auto action = [](std::string_view uri, bool link, bool gesture) {
        // The last field, top level, is false here, so these cases don't say whether the page or a
        // frame navigates. Replacing the page is tested at the response step, where that flag is
        // set.
        return NavigationRequest { NavigationStep::Action, uri, PAGE, link, gesture, false };
    };
    auto response = [](std::string_view uri, bool top_level) {
        return NavigationRequest { NavigationStep::Response, uri, PAGE, false, false, top_level };
    };
    auto new_window = [](std::string_view uri, bool link, bool gesture) {
        return NavigationRequest { NavigationStep::NewWindow, uri, PAGE, link, gesture, false };
    };
    // A gesture alone doesn't send an action outside: the embedded player has one but no link, and
    // loads. For a new window the gesture is enough, and without it the same address is refused.
    // Local files are refused with or without a click.
    std::vector<Case> cases {
        { "the page's own address", action("http://127.0.0.1:4711/?label=main", false, false), NavigationVerdict::Load },
        { "a blank frame", action("about:blank", false, false), NavigationVerdict::Load },
        // The frame is made while the click that loads the video runs.
        { "an embedded player made in a click", action(EMBED, false, true), NavigationVerdict::Load },
        { "an embedded page without a gesture", action("https://example.org/", false, false), NavigationVerdict::Load },
        { "its answer inside the frame", response(EMBED, false), NavigationVerdict::Load },
        { "another site replacing the page", response("https://example.org/", true), NavigationVerdict::Refuse },
        { "another port of loopback replacing the page", response("http://127.0.0.1:4712/", true), NavigationVerdict::Refuse },
        { "the page's own answer", response("http://127.0.0.1:4711/?label=main", true), NavigationVerdict::Load },
        { "a clicked link to another site", action("https://example.org/", true, true), NavigationVerdict::OpenOutside },
        { "a clicked mail link", action("mailto:someone@example.org", true, true), NavigationVerdict::OpenOutside },
        { "a clicked link to a local file", action("file:///etc/passwd", true, true), NavigationVerdict::Refuse },
        { "a frame of a local file", action("file:///etc/passwd", false, false), NavigationVerdict::Refuse },
        { "a frame of data", action("data:text/html,<p>x</p>", false, false), NavigationVerdict::Refuse },
        { "a new window the user asked for", new_window("https://example.org/", false, true), NavigationVerdict::OpenOutside },
        { "a new window a script asked for", new_window("https://example.org/", false, false), NavigationVerdict::Refuse },
        { "a new window of the page's own", new_window("http://127.0.0.1:4711/", true, true), NavigationVerdict::Refuse },
    };
    for (const auto& [name, request, verdict] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decide_navigation(request), verdict);
    }
}

} // namespace
