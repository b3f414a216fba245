#include "windows/hotkeys.h"

namespace windows {

tl::expected<void, std::string> register_global_shortcuts(host::App& app)
{
    // FIXME: register the global-shortcut service (X11 key grabs under the gtk back end, the model headless).
    (void)app;
    return {};
}

tl::expected<void, std::string> register_global_hotkeys(
    host::App& app, const std::string& popover, const std::string& library, const std::string& note)
{
    // FIXME: unregister every shortcut, grab the given ones (skipping duplicates), log the outcome and call
    // shell::record_registered_hotkeys. Until then nothing is registered, and saying so keeps the
    // health report's "hotkeys" row truthful.
    (void)app;
    (void)popover;
    (void)library;
    (void)note;
    return tl::unexpected<std::string>("los atajos globales todavía no están en este build");
}

} // namespace windows
