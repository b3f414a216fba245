// What a window's web view does with a load it is asked for: the rule as a plain function of the request.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The scheme, host and port of a URL ("http://127.0.0.1:4711").
inline std::string origin_of(std::string_view url)
{
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    size_t path_start = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, path_start));
}

enum class NavigationStep {
    // A load about to start, in the page or in a frame it embeds (the web
    // view does not say which).
    Action,
    // A load that would open a new window.
    NewWindow,
    // The answer to a load has arrived; the web view says whether it is the
    // window's top-level document.
    Response,
};

enum class NavigationVerdict { Load, OpenOutside, Refuse };

struct NavigationRequest {
    NavigationStep step = NavigationStep::Action;
    std::string_view uri;
    // The origin of the window's own page.
    std::string_view page_origin;
    bool link_clicked = false;
    bool user_gesture = false;
    // For a response: it replaces the window's own page.
    bool top_level = false;
};

// The window's page stays its own: a top-level load of another origin is
// refused, or opened in the desktop's browser when the user followed a link
// to it; a frame the page embeds loads another site's page inside it.
NavigationVerdict decide_navigation(const NavigationRequest& request);

} // namespace host
