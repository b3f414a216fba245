#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace host {

enum HotkeyModifier : uint32_t {
    MODIFIER_SHIFT = 1,
    MODIFIER_CONTROL = 2,
    MODIFIER_ALT = 4,
    MODIFIER_SUPER = 8,
};

// One key combination: modifier bits and the X keysym of the key.
struct Shortcut {
    uint32_t modifiers = 0;
    uint32_t keysym = 0;
    auto operator<=>(const Shortcut&) const = default;
};

// A shortcut text of the front end: modifiers and one KeyboardEvent.code name
// joined by "+" ("ctrl+alt+super+KeyW", "Shift+F12"), case-insensitive.
tl::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

enum class HotkeyState { Pressed, Released };
using HotkeyHandler = std::function<void(HotkeyState)>;

// Shortcuts that reach the application whichever window has the focus.
// Called on the event loop; handlers run there.
class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;
    // Fails with a text when the text does not parse, when this application
    // has the combination already or when another one holds it.
    virtual tl::expected<void, std::string> register_shortcut(const std::string& text, HotkeyHandler handler) = 0;
    virtual void unregister_shortcut(const std::string& text) = 0;
    virtual void unregister_all() = 0;
    virtual bool is_registered(const std::string& text) const = 0;
};

// The error texts of registration.
std::string shortcut_taken_text(std::string_view text);
std::string shortcut_duplicate_text(std::string_view text);

// The headless form: keeps the registrations; tests press them and mark
// combinations as held by another application.
class HotkeyModel final : public GlobalHotkeys {
public:
    tl::expected<void, std::string> register_shortcut(const std::string& text, HotkeyHandler handler) override;
    void unregister_shortcut(const std::string& text) override;
    void unregister_all() override { m_handlers.clear(); }
    bool is_registered(const std::string& text) const override;

    void mark_taken(Shortcut shortcut) { m_taken.insert(shortcut); }
    // Delivers a press or release; answers false when nothing holds the text.
    bool press(const std::string& text, HotkeyState state);

private:
    std::map<Shortcut, HotkeyHandler> m_handlers;
    std::set<Shortcut> m_taken;
};

} // namespace host
