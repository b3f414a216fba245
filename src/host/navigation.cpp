#include "host/navigation.h"

namespace host {

namespace {

bool is_web(std::string_view uri)
{
    return uri.starts_with("https://") || uri.starts_with("http://");
}

bool opens_outside(std::string_view uri)
{
    return is_web(uri) || uri.starts_with("mailto:");
}

bool is_own(const NavigationRequest& request)
{
    return request.uri == "about:blank" || request.uri == "about:srcdoc" || origin_of(request.uri) == request.page_origin;
}

} // namespace

NavigationVerdict decide_navigation(const NavigationRequest& request)
{
    switch (request.step) {
    case NavigationStep::Response:
        return request.top_level && !is_own(request) ? NavigationVerdict::Refuse : NavigationVerdict::Load;
    case NavigationStep::NewWindow:
        // The application opens its own windows through its commands.
        if (is_own(request) || !(request.link_clicked || request.user_gesture))
            return NavigationVerdict::Refuse;
        return opens_outside(request.uri) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
    case NavigationStep::Action:
        break;
    }
    if (is_own(request))
        return NavigationVerdict::Load;
    // A clicked link leaves for the browser wherever it sits. Anything else
    // of the web may be a frame's document (a frame made in a click handler
    // counts as a user gesture, so that says nothing); a top-level one is
    // stopped when its answer arrives.
    if (request.link_clicked)
        return opens_outside(request.uri) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
    return is_web(request.uri) ? NavigationVerdict::Load : NavigationVerdict::Refuse;
}

} // namespace host
