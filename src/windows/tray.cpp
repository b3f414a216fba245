#include "windows/tray.h"

namespace windows {

tl::expected<void, std::string> build_tray_menu(host::App& app)
{
    // FIXME: build the menu (show, settings, notifs, capture, presenting, launch, about, update, reload, quit)
    // from the native texts.
    (void)app;
    return {};
}

tl::expected<void, std::string> build_tray_icon(host::App& app, const TrayIconOptions& options)
{
    // FIXME: decode the build's 88 × 88 image (fatal "valid tray png"), build the StatusNotifier item with
    // the menu, send left clicks to the icon handler and register it with the host.
    (void)app;
    (void)options;
    return {};
}

void rebuild_tray_menu(host::App& app)
{
    // FIXME: rebuild the menu and hand it to the icon "main-tray" when it exists.
    (void)app;
}

} // namespace windows
