#pragma once

// The gtk back end's desktop services; only src/host/gtk includes this.

#include "host/hotkeys.h"
#include "host/tray.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

typedef struct _GError GError;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWindow GtkWindow;

namespace host {

class Backend;
class EventLoop;

// Opens the display and builds the back end; make_gtk_backend in the test
// binary, the module's entry point in the program.
tl::expected<std::unique_ptr<Backend>, std::string> open_gtk_backend();

// The StatusNotifier item and its dbusmenu on the session bus while a
// StatusNotifierWatcher runs, else the XEmbed icon.
std::unique_ptr<Tray> make_gtk_tray(std::string item_id, std::string title);

// Key grabs on the X root window; refuses every registration off X11.
std::unique_ptr<GlobalHotkeys> make_x11_hotkeys();

// The CLIPBOARD selection through GTK; calls from other threads are carried
// out on the event loop.
std::unique_ptr<platform::Clipboard> make_gtk_clipboard(EventLoop& loop);

// The PNG bytes as an image the caller owns, or null when they do not
// decode; `error` then holds the decoder's reason when it gave one.
GdkPixbuf* decode_png(std::string_view png, GError** error);

// GDK's coordinates are logical: these turn them into the model's physical
// pixels with the scale of the monitor that holds the point (1 off every
// monitor).
int scale_at(int x, int y);
// The pointer's position in physical pixels; nothing without a pointer.
std::optional<PhysicalPosition> pointer_position();

// Pickers through GtkFileChooserNative (the desktop portal where one runs),
// message boxes through GtkMessageDialog; `parent_of` finds a window by label.
std::unique_ptr<platform::Dialogs> make_gtk_dialogs(std::function<GtkWindow*(const std::string& label)> parent_of);

} // namespace host
