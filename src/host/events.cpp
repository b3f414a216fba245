/*
 * Keeps the listeners registered for named events and hands each emitted event to those it
 * concerns. Emission to everyone and emission to one label end in the same delivery step, which
 * picks the matching listeners under the lock, releases it, and only then calls the window sink
 * and the native handlers. One mutex guards both listener lists, the id counter and the sink. Page
 * and native listeners draw their ids from the same counter, so an id names one listener across
 * both lists.
 */
#include "host/events.h"

#include "base/json_writer.h"
#include "host/panic.h"

#include <algorithm>
#include <map>

namespace host {

tl::expected<EventTarget, std::string> EventTarget::from_json(const Json& value)
{
    if (value.is_null())
        return any();
    if (value.is_string())
        return any_label(value.get<std::string>());
    // Tested left to right: the key is indexed only once the value is known to be an object that
    // holds it.
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string())
        return error("invalid event target");
    auto kind = value["kind"].get<std::string>();
    if (kind == "Any")
        return any();
    // Four kinds collapse into one: {"kind":"Window","label":"main"} gives the same target as the
    // bare text "main", so the kind of window asked for is not kept.
    if (kind == "AnyLabel" || kind == "Window" || kind == "Webview" || kind == "WebviewWindow") {
        auto label = value.find("label");
        if (label == value.end() || !label->is_string())
            return error("invalid event target: missing label");
        return any_label(label->get<std::string>());
    }
    return error("invalid event target kind: " + kind);
}

bool is_valid_event_name(std::string_view name)
{
    // all_of answers true for an empty range, so the empty name is refused here.
    if (name.empty())
        return false;
    // Plain ASCII ranges, so the locale has no say and the bytes of a multi-byte UTF-8 letter are
    // refused. "app:ready/1" passes, "app ready" fails at the space.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void Events::set_window_sink(WindowSink sink)
{
    std::lock_guard lock(m_lock);
    m_sink = std::move(sink);
}

uint64_t Events::listen(const std::string& window_label, const std::string& event, EventTarget target)
{
    std::lock_guard lock(m_lock);
    uint64_t id = m_next_id++;
    m_page_listeners.push_back({ id, window_label, event, std::move(target) });
    return id;
}

void Events::unlisten(const std::string& window_label, const std::string& event, uint64_t id)
{
    std::lock_guard lock(m_lock);
    // All three must match: an id given with another window's label or another event removes
    // nothing, and so does an unknown id.
    std::erase_if(m_page_listeners, [&](const PageListener& listener) {
        return listener.id == id && listener.window_label == window_label && listener.event == event;
    });
}

void Events::forget_window(const std::string& window_label)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_page_listeners, [&](const PageListener& listener) { return listener.window_label == window_label; });
}

uint64_t Events::listen_native(const std::string& event, NativeHandler handler, EventTarget target)
{
    std::lock_guard lock(m_lock);
    uint64_t id = m_next_id++;
    m_native_listeners.push_back({ id, event, std::move(target), std::move(handler) });
    return id;
}

// A delivery that copied the handler before this took the lock still calls it afterwards, so what
// the handler captures must outlive such a delivery.
void Events::unlisten_native(uint64_t id)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_native_listeners, [&](const NativeListener& listener) { return listener.id == id; });
}

size_t Events::listener_count(const std::string& window_label) const
{
    std::lock_guard lock(m_lock);
    return static_cast<size_t>(std::count_if(m_page_listeners.begin(), m_page_listeners.end(),
        [&](const PageListener& listener) { return listener.window_label == window_label; }));
}

bool Events::has_page_listener(const std::string& window_label, const std::string& event) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_page_listeners.begin(), m_page_listeners.end(),
        [&](const PageListener& listener) { return listener.window_label == window_label && listener.event == event; });
}

std::string Events::frame(const std::string& event, const Json& payload, const std::vector<uint64_t>& ids)
{
    // Written in place: the payload is not copied into a frame value first.
    std::string text = "{\"event\":";
    base::append_json_string(text, event);
    text += ",\"payload\":";
    text += base::write_json(payload);
    text += ",\"ids\":";
    text += base::write_json(ids);
    text += '}';
    return text;
}

void Events::emit(const std::string& event, const Json& payload)
{
    deliver(std::nullopt, event, payload);
}

void Events::emit_to(const std::string& label, const std::string& event, const Json& payload)
{
    deliver(label, event, payload);
}

namespace {

// A target with a label replaces the listener's own window as the test. For an event to "main", a
// listener in "side" with target "main" is reached, while one in "main" with target "side" is not.
bool reaches(const std::optional<std::string>& to_label, const std::string& listener_window, const EventTarget& target)
{
    if (!to_label)
        return true;
    if (target.kind == EventTarget::Kind::AnyLabel)
        return target.label == *to_label;
    return listener_window == *to_label;
}

// Back-end listeners have no window: only their target decides.
bool reaches_native(const std::optional<std::string>& to_label, const EventTarget& target)
{
    // Unlike a page listener, which with target Any hears only its own window's labelled events, a
    // native one with Any hears those for every label.
    return !to_label || target.kind == EventTarget::Kind::Any || target.label == *to_label;
}

} // namespace

void Events::deliver(const std::optional<std::string>& to_label, const std::string& event, const Json& payload)
{
    std::map<std::string, std::vector<uint64_t>> ids_by_window;
    std::vector<NativeHandler> natives;
    WindowSink sink;
    {
        // Handlers and sink are copied out so that they run without the lock: the mutex is not
        // recursive, and a handler may itself listen, unlisten or emit.
        std::lock_guard lock(m_lock);
        for (auto& listener : m_page_listeners) {
            if (listener.event == event && reaches(to_label, listener.window_label, listener.target))
                ids_by_window[listener.window_label].push_back(listener.id);
        }
        for (auto& listener : m_native_listeners) {
            if (listener.event == event && reaches_native(to_label, listener.target))
                natives.push_back(listener.handler);
        }
        sink = m_sink;
    }
    // Each window gets one frame however many of its listeners match: ids 3 and 7 in one window
    // travel together. Without a sink the pages are passed over and native handlers still run.
    if (sink) {
        for (auto& [label, ids] : ids_by_window)
            sink(label, frame(event, payload, ids));
    }
    for (auto& handler : natives)
        run_guarded([&] { handler(event, payload); }, "event listener");
}

// Uses the same tests as deliver(), so the two agree on who is reached. The answer holds only for
// the moment of the lock, and it does not consider whether a sink is set.
bool Events::heard(const std::string& label, const std::string& event) const
{
    std::optional<std::string> to_label = label;
    std::lock_guard lock(m_lock);
    return std::any_of(m_page_listeners.begin(), m_page_listeners.end(), [&](const PageListener& listener) {
        return listener.event == event && reaches(to_label, listener.window_label, listener.target);
    }) || std::any_of(m_native_listeners.begin(), m_native_listeners.end(), [&](const NativeListener& listener) {
        return listener.event == event && reaches_native(to_label, listener.target);
    });
}

} // namespace host
