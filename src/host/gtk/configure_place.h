#pragma once

// Where a toplevel's frame is, from what a configure event and the reads
// after it say; only src/host/gtk and its tests include this.

#include <optional>
#include <utility>

namespace host {

// Logical pixels.
struct ConfigureReading {
    // A synthetic event, sent by the window manager: its x and y are the
    // client's root coordinates, as the window manager placed it. The X
    // server's own events give them relative to the client's parent.
    bool from_window_manager = false;
    // The client sits in a frame of the window manager's, not on the root.
    bool reparented = false;
    int event_x = 0;
    int event_y = 0;
    int width = 0;
    int height = 0;
    // The frame's rectangle and the client's root origin, each read apart.
    int frame_x = 0;
    int frame_y = 0;
    int frame_width = 0;
    int frame_height = 0;
    int origin_x = 0;
    int origin_y = 0;
};

// The frame's corner, or nothing while the event cannot tell it. A
// reparenting window manager moves the frame, not the client, and says where
// with a synthetic event; the server's own events of a framed client carry
// only its place in the frame, and the frame read then may be one not yet
// moved to the window's place (at 0, 0) or just made (smaller than the
// client). The borders read are right all along.
inline std::optional<std::pair<int, int>> configured_frame_corner(const ConfigureReading& reading)
{
    if (reading.frame_width < reading.width || reading.frame_height < reading.height)
        return std::nullopt;
    if (reading.from_window_manager)
        return std::pair { reading.event_x - (reading.origin_x - reading.frame_x), reading.event_y - (reading.origin_y - reading.frame_y) };
    if (reading.reparented)
        return std::nullopt;
    return std::pair { reading.event_x, reading.event_y };
}

} // namespace host
