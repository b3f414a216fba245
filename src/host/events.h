#pragma once

#include "host/json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// Whose events a listener receives.
struct EventTarget {
    enum class Kind { Any, AnyLabel };
    Kind kind = Kind::Any;
    std::string label;

    static EventTarget any() { return {}; }
    static EventTarget any_label(std::string label) { return { Kind::AnyLabel, std::move(label) }; }
    // {"kind":"Any"} or {"kind":"AnyLabel","label":…}; also a bare label text.
    static tl::expected<EventTarget, std::string> from_json(const Json& value);
};

// Event names are non-empty runs of letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// The event service: listeners registered by pages (through the host commands
// of the "event" service) and by back-end code, and delivery to both.
//
// An event emitted to everyone reaches every listener of its name. An event
// emitted to label L reaches the listeners in window L whose target is Any or
// AnyLabel L, and listeners in any window whose target is AnyLabel L.
class Events {
public:
    // Sends one frame to a window's page; set by the host to the bridge.
    using WindowSink = std::function<void(const std::string& label, const std::string& frame)>;
    using NativeHandler = std::function<void(const std::string& event, const Json& payload)>;

    void set_window_sink(WindowSink sink);

    uint64_t listen(const std::string& window_label, const std::string& event, EventTarget target);
    void unlisten(const std::string& window_label, const std::string& event, uint64_t id);
    // Drops every listener of a window (its page went away or reloaded).
    void forget_window(const std::string& window_label);

    // Back-end listeners, called on the emitting thread.
    uint64_t listen_native(const std::string& event, NativeHandler handler, EventTarget target = {});
    void unlisten_native(uint64_t id);

    void emit(const std::string& event, const Json& payload);
    void emit_to(const std::string& label, const std::string& event, const Json& payload);

    size_t listener_count(const std::string& window_label) const;
    // Whether a page in the window listens to the event.
    bool has_page_listener(const std::string& window_label, const std::string& event) const;
    // Whether emit_to(label, event, …) would reach a listener now.
    bool heard(const std::string& label, const std::string& event) const;

    // The frame a page receives: {"event":…,"payload":…,"ids":[…]}.
    static std::string frame(const std::string& event, const Json& payload, const std::vector<uint64_t>& ids);

private:
    struct PageListener {
        uint64_t id;
        std::string window_label;
        std::string event;
        EventTarget target;
    };
    struct NativeListener {
        uint64_t id;
        std::string event;
        EventTarget target;
        NativeHandler handler;
    };
    void deliver(const std::optional<std::string>& to_label, const std::string& event, const Json& payload);

    mutable std::mutex m_lock;
    uint64_t m_next_id = 1;
    std::vector<PageListener> m_page_listeners;
    std::vector<NativeListener> m_native_listeners;
    WindowSink m_sink;
};

} // namespace host
